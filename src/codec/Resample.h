// Rate and channel conversion with libswresample, and large sample buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/AudioTypes.h"
#include "codec/FfmpegHandles.h"

namespace sonavel::codec {

// A resampler from any input layout/format/rate to mono or stereo. Mono spreads to both
// stereo channels at full level; known surround layouts fold down with FFmpeg's normalised
// matrix, which cannot clip; channels without a known layout are averaged, even channels to
// the left and odd ones to the right.
ffmpeg::SwrPtr MakeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, int outChannels,
                             AVSampleFormat outFormat, int outRate);

// Reserves room for count samples without touching it. Large buffers are asked to use large
// pages where the system offers them: first-touch page faults otherwise dominate loading.
void ReserveSamples(std::vector<int16_t>& samples, size_t count);

// Converts interleaved s16 frames to another rate and channel count (1 or 2) as they arrive: the
// input goes to the resampler in the same chunks, so the output is ConvertFrames' to the sample.
// One thread.
class FrameConverter {
public:
    FrameConverter(int inRate, int inChannels, int outRate, int outChannels);
    // frames more of input; what the resampler gives for them is appended to out.
    void Put(const int16_t* data, int64_t frames, std::vector<int16_t>& out);
    // The input ended: the rest of the output is appended to out.
    void Finish(std::vector<int16_t>& out);
    int OutChannels() const { return outChannels_; }

    static constexpr int kChunkFrames = 16384;

private:
    void Convert(const int16_t* data, int frames, std::vector<int16_t>& out);

    int inChannels_;
    int outChannels_;
    ffmpeg::SwrPtr swr_;
    std::vector<int16_t> pending_;  // input waiting for a whole chunk
    std::vector<int16_t> staging_;
    int lastGot_ = 0;
};

// Converts interleaved s16 frames to another rate and channel count (1 or 2).
PcmBuffer ConvertFrames(const int16_t* data, int64_t frames, int inRate, int inChannels, int outRate, int outChannels);

}  // namespace sonavel::codec
