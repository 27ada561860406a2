// Small generated signals for the processing tests and the measurements made on them.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/AudioTypes.h"

namespace sonavel::dsp::testing {

constexpr int64_t kRate = 44100;  // 64 bits: frame counts are made from it

inline int64_t FramesOfMs(double ms, int rate = kRate) { return int64_t(std::llround(ms * rate / 1000.0)); }

// A stereo (or mono) buffer whose value at frame f, channel c is value(f, c) in full-scale units.
inline PcmBuffer Generate(int64_t frames, int channels, const std::function<double(int64_t, int)>& value,
                          int rate = kRate) {
    PcmBuffer pcm;
    pcm.sampleRate = rate;
    pcm.channels = channels;
    pcm.samples.resize(size_t(frames * channels));
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const double v = std::nearbyint(value(f, c) * 32768.0);
            pcm.samples[size_t(f * channels + c)] = int16_t(std::clamp(v, -32768.0, 32767.0));
        }
    }
    return pcm;
}

inline double Sine(double hz, int64_t frame, int rate = kRate) {
    return std::sin(2.0 * M_PI * hz * double(frame) / rate);
}

// Amplitude of the component at hz in one channel over frames [from, to), by correlation with
// a Hann-windowed complex tone (a single-bin DFT): a tone of amplitude A reads A.
inline double ToneAmplitude(const PcmBuffer& pcm, int channel, double hz, int64_t from, int64_t to) {
    std::complex<double> sum = 0;
    double windowSum = 0;
    const int64_t n = to - from;
    for (int64_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        const double x = pcm.samples[size_t((from + i) * pcm.channels + channel)] / 32768.0;
        const double phase = 2.0 * M_PI * hz * double(from + i) / pcm.sampleRate;
        sum += w * x * std::complex<double>(std::cos(phase), -std::sin(phase));
        windowSum += w;
    }
    return 2.0 * std::abs(sum) / windowSum;
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

// The frequency of a steady tone in one channel over [from, to), from its rising zero crossings
// (interpolated between samples).
inline double ZeroCrossingHz(const PcmBuffer& pcm, int channel, int64_t from, int64_t to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (int64_t f = from + 1; f < to; ++f) {
        const double a = pcm.samples[size_t((f - 1) * pcm.channels + channel)];
        const double b = pcm.samples[size_t(f * pcm.channels + channel)];
        if (a < 0 && b >= 0) {
            const double t = double(f - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * pcm.sampleRate / (last - first) : 0.0;
}

// Sound energy of one channel smoothed over 5 ms: where a sound starts and stops.
inline std::vector<double> Envelope(const PcmBuffer& pcm, int channel) {
    const int64_t frames = pcm.frames();
    const int64_t width = FramesOfMs(5.0, pcm.sampleRate);
    std::vector<double> squared(static_cast<size_t>(frames)), env(static_cast<size_t>(frames));
    for (int64_t f = 0; f < frames; ++f) {
        const double x = pcm.samples[size_t(f * pcm.channels + channel)] / 32768.0;
        squared[size_t(f)] = x * x;
    }
    double sum = 0;
    for (int64_t f = 0; f < frames; ++f) {
        sum += squared[size_t(f)];
        if (f >= width) sum -= squared[size_t(f - width)];
        env[size_t(f)] = sum / double(width);
    }
    return env;
}

// The lag (in frames, within +-maxLag) at which b's envelope best matches a's: positive when b
// comes later.
inline int64_t EnvelopeLag(const PcmBuffer& a, const PcmBuffer& b, int channel, int64_t maxLag) {
    const std::vector<double> ea = Envelope(a, channel), eb = Envelope(b, channel);
    const int64_t n = int64_t(std::min(ea.size(), eb.size()));
    int64_t best = 0;
    double bestScore = -1;
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
        double score = 0;
        for (int64_t f = std::max<int64_t>(0, -lag); f < n && f + lag < n; ++f)
            score += ea[size_t(f)] * eb[size_t(f + lag)];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// 16-bit samples as full-scale floats.
inline std::vector<float> ToFloat(const PcmBuffer& pcm) {
    std::vector<float> out(pcm.samples.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = pcm.samples[i] / 32768.0f;
    return out;
}

}  // namespace sonavel::dsp::testing
