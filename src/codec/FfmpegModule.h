// The FFmpeg codecs (decoding, MP3 and WMA) live in a module of their own, loaded on first use.
//
// Linking libavformat and libavcodec costs every start of the program the loading of about a
// hundred libraries they depend on (video codecs among them), while WAV and VOX need none of
// them. The module carries all use of those two libraries; the engine loads it the first time
// a file needs FFmpeg, from beside the executable (or the installed lib/sonavel folder).
#pragma once

#include <cstdint>
#include <string>

#include "audio/AudioTypes.h"

namespace sonavel::codec {

// Frames handed to an encoder block by block: pull sets *at to up to maxFrames interleaved
// frames and returns how many (0 at the end, -1 when reading them failed; the source then keeps
// the reason for its owner).
struct FrameSource {
    void* context;
    int64_t (*pull)(void* context, int64_t maxFrames, const int16_t** at);
};

// The module's entry table. Errors come back as plain values (an empty message on success) so
// that no exception of our own type has to cross the module boundary.
struct FfmpegCodecs {
    // kFfmpegCodecsVersion of the build that made the module: a stale module is refused.
    int version;
    // DecodeFile's contract: any file FFmpeg reads, as 16-bit PCM at its own rate, at most
    // stereo; report gets the song's tags and whether the file was damaged or cut.
    AudioErrorInfo (*decodeFile)(const std::string& path, PcmBuffer& out, LoadReport& report);
    // Encodes frames as MP3 or WMA into tempPath, with the tags that are not empty; messages name shownPath.
    AudioErrorInfo (*encodeFile)(const std::string& tempPath, const std::string& shownPath, FileFormat format,
                                 const int16_t* data, int64_t frames, int rate, int channels, const SongTags& tags);
    // ProbeFile's contract: what the file holds, its audio decoded in blocks and counted, never kept.
    AudioErrorInfo (*probeFile)(const std::string& path, AudioFacts& out, LoadReport& report);
    // Reading block by block: openStream gives a handle (null on failure) to pass to readStream,
    // which sets got to the frames read (0 at the end, when report is complete), and to closeStream.
    AudioErrorInfo (*openStream)(const std::string& path, void** handle, AudioFacts& facts, LoadReport& report);
    AudioErrorInfo (*readStream)(void* handle, int16_t* out, int64_t maxFrames, int64_t& got, LoadReport& report);
    void (*closeStream)(void* handle);
    // encodeFile's contract for frames that arrive block by block from source.
    AudioErrorInfo (*encodeStream)(const std::string& tempPath, const std::string& shownPath, FileFormat format,
                                   const FrameSource& source, int rate, int channels, const SongTags& tags);
};

inline constexpr int kFfmpegCodecsVersion = 4;

// The exported symbol the engine looks up in the module.
inline constexpr const char* kFfmpegCodecsEntry = "SonavelFfmpegCodecs";
using FfmpegCodecsEntry = const FfmpegCodecs* (*)();

// The loaded module's table; loads it on the first call that succeeds (thread-safe). Throws
// AudioError `what "fileName": why` when the module is missing or cannot be loaded; a load that
// failed for want of memory is tried again at the next call.
const FfmpegCodecs& Ffmpeg(const char* what, const std::string& fileName);

}  // namespace sonavel::codec
