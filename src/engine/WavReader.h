// A direct reader for plain 16-bit PCM WAV files, the format the editor itself writes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/FfmpegHandles.h"

namespace sonavel::codec {

// Reads the samples of a canonical WAV (format tag 1, 16 bits, mono or stereo, a data chunk
// that the file holds whole) in blocks, without FFmpeg. Anything else is left to the general
// decoder: Open says false and the caller falls back, so odd files keep FFmpeg's handling.
class PcmWavReader {
public:
    // False when the file is not such a WAV or cannot be opened (the decoder reports why).
    bool Open(const std::string& path);

    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    int64_t Frames() const { return frames_; }

    // Reads up to maxFrames interleaved frames into out; returns the frames read (0 at the end).
    // Throws AudioError naming shownPath when the read fails.
    int64_t Read(int16_t* out, int64_t maxFrames, const std::string& shownPath);

private:
    cfile::FilePtr file_;
    int sampleRate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    int64_t framesLeft_ = 0;
};

}  // namespace sonavel::codec
