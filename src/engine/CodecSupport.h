// Helpers shared by the decoders and encoders: error texts, resampler setup, safe replacement of files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/AudioTypes.h"
#include "engine/FfmpegHandles.h"

namespace sonavel::codec {

// The largest frame count a content may hold: positions are 32-bit signed sample counts.
inline constexpr int64_t kMaxFrames = INT32_MAX;

// Silences FFmpeg's own console log (its reasons reach the user through our errors instead);
// SONAVEL_FFMPEG_LOG=1 in the environment keeps it for debugging.
void QuietLibraryLog();

// FFmpeg's text for an AVERROR code, e.g. "Invalid data found when processing input".
std::string AvErrorText(int code);

// A message for errno-style failures in words a user understands ("the disk is full", ...).
std::string SystemErrorText(int errnoValue);

// `What "path": reason`, e.g. Cannot open "song.mp3": Invalid data found when processing input.
[[noreturn]] void Fail(const char* what, const std::string& path, const std::string& reason);

std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// A resampler from any input layout/format/rate to mono or stereo. Mono spreads to both
// stereo channels at full level; more channels fold down with FFmpeg's normalised matrix,
// which cannot clip.
ffmpeg::SwrPtr MakeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, int outChannels,
                             AVSampleFormat outFormat, int outRate);

// Reserves room for count samples without touching it. Large buffers are asked to use large
// pages where the system offers them: first-touch page faults otherwise dominate loading.
void ReserveSamples(std::vector<int16_t>& samples, size_t count);

// Converts interleaved s16 frames to another rate and channel count (1 or 2).
PcmBuffer ConvertFrames(const int16_t* data, int64_t frames, int inRate, int inChannels, int outRate, int outChannels);

// Writes frames as headerless 8000 Hz mono OKI ADPCM into tempPath; errors name shownPath.
void WriteVoxFile(const std::string& tempPath, const std::string& shownPath, const int16_t* data, int64_t frames,
                  int rate, int channels);

// A file written under a temporary name beside its target and moved over the target by
// Commit(). Until then the target is untouched; a writer that is never committed removes
// its temporary file.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& targetUtf8);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Where the writer writes (UTF-8).
    const std::string& TempPath() const { return tempUtf8_; }
    const std::string& Target() const { return targetUtf8_; }
    void Commit();

private:
    std::string targetUtf8_;
    std::string tempUtf8_;
    bool committed_ = false;
};

}  // namespace sonavel::codec
