// A look-ahead true-peak limiter for a finished mix: gains per frame that keep every sample
// and every peak between samples under a ceiling, and leave the rest untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/Signal.h"

namespace sonavel::dsp {

// The studio's ceiling for a mix: -1 dBTP.
constexpr double kMixCeilingDbtp = -1.0;

struct LimiterSettings {
    double ceilingDbtp = kMixCeilingDbtp;
    double lookAheadMs = 5.0;  // the gain starts to fall this long before a peak
    double releaseMs = 200.0;  // time constant of the return to full gain: slow enough not to pump
};

// Gain per frame (one for all channels, so the stereo image stays) for an interleaved signal
// in full-scale units (1.0 = the top of 16-bit PCM), taken times inputGain. Frames far enough from any peak above the
// ceiling get exactly 1.0; an empty vector means that no frame needs less. True peaks are
// estimated with 4-times oversampling; the limiter aims a little under the ceiling so that
// other meters' interpolation and 16-bit rounding stay under it too. Any thread.
std::vector<float> LimiterGains(const float* samples, int64_t frames, int channels, int sampleRate,
                                const LimiterSettings& settings = {}, float inputGain = 1.0f);
// The same for a signal read in chunks.
std::vector<float> LimiterGains(const Signal& signal, const LimiterSettings& settings = {}, float inputGain = 1.0f);

// The limiter's gains for a signal that arrives block by block (a mix streamed from its files):
// the very gains LimiterGains gives for the whole signal, each a little after its frame came in
// (the look-ahead and the interpolator's reach, a few hundred frames). Memory stays that small
// however long the signal. One thread.
class LimiterStream {
public:
    LimiterStream(int channels, int sampleRate, const LimiterSettings& settings = {}, float inputGain = 1.0f);
    ~LimiterStream();
    LimiterStream(const LimiterStream&) = delete;
    LimiterStream& operator=(const LimiterStream&) = delete;

    // The next count frames of the signal, interleaved, in full-scale units (before inputGain).
    void Push(const float* samples, int64_t count);
    // The signal ends here: the gains of its last frames become ready.
    void Finish();
    // Moves the gains ready so far (in frame order, following those taken before) to the end of out.
    void Take(std::vector<float>& out);
    // Whether a true peak passed the ceiling so far (LimiterGains would not be empty).
    bool AnyOver() const { return anyOver_; }

    // The gain curve from each frame's need (shared with LimiterGains).
    struct Curve;

private:
    void ScanBlock(int64_t count);

    int channels_;
    float inputGain_;
    float ceiling_;
    double aim_;
    bool finished_ = false;
    bool anyOver_ = false;
    int64_t pushed_ = 0;
    int64_t scanAt_ = 0;       // the next block whose peaks are scanned
    int64_t bufferFirst_ = 0;  // the frame buffer_ starts with
    std::vector<float> buffer_;
    std::vector<float> needs_;
    std::vector<float> ready_;
    std::unique_ptr<Curve> curve_;
};

// True when no true peak of the 16-bit samples can reach the ceiling: the largest sample times
// the interpolator's worst gain stays under it. A quick test (one pass, no allocation) that
// spares a quiet mix the limiter's work.
bool SurelyUnderCeiling(const int16_t* samples, size_t count, double ceilingDbtp = kMixCeilingDbtp);

// The highest true peak of the signal in dBTP, with the limiter's own estimator (-inf for silence).
double TruePeakDbtp(const float* samples, int64_t frames, int channels);

}  // namespace sonavel::dsp
