// Reading and writing audio files block by block, so that work on a song of any length needs little memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"

namespace sonavel {

// An audio file read in blocks of 16-bit frames at its own rate, as DecodeFile would load it
// (mono stays mono, more channels fold to stereo): plain WAVs directly, headerless VOX through
// libsndfile, everything else through the FFmpeg module. Made and used on one thread; Read blocks.
class AudioReader {
public:
    // Opens path; throws AudioError as DecodeFile does for a file it cannot read.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int SampleRate() const { return rate_; }
    int Channels() const { return channels_; }
    const std::string& Path() const { return path_; }

    // Up to maxFrames interleaved frames into out; 0 at the end. Throws AudioError naming the file.
    int64_t Read(int16_t* out, int64_t maxFrames);
    int64_t FramesRead() const { return frames_; }

    // Tags at once; whether the file was damaged or cut once Read has returned 0.
    const LoadReport& Report() const { return report_; }

    // The way in for the file's format (defined where it is read).
    class Source;

private:
    std::string path_;
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    bool ended_ = false;
    LoadReport report_;
    std::unique_ptr<Source> source_;
};

// Takes up to maxFrames interleaved frames into out and returns how many; 0 at the end. May throw.
using PullFrames = std::function<int64_t(int16_t* out, int64_t maxFrames)>;

// EncodeFile for frames that arrive block by block from pull (at rate and channels, 1 or 2)
// until it says 0: the same formats, the same careful replacement of path, and with
// options.refuseEmpty no file at all when there were no frames (or too few for a VOX file).
// Returns the frames taken. Blocks.
int64_t EncodeStream(const std::string& path, int rate, int channels, const PullFrames& pull, FileFormat format,
                     const SaveOptions& options = {});

namespace codec {
// Shared with DecodeFile: whether path is a VOX file without a header (by its name and first
// bytes), and the damage notes for a file that held frames at rate, set against what its
// header (WAV, ASF) promised.
bool IsHeaderlessVoxFile(const std::string& path);
void NoteLengthAgainstHeader(const std::string& path, int64_t frames, int rate, LoadReport& report);
}  // namespace codec

}  // namespace sonavel
