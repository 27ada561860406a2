// Loudness of a mix (EBU R128 integrated, libebur128) and the last step of a mix: optional
// normalisation to a target loudness, and the true-peak limiter wherever the mix passes -1 dBTP.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// The integrated loudness of a signal whose frames arrive block by block, of a length known
// beforehand: the same value IntegratedLoudness gives for the whole signal (it is measured in
// the same two halves), with memory that does not grow with the signal. One thread.
class LoudnessStream {
public:
    LoudnessStream(int channels, int sampleRate, int64_t totalFrames);
    ~LoudnessStream();
    LoudnessStream(const LoudnessStream&) = delete;
    LoudnessStream& operator=(const LoudnessStream&) = delete;
    // The next count frames (interleaved, full-scale units, every gain applied).
    void Add(const float* samples, int64_t count);
    // LUFS once every frame was added; -inf for silence or a signal too short to measure.
    double Integrated() const;

private:
    struct Meters;
    std::unique_ptr<Meters> meters_;
};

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

// The search for the gain that puts a mix on a loudness target under the limiter, over a mix
// its caller measures (in memory, or streamed pass by pass). before: the mix's loudness as it is
// (finite). limitedLoudness(gain, &limited): the loudness of the mix times gain under the limiter's
// gains for that gain, and whether the limiter acted at all (its value is not used when it did
// not: the loudness then scales with the gain). The gain is corrected a few times, since the
// limiter lowers the loudness a little.
struct LoudnessGain {
    double gain = 1.0;
    double loudnessAfterLufs = 0;
};
LoudnessGain SearchLoudnessGain(double targetLufs, double beforeLufs,
                                const std::function<double(float gain, bool* limited)>& limitedLoudness);

// Decides what becomes of a mix. With a target the whole mix is scaled to it and the limiter
// keeps the result under the ceiling (the gain is corrected a few times, since the limiter
// lowers the loudness a little); without one the limiter alone acts, and only where a peak
// passes the ceiling. A silent mix is left alone. Any thread; the signal is not changed.
MasterPlan PlanMaster(const float* samples, int64_t frames, int channels, int sampleRate,
                      const MasterSettings& settings);
MasterPlan PlanMaster(const Signal& signal, const MasterSettings& settings);

}  // namespace sonavel::dsp
