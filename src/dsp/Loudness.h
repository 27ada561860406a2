// Loudness of a mix (EBU R128 integrated, libebur128) and the last step of a mix: optional
// normalisation to a target loudness, and the true-peak limiter wherever the mix passes -1 dBTP.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/TruePeakLimiter.h"

namespace sonavel::dsp {

// What the studio offers for a saved mix, and what the command line accepts.
constexpr double kStudioLoudnessLufs = -14.0;
constexpr double kLoudnessMinLufs = -40.0;
constexpr double kLoudnessMaxLufs = -5.0;

// Integrated loudness in LUFS of an interleaved signal in full-scale units (1.0 = the top of
// 16-bit PCM), taken times gain and, when given, times a gain per frame; -inf for silence or
// a signal too short to measure. One channel counts as the same sound on two speakers. Any thread.
double IntegratedLoudness(const float* samples, int64_t frames, int channels, int sampleRate, float gain = 1.0f,
                          const std::vector<float>* frameGains = nullptr);
double IntegratedLoudness(const Signal& signal, float gain = 1.0f, const std::vector<float>* frameGains = nullptr);

struct MasterSettings {
    std::optional<double> loudnessLufs;  // none: only the limiter, and only where needed
    LimiterSettings limiter;
};

struct MasterPlan {
    bool changes = false;           // false: the plain sum stands, sample for sample
    double gain = 1.0;              // the loudness gain applied before the limiter
    std::vector<float> limiter;     // gain per frame after it; empty when it never acts
    double loudnessBeforeLufs = 0;  // only measured with a target
    double loudnessAfterLufs = 0;
    int64_t limitedFrames = 0;  // frames whose gain is below 1

    // The output value of sample i of frame f, in full-scale units.
    float Apply(float sample, int64_t frame) const {
        const float g = limiter.empty() ? 1.0f : limiter[size_t(frame)];
        return float(sample * gain) * g;
    }
};

// Decides what becomes of a mix. With a target the whole mix is scaled to it and the limiter
// keeps the result under the ceiling (the gain is corrected a few times, since the limiter
// lowers the loudness a little); without one the limiter alone acts, and only where a peak
// passes the ceiling. A silent mix is left alone. Any thread; the signal is not changed.
MasterPlan PlanMaster(const float* samples, int64_t frames, int channels, int sampleRate,
                      const MasterSettings& settings);
MasterPlan PlanMaster(const Signal& signal, const MasterSettings& settings);

}  // namespace sonavel::dsp
