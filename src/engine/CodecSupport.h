// Helpers of the decoders and encoders: error texts, format limits, resampling, careful file replacement.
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

// The audio the studio takes: what real recordings and songs use, on every reading path alike.
// Anything outside is refused before a byte of it is decoded (a header claiming 1 Hz would
// otherwise turn a few kilobytes into hours of audio).
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 32;

// Empty when rate and channels are within the limits above, else why not, e.g.
// "its sample rate of 1 Hz is not supported (1000 to 768000 Hz)".
std::string FormatProblem(int64_t sampleRate, int64_t channels);

// Silences FFmpeg's own console log (its reasons reach the user through our errors instead);
// SONAVEL_FFMPEG_LOG=1 in the environment keeps it for debugging.
void QuietLibraryLog();

// FFmpeg's text for an AVERROR code, e.g. "Invalid data found when processing input".
std::string AvErrorText(int code);
// The kind of failure an AVERROR code stands for (system errors by their errno, else `otherwise`).
ErrorKind KindOfAvError(int code, ErrorKind otherwise);

// A message for errno-style failures in words a user understands ("the disk is full", ...).
std::string SystemErrorText(int errnoValue);
// The kind of failure an errno value stands for.
ErrorKind KindOfErrno(int errnoValue);

// `What "path": reason`, e.g. Cannot open "song.mp3": Invalid data found when processing input.
// The action is Save when what begins with "Cannot save", else Open.
AudioErrorInfo MakeError(ErrorKind kind, const char* what, const std::string& path, const std::string& reason);
[[noreturn]] void Fail(ErrorKind kind, const char* what, const std::string& path, const std::string& reason);

// A tag's text as UTF-8 without surrounding blanks or NULs: valid UTF-8 stays as it is, anything
// else is read as Latin-1 (what old WAV and ID3v1 tags mostly hold).
std::string CleanTagText(const std::string& raw);

std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// Checks that path names a readable, non-empty regular file (following links) and returns its
// size in bytes; otherwise throws an AudioError `What "path": reason` of the fitting kind
// (missing, a link to nowhere or in a circle, a folder, a pipe or device, no access, empty).
int64_t CheckInputFile(const char* what, const std::string& path);

// A resampler from any input layout/format/rate to mono or stereo. Mono spreads to both
// stereo channels at full level; known surround layouts fold down with FFmpeg's normalised
// matrix, which cannot clip; channels without a known layout are averaged, even channels to
// the left and odd ones to the right.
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

// A file written beside its target and put in place by Commit(), the way careful editors save:
//   - a link is followed: the file it leads to is the one replaced, in that file's folder;
//   - a target that is write-protected, or not a regular file (folder, pipe, device), is refused;
//   - the new file keeps the old one's permissions (and owner and group where the system allows);
//   - data and folder are flushed to the disk around the final rename, so that a power loss
//     leaves the old file or the new one, never an empty one;
//   - where the file system can, the new file has no name at all until it is complete
//     (O_TMPFILE), so a killed save leaves nothing behind; elsewhere it is a hidden file
//     ".NAME.saving-XXXXXXXX" whose name is cut to fit the file system's limit.
// Until Commit the target is untouched; a writer that is never committed leaves no file.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& targetUtf8);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Where the writer writes (UTF-8): a path that opens the unnamed file, or the hidden one.
    const std::string& TempPath() const { return tempUtf8_; }
    // The target as the caller named it (what messages show).
    const std::string& Target() const { return targetUtf8_; }
    void Commit();

    // Tests only: whether unnamed temporary files are tried at all (true by default), so that
    // the hidden-file path can be checked on file systems that have both.
    static void UseUnnamedFiles(bool use);

private:
    void CreateTemp();
    std::string HiddenName() const;

    std::string targetUtf8_;
    std::string realUtf8_;  // the file finally replaced, after links
    std::string dirUtf8_;   // its folder
    std::string tempUtf8_;
    int fd_ = -1;           // the temporary file, open until the end
    bool unnamed_ = false;  // an O_TMPFILE that gets its name only at Commit
    bool existed_ = false;
    unsigned oldMode_ = 0;
    unsigned oldUid_ = 0;
    unsigned oldGid_ = 0;
    bool committed_ = false;
};

}  // namespace sonavel::codec
