// A signal read in chunks rather than held whole, so that a mix can be the sum of its sources
// computed as it is read, without a second copy of the song in memory.
#pragma once

#include <cstdint>
#include <functional>

namespace sonavel::dsp {

struct Signal {
    int64_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    // Writes frames [first, first + count) (inside the signal) into out, interleaved, in
    // full-scale units (1.0 = the top of 16-bit PCM). May be called from several threads at once.
    std::function<void(int64_t first, int64_t count, float* out)> read;

    // A signal over interleaved floats that outlive it.
    static Signal Interleaved(const float* samples, int64_t frames, int channels, int sampleRate) {
        Signal signal{frames, channels, sampleRate, {}};
        signal.read = [samples, channels](int64_t first, int64_t count, float* out) {
            const float* from = samples + first * channels;
            for (int64_t i = 0; i < count * channels; ++i) out[i] = from[i];
        };
        return signal;
    }
};

}  // namespace sonavel::dsp
