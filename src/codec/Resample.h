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

// Converts interleaved s16 frames to another rate and channel count (1 or 2).
PcmBuffer ConvertFrames(const int16_t* data, int64_t frames, int inRate, int inChannels, int outRate, int outChannels);

}  // namespace sonavel::codec
