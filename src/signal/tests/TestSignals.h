// Signals the signal tools' tests and the engine's tests make alike: PCM from a formula, interleaved stereo
// floats, and a 441 Hz sine.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/AudioTypes.h"

namespace sonavel::signaltest {

inline constexpr double kPi = 3.14159265358979323846;

// frames of PCM where sample(frame, channel) gives every value.
inline PcmBuffer MakePcm(int rate, int channels, int64_t frames, const std::function<int16_t(int64_t, int)>& sample) {
    PcmBuffer pcm;
    pcm.sampleRate = rate;
    pcm.channels = channels;
    pcm.samples.resize(size_t(frames * channels));
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) pcm.samples[size_t(f * channels + c)] = sample(f, c);
    }
    return pcm;
}

// frames of interleaved stereo where value(frame, channel) gives each sample.
inline std::vector<float> Stereo(int64_t frames, const std::function<float(int64_t, int)>& value) {
    std::vector<float> samples(size_t(frames * 2));
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) samples[size_t(2 * f + c)] = value(f, c);
    }
    return samples;
}

// 441 Hz at 44.1 kHz: 100 frames a period, and frame 25 of each lands on the crest.
inline float Sine(double amplitude, int64_t frame) {
    return float(amplitude * std::sin(2 * kPi * double(frame) / 100.0));
}

}  // namespace sonavel::signaltest
