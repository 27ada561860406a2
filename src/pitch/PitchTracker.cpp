// The tracker: per 10 ms frame, a YIN difference function on the take with the music's estimated
// leak taken out of its power spectrum, every dip of it a candidate pitch with the probability
// that a threshold drawn from a beta distribution picks it, then a Viterbi pass over pitch
// states and an unvoiced state, decided a fixed number of frames behind the newest one.
#include "pitch/PitchTracker.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "signal/DelaySearch.h"
#include "signal/FftwPlanner.h"

namespace sonavel::pitch {

namespace {

// Analysis near 14 kHz (11 to 18 kHz, a whole fraction of the input rate): the partials that
// carry a voice's pitch lie below 5 kHz, and the frame's transforms stay at 1024 points.
constexpr double kAnalysisRateAim = 14000.0;
constexpr double kWindowMs = 40.0;    // covers two and a half periods of the lowest pitch
constexpr float kSilenceRms = 1e-3f;  // -60 dBFS: quieter frames hold no voice
constexpr int kFirHalfPerFactor = 8;  // decimation filter half-length per step of decimation

// Candidates: the threshold under which a dip counts is drawn from Beta(2, b) with mean 0.15;
// the deepest dip keeps a little probability when no threshold reaches it.
constexpr double kThresholdBeta = 2.0 * (1.0 - 0.15) / 0.15;
constexpr double kDeepestDipShare = 0.01;
constexpr int kMaxCandidates = 12;

// States: 20-cent pitch bins over the tracked range, plus one unvoiced state.
constexpr int kBinsPerSemitone = 5;
constexpr int kStepBins = 10;          // a pitch moves at most two semitones per frame smoothly
constexpr double kJumpShare = 0.01;    // ... or leaps anywhere (a note change, an octave)
constexpr double kSwitchShare = 0.02;  // voiced <-> unvoiced per frame
// An unvoiced frame is as likely as a voiced one whose candidates hold 1 / (1 + kUnvoicedSpread).
constexpr double kUnvoicedSpread = 20.0;
constexpr float kEmissionFloor = 1e-6f;
// Frames the decision waits for before it is final: the trace's delay beyond the window.
constexpr int kLagFrames = 6;
// A decided pitch state must lie this close (in bins) to one of the frame's own candidates.
constexpr int kCandidateReachBins = 2;

// The music: its leak is estimated as the smallest take-to-music energy ratio over bands and
// over the last two seconds (where the singer breathed), taken out a little generously, with a
// floor of the take's own spectrum kept in every bin.
constexpr int kGainSpanFrames = 40;
constexpr int kGainSpans = 5;
constexpr float kLeakOverestimate = 2.0f;
constexpr float kRoomColouring = 4.0f;
constexpr float kShareColouring = 2.0f;
constexpr float kAudibleBandShare = 0.02f;
constexpr float kSpectralFloor = 0.05f;
constexpr std::array<double, 8> kBandEdgesHz = {80, 160, 320, 640, 1280, 2560, 5120, 1e9};
constexpr double kVoiceBandLowHz = 80.0, kVoiceBandHighHz = 5000.0;
// A frame whose energy is more than kMusicGateHigh music holds no voice; below kMusicGateLow it
// is trusted in full.
constexpr float kMusicGateLow = 0.3f, kMusicGateHigh = 0.6f;
// Below this share the music's pitch cannot take a candidate's place: it is not looked at.
constexpr float kMusicPitchShareMin = 0.05f;

double ThresholdCdf(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 1.0 - std::pow(1.0 - x, kThresholdBeta) * (1.0 + kThresholdBeta * x);
}

double MidiMin() { return HzToMidi(kMinHz); }
int BinCount() { return int((HzToMidi(kMaxHz) - MidiMin()) * kBinsPerSemitone) + 1; }
int BinOfHz(double hz) {
    const int bin = int(std::lround((HzToMidi(hz) - MidiMin()) * kBinsPerSemitone));
    return std::clamp(bin, 0, BinCount() - 1);
}

// A linear-phase low-pass and keep-one-in-factor; output k stands for input k * factor.
class Decimator {
public:
    explicit Decimator(int factor) : factor_(factor), half_(factor > 1 ? kFirHalfPerFactor * factor : 0) {
        const int taps = 2 * half_ + 1;
        taps_.resize(size_t(taps));
        const double cutoff = 0.45 / factor;  // cycles per input sample
        double sum = 0;
        for (int j = 0; j < taps; ++j) {
            const double t = j - half_;
            const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * t) / (M_PI * t);
            const double w = taps == 1 ? 1.0
                                       : 0.42 - 0.5 * std::cos(2 * M_PI * j / (taps - 1)) +
                                             0.08 * std::cos(4 * M_PI * j / (taps - 1));
            taps_[size_t(j)] = float(sinc * w);
            sum += sinc * w;
        }
        for (float& h : taps_) h = float(h / sum);
        line_.assign(2 * size_t(taps), 0.0f);
        untilOutput_ = half_;
    }
    int Half() const { return half_; }
    void Reset() {
        std::fill(line_.begin(), line_.end(), 0.0f);
        pos_ = 0;
        untilOutput_ = half_;
    }
    // Takes one input sample; true with *out set when it completes an output sample.
    bool Take(float x, float* out) {
        const int taps = int(taps_.size());
        line_[size_t(pos_)] = x;
        line_[size_t(pos_) + size_t(taps)] = x;
        pos_ = pos_ + 1 == taps ? 0 : pos_ + 1;
        // The first output stands for input 0, complete once half_ more samples came in.
        if (untilOutput_ > 0) {
            --untilOutput_;
            return false;
        }
        untilOutput_ = factor_ - 1;
        const float* window = line_.data() + pos_;
        float y = 0;
        for (int j = 0; j < taps; ++j) y += taps_[size_t(j)] * window[j];
        *out = y;
        return true;
    }

private:
    int factor_;
    int half_;
    std::vector<float> taps_;
    std::vector<float> line_;
    int pos_ = 0;
    int untilOutput_ = 0;
};

struct Candidate {
    float hz = 0;
    float probability = 0;
    int bin = 0;
};

struct FrameEvidence {
    std::array<Candidate, kMaxCandidates> candidates{};
    int count = 0;
    float voicedProbability = 0;
};

}  // namespace

struct PitchTracker::State {
    int rate;
    TrackerSettings settings;
    int factor;
    double analysisRate;
    int window;  // L, in analysis samples
    int fftSize;
    int tauMin, tauMax;
    int bins;

    Decimator takeDecimator, musicDecimator;
    // Analysis samples with window / 2 zeros before the take's start: frame n's window is
    // [FrameStart(n), FrameStart(n) + window) in this index space; buffer[0] is index base.
    std::vector<float> takeBuffer, musicBuffer;
    int64_t base = 0;
    int64_t written = 0;
    int64_t pushed = 0;  // input samples
    int64_t nextFrame = 0;
    int64_t frameLimit = std::numeric_limits<int64_t>::max();

    FftwBuffer<float> fftIn, fftOut;
    FftwBuffer<fftwf_complex> spectrum;
    FftwPlan forward, backward;
    std::vector<float> takePower, musicPower, energySums, musicEnergySums, cmnd, musicCmnd;
    std::vector<int> binBand;
    std::vector<uint8_t> inVoiceBand;
    std::array<float, kBandEdgesHz.size()> takeBand{}, musicBand{};
    // Smallest take-to-music ratios: per band (the last slot: the smallest over the bands), in
    // the current span of frames and in the spans before it.
    static constexpr size_t kRatios = kBandEdgesHz.size();
    std::array<float, kRatios> spanMin{};
    std::array<std::array<float, kRatios>, kGainSpans> spanMins{};
    std::array<float, kRatios> bandGain{};
    int spanFrames = 0, spanIndex = 0;

    // The decision: log scores of the states, back-pointers and evidence of the last frames.
    std::vector<float> delta, nextDelta, stepLog, emission;
    std::vector<int16_t> backPointers;  // (kLagFrames + 1) x (bins + 1)
    std::array<FrameEvidence, kLagFrames + 1> evidence{};
    std::array<int, kLagFrames + 1> path{};
    int64_t emitted = 0;
    float logJump = 0, logVoicedStay = 0, logVoicedToUnvoiced = 0, logUnvoicedStay = 0, logUnvoicedToVoiced = 0;

    std::array<float, 1024> takeScratch{}, musicScratch{};

    State(int sampleRate, TrackerSettings s)
        : rate(sampleRate),
          settings(s),
          factor(std::max(1, int(std::lround(sampleRate / kAnalysisRateAim)))),
          analysisRate(double(sampleRate) / factor),
          window(int(std::lround(kWindowMs * analysisRate / 1000.0))),
          takeDecimator(factor),
          musicDecimator(factor) {
        tauMin = std::max(2, int(std::floor(analysisRate / (kMaxHz * 1.03))));
        tauMax = int(std::ceil(analysisRate / (kMinHz * 0.97)));
        if (window < tauMax + 2 * tauMin) window = tauMax + 2 * tauMin;
        fftSize = 64;
        while (fftSize < window + tauMax + 2) fftSize *= 2;
        bins = BinCount();

        const size_t capacity = size_t(window) * 4 + 8192;
        takeBuffer.assign(capacity, 0.0f);
        musicBuffer.assign(settings.withMusic ? capacity : 0, 0.0f);
        fftIn = FftwAlloc<float>(size_t(fftSize));
        fftOut = FftwAlloc<float>(size_t(fftSize));
        spectrum = FftwAlloc<fftwf_complex>(size_t(fftSize) / 2 + 1);
        {
            const std::lock_guard<std::mutex> lock(FftwPlannerMutex());
            forward.reset(fftwf_plan_dft_r2c_1d(fftSize, fftIn.get(), spectrum.get(), FFTW_ESTIMATE));
            backward.reset(fftwf_plan_dft_c2r_1d(fftSize, spectrum.get(), fftOut.get(), FFTW_ESTIMATE));
        }
        if (!forward || !backward) throw std::bad_alloc();
        const size_t half = size_t(fftSize) / 2 + 1;
        takePower.assign(half, 0.0f);
        musicPower.assign(half, 0.0f);
        energySums.assign(size_t(window) + 1, 0.0f);
        musicEnergySums.assign(size_t(window) + 1, 0.0f);
        cmnd.assign(size_t(tauMax) + 2, 1.0f);
        musicCmnd.assign(size_t(tauMax) + 2, 1.0f);
        binBand.assign(half, 0);
        inVoiceBand.assign(half, 0);
        for (size_t k = 0; k < half; ++k) {
            const double hz = double(k) * analysisRate / fftSize;
            int band = 0;
            while (hz >= kBandEdgesHz[size_t(band)]) ++band;
            binBand[k] = band - 1;  // -1: below the lowest band
            inVoiceBand[k] = hz >= kVoiceBandLowHz && hz <= kVoiceBandHighHz;
        }

        delta.assign(size_t(bins) + 1, 0.0f);
        nextDelta.assign(size_t(bins) + 1, 0.0f);
        emission.assign(size_t(bins), 0.0f);
        backPointers.assign(size_t(kLagFrames + 1) * size_t(bins + 1), 0);
        stepLog.assign(size_t(kStepBins) + 1, 0.0f);
        const double stepNorm = double(kStepBins + 1) * (kStepBins + 1);
        for (int d = 0; d <= kStepBins; ++d) {
            stepLog[size_t(d)] =
                float(std::log((1 - kSwitchShare) * (1 - kJumpShare) * (kStepBins + 1 - d) / stepNorm));
        }
        logJump = float(std::log((1 - kSwitchShare) * kJumpShare / bins));
        logVoicedToUnvoiced = float(std::log(kSwitchShare));
        logUnvoicedStay = float(std::log(1 - kSwitchShare));
        logUnvoicedToVoiced = float(std::log(kSwitchShare / bins));
        Reset();
    }

    void Reset() {
        takeDecimator.Reset();
        musicDecimator.Reset();
        std::fill(takeBuffer.begin(), takeBuffer.end(), 0.0f);
        std::fill(musicBuffer.begin(), musicBuffer.end(), 0.0f);
        base = 0;
        written = window / 2;  // the zeros before the take
        pushed = 0;
        nextFrame = 0;
        frameLimit = std::numeric_limits<int64_t>::max();
        spanMin.fill(std::numeric_limits<float>::infinity());
        for (auto& span : spanMins) span.fill(std::numeric_limits<float>::infinity());
        spanFrames = 0;
        spanIndex = 0;
        emitted = 0;
    }

    int64_t FrameStart(int64_t n) const { return n * rate / (100 * int64_t(factor)); }

    void TakeSample(float take, float music, PitchFrameSink& sink) {
        ++pushed;
        float t = 0, m = 0;
        const bool produced = takeDecimator.Take(take, &t);
        if (settings.withMusic) musicDecimator.Take(music, &m);
        if (!produced) return;
        if (written - base == int64_t(takeBuffer.size())) Compact();
        takeBuffer[size_t(written - base)] = t;
        if (settings.withMusic) musicBuffer[size_t(written - base)] = m;
        ++written;
        while (nextFrame < frameLimit && written >= FrameStart(nextFrame) + window) {
            AnalyseFrame(nextFrame, sink);
            ++nextFrame;
        }
    }

    void Compact() {
        const int64_t keep = FrameStart(nextFrame);
        const auto from = size_t(keep - base), to = size_t(written - base);
        std::copy(takeBuffer.begin() + long(from), takeBuffer.begin() + long(to), takeBuffer.begin());
        if (settings.withMusic)
            std::copy(musicBuffer.begin() + long(from), musicBuffer.begin() + long(to), musicBuffer.begin());
        base = keep;
    }

    // Power spectrum of a window of samples into power; energy prefix sums into sums.
    void PowerOf(const float* x, std::vector<float>& power, std::vector<float>& sums) {
        float acc = 0;
        sums[0] = 0;
        for (int i = 0; i < window; ++i) {
            fftIn[size_t(i)] = x[i];
            acc += x[i] * x[i];
            sums[size_t(i) + 1] = acc;
        }
        std::fill(fftIn.get() + window, fftIn.get() + fftSize, 0.0f);
        fftwf_execute(forward.get());
        for (size_t k = 0; k < power.size(); ++k) {
            power[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        }
    }

    // The cumulative mean normalised difference of a window, from its (possibly cleaned) power
    // spectrum: the energies of the two shifted parts are the window's own, scaled by the share
    // of the energy the cleaning kept.
    void NormalisedDifference(const std::vector<float>& power, const std::vector<float>& sums, float kept,
                              std::vector<float>& out) {
        for (size_t k = 0; k < power.size(); ++k) {
            spectrum[k][0] = power[k];
            spectrum[k][1] = 0;
        }
        fftwf_execute(backward.get());
        const float scale = 1.0f / float(fftSize);
        const float total = sums[size_t(window)];
        out[0] = 1.0f;
        float running = 0;
        for (int tau = 1; tau <= tauMax + 1; ++tau) {
            const float head = sums[size_t(window - tau)];
            const float tail = total - sums[size_t(tau)];
            const float d = std::max(0.0f, kept * (head + tail) - 2.0f * fftOut[size_t(tau)] * scale);
            running += d;
            out[size_t(tau)] = running > 1e-12f ? d * float(tau) / running : 1.0f;
        }
    }

    // How much of the frame is the music's leak (0..1), after cleaning it out of takePower.
    float RemoveMusic() {
        takeBand.fill(0);
        musicBand.fill(0);
        float takeVoice = 0, musicVoice = 0;
        for (size_t k = 0; k < takePower.size(); ++k) {
            const int band = binBand[k];
            if (band >= 0) {
                takeBand[size_t(band)] += takePower[k];
                musicBand[size_t(band)] += musicPower[k];
            }
            if (inVoiceBand[k]) {
                takeVoice += takePower[k];
                musicVoice += musicPower[k];
            }
        }
        // Per band, the smallest ratio of the last seconds: where the singer breathed. A band the
        // voice filled all along is held to a few times the smallest ratio over all bands (the
        // band the voice added least to), which allows for the room's colouring of the music.
        // Bands that hold little of the music's energy give ratios of its faint edges: left out.
        constexpr size_t kBands = kRatios - 1;
        float musicTotal = 0;
        for (size_t b = 0; b < kBands; ++b) musicTotal += musicBand[b];
        const float audible = std::max(float(window) * float(fftSize) * 1e-8f, kAudibleBandShare * musicTotal);
        float overall = std::numeric_limits<float>::infinity();
        for (size_t b = 0; b < kBands; ++b) {
            if (musicBand[b] > audible) {
                const float ratio = takeBand[b] / musicBand[b];
                spanMin[b] = std::min(spanMin[b], ratio);
                overall = std::min(overall, ratio);
            }
        }
        spanMin[kBands] = std::min(spanMin[kBands], overall);
        if (++spanFrames == kGainSpanFrames) {
            spanMins[size_t(spanIndex)] = spanMin;
            spanIndex = (spanIndex + 1) % kGainSpans;
            spanMin.fill(std::numeric_limits<float>::infinity());
            spanFrames = 0;
        }
        auto smallest = [&](size_t slot) {
            float m = spanMin[slot];
            for (const auto& span : spanMins) m = std::min(m, span[slot]);
            return m;
        };
        const float floorGain = smallest(kBands);
        if (!std::isfinite(floorGain) || musicVoice <= 0) return 0.0f;
        for (size_t b = 0; b < kBands; ++b) bandGain[b] = std::min(smallest(b), kRoomColouring * floorGain);
        bandGain[kBands] = floorGain;  // below the lowest band
        // The share judges the frame with less allowance for colouring: a voice sung without a
        // break since the take began must not make the frame look like music.
        float leakVoice = 0;
        for (size_t k = 0; k < takePower.size(); ++k) {
            const int band = binBand[k];
            const float gain = bandGain[band < 0 ? kBands : size_t(band)];
            if (inVoiceBand[k]) leakVoice += std::min(gain, kShareColouring * floorGain) * musicPower[k];
            takePower[k] =
                std::max(takePower[k] - kLeakOverestimate * gain * musicPower[k], kSpectralFloor * takePower[k]);
        }
        return takeVoice > 0 ? std::min(1.0f, kLeakOverestimate * leakVoice / takeVoice) : 1.0f;
    }

    void Candidates(FrameEvidence& ev, float musicShare, bool musicPeriodic) {
        double prefixMin = 1.0;
        int deepest = -1;
        float deepestValue = 1.0f;
        auto add = [&](int tau, double p) {
            if (p <= 1e-5) return;
            const float a = cmnd[size_t(tau) - 1], b = cmnd[size_t(tau)], c = cmnd[size_t(tau) + 1];
            const float curve = a - 2 * b + c;
            const float shift = curve > 0 ? std::clamp(0.5f * (a - c) / curve, -0.5f, 0.5f) : 0.0f;
            const double hz = analysisRate / (tau + shift);
            if (hz < kMinHz * 0.97 || hz > kMaxHz * 1.03) return;
            if (musicPeriodic) {
                const float musicDip =
                    std::min({musicCmnd[size_t(tau) - 1], musicCmnd[size_t(tau)], musicCmnd[size_t(tau) + 1]});
                p *= 1.0 - musicShare * std::clamp(1.0 - 2.0 * musicDip, 0.0, 1.0);
            }
            const Candidate candidate{float(hz), float(p), BinOfHz(hz)};
            if (ev.count < kMaxCandidates) {
                ev.candidates[size_t(ev.count++)] = candidate;
            } else {
                auto weakest = std::min_element(
                    ev.candidates.begin(), ev.candidates.end(),
                    [](const Candidate& x, const Candidate& y) { return x.probability < y.probability; });
                if (weakest->probability < candidate.probability) *weakest = candidate;
            }
        };
        for (int tau = std::max(tauMin, 2); tau <= tauMax; ++tau) {
            const float v = cmnd[size_t(tau)];
            if (!(v < cmnd[size_t(tau) - 1] && v <= cmnd[size_t(tau) + 1])) continue;
            if (v < deepestValue) {
                deepestValue = v;
                deepest = tau;
            }
            if (v < prefixMin) {
                add(tau, ThresholdCdf(prefixMin) - ThresholdCdf(v));
                prefixMin = v;
            }
        }
        if (deepest >= 0) add(deepest, kDeepestDipShare * ThresholdCdf(deepestValue));
        const float gate = std::clamp((kMusicGateHigh - musicShare) / (kMusicGateHigh - kMusicGateLow), 0.0f, 1.0f);
        float total = 0;
        for (int i = 0; i < ev.count; ++i) {
            ev.candidates[size_t(i)].probability *= gate;
            total += ev.candidates[size_t(i)].probability;
        }
        ev.voicedProbability = std::min(1.0f, total);
    }

    void AnalyseFrame(int64_t n, PitchFrameSink& sink) {
        FrameEvidence& ev = evidence[size_t(n % (kLagFrames + 1))];
        ev.count = 0;
        ev.voicedProbability = 0;
        const float* take = takeBuffer.data() + (FrameStart(n) - base);
        PowerOf(take, takePower, energySums);
        const float energy = energySums[size_t(window)];
        if (energy > kSilenceRms * kSilenceRms * float(window)) {
            float share = 0, kept = 1;
            bool musicPeriodic = false;
            if (settings.withMusic) {
                const float* music = musicBuffer.data() + (FrameStart(n) - base);
                PowerOf(music, musicPower, musicEnergySums);
                if (musicEnergySums[size_t(window)] > kSilenceRms * kSilenceRms * float(window) * 1e-2f) {
                    share = RemoveMusic();
                    // The music's own periodicity only matters where it holds a fair part of the frame.
                    musicPeriodic = share > kMusicPitchShareMin;
                    if (musicPeriodic) NormalisedDifference(musicPower, musicEnergySums, 1.0f, musicCmnd);
                    float left = takePower[0];
                    for (size_t k = 1; k < takePower.size(); ++k) left += 2 * takePower[k];
                    kept = std::clamp(left / (float(fftSize) * energy), 0.0f, 1.0f);
                }
            }
            if (kept * energy > kSilenceRms * kSilenceRms * float(window)) {
                NormalisedDifference(takePower, energySums, kept, cmnd);
                Candidates(ev, share, musicPeriodic);
            }
        }
        Decide(n, ev, sink);
    }

    void Decide(int64_t n, const FrameEvidence& ev, PitchFrameSink& sink) {
        // Emissions: a voiced state is as likely as the candidates near it; the unvoiced one as
        // what the candidates leave. Most bins have no candidate near them: they get the floor.
        std::fill(emission.begin(), emission.end(), kEmissionFloor);
        for (int i = 0; i < ev.count; ++i) {
            const Candidate& c = ev.candidates[size_t(i)];
            for (int j = std::max(0, c.bin - 2); j <= std::min(bins - 1, c.bin + 2); ++j) {
                const int d = std::abs(c.bin - j);
                emission[size_t(j)] += c.probability * (d == 0 ? 1.0f : d == 1 ? 0.6f : 0.2f);
            }
        }
        const float floorLog = std::log(kEmissionFloor);
        for (float& e : emission) e = e == kEmissionFloor ? floorLog : std::log(e);
        const float unvoicedEmission = float(std::log(std::max(1.0 - ev.voicedProbability, 0.01) / kUnvoicedSpread));

        int16_t* back = backPointers.data() + size_t(n % (kLagFrames + 1)) * size_t(bins + 1);
        if (n == 0) {
            const float voicedPrior = float(std::log(0.5 / bins)), unvoicedPrior = float(std::log(0.5));
            for (int j = 0; j < bins; ++j) delta[size_t(j)] = voicedPrior + emission[size_t(j)];
            delta[size_t(bins)] = unvoicedPrior + unvoicedEmission;
        } else {
            int bestVoiced = 0;
            for (int j = 1; j < bins; ++j) {
                if (delta[size_t(j)] > delta[size_t(bestVoiced)]) bestVoiced = j;
            }
            const float maxVoiced = delta[size_t(bestVoiced)];
            const float unvoiced = delta[size_t(bins)];
            const float fromUnvoiced = unvoiced + logUnvoicedToVoiced;
            for (int j = 0; j < bins; ++j) {
                float best = maxVoiced + logJump;
                int from = bestVoiced;
                const int lo = std::max(0, j - kStepBins), hi = std::min(bins - 1, j + kStepBins);
                for (int i = lo; i <= hi; ++i) {
                    const float s = delta[size_t(i)] + stepLog[size_t(std::abs(i - j))];
                    if (s > best) {
                        best = s;
                        from = i;
                    }
                }
                if (fromUnvoiced > best) {
                    best = fromUnvoiced;
                    from = bins;
                }
                nextDelta[size_t(j)] = best + emission[size_t(j)];
                back[j] = int16_t(from);
            }
            const float stay = unvoiced + logUnvoicedStay, drop = maxVoiced + logVoicedToUnvoiced;
            nextDelta[size_t(bins)] = std::max(stay, drop) + unvoicedEmission;
            back[bins] = int16_t(stay >= drop ? bins : bestVoiced);
            std::swap(delta, nextDelta);
        }
        const float top = *std::max_element(delta.begin(), delta.end());
        for (float& d : delta) d -= top;
        if (n >= kLagFrames) {
            int state = BestState();
            for (int64_t k = n; k > n - kLagFrames; --k) state = BackPointer(k, state);
            Emit(n - kLagFrames, state, sink);
        }
    }

    int BestState() const { return int(std::max_element(delta.begin(), delta.end()) - delta.begin()); }
    int BackPointer(int64_t frame, int state) const {
        return backPointers[size_t(frame % (kLagFrames + 1)) * size_t(bins + 1) + size_t(state)];
    }

    void Emit(int64_t n, int state, PitchFrameSink& sink) {
        const FrameEvidence& ev = evidence[size_t(n % (kLagFrames + 1))];
        PitchFrame frame;
        frame.timeMs = n * kHopMs;
        frame.voicedProbability = ev.voicedProbability;
        if (state < bins) {
            float best = 0;
            for (int i = 0; i < ev.count; ++i) {
                const Candidate& c = ev.candidates[size_t(i)];
                if (std::abs(c.bin - state) <= kCandidateReachBins && c.probability > best) {
                    best = c.probability;
                    frame.hz = c.hz;
                }
            }
        }
        sink.OnFrame(frame);
        emitted = n + 1;
    }

    void Flush(PitchFrameSink& sink) {
        if (nextFrame == 0 || emitted >= nextFrame) return;
        const int64_t last = nextFrame - 1;
        int state = BestState();
        for (int64_t k = last; k >= emitted; --k) {
            path[size_t(k % (kLagFrames + 1))] = state;
            if (k > 0) state = BackPointer(k, state);
        }
        for (int64_t k = emitted; k <= last; ++k) Emit(k, path[size_t(k % (kLagFrames + 1))], sink);
    }
};

PitchTracker::PitchTracker(int sampleRate, TrackerSettings settings) {
    if (sampleRate < 8000 || sampleRate > 384000) {
        throw AudioError(
            "pitch tracking needs a sample rate between 8 and 384 kHz, not " + std::to_string(sampleRate) + " Hz",
            ErrorKind::Unsupported);
    }
    state_ = std::make_unique<State>(sampleRate, settings);
}

PitchTracker::~PitchTracker() = default;

void PitchTracker::Push(const float* take, const float* music, int64_t count, PitchFrameSink& sink) {
    State& s = *state_;
    for (int64_t i = 0; i < count; ++i) {
        s.TakeSample(take[i], s.settings.withMusic && music != nullptr ? music[i] : 0.0f, sink);
    }
}

void PitchTracker::PushPcm(const int16_t* take, int takeChannels, const int16_t* music, int musicChannels,
                           int64_t frames, PitchFrameSink& sink) {
    State& s = *state_;
    const int64_t chunk = int64_t(s.takeScratch.size());
    auto mono = [](const int16_t* in, int channels, int64_t count, float* out) {
        const float scale = 1.0f / (32768.0f * float(channels));
        for (int64_t f = 0; f < count; ++f) {
            int sum = 0;
            for (int c = 0; c < channels; ++c) sum += in[f * channels + c];
            out[f] = float(sum) * scale;
        }
    };
    for (int64_t first = 0; first < frames; first += chunk) {
        const int64_t n = std::min(chunk, frames - first);
        mono(take + first * takeChannels, takeChannels, n, s.takeScratch.data());
        const bool withMusic = s.settings.withMusic && music != nullptr;
        if (withMusic) mono(music + first * musicChannels, musicChannels, n, s.musicScratch.data());
        Push(s.takeScratch.data(), withMusic ? s.musicScratch.data() : nullptr, n, sink);
    }
}

void PitchTracker::Finish(PitchFrameSink& sink) {
    State& s = *state_;
    // Frames whose time lies inside the take, each computed with silence after the take's end.
    s.frameLimit = (s.pushed * 100 + s.rate - 1) / s.rate;
    const int64_t pushedBefore = s.pushed;
    while (s.nextFrame < s.frameLimit) s.TakeSample(0.0f, 0.0f, sink);
    s.pushed = pushedBefore;
    s.Flush(sink);
    s.Reset();
}

void PitchTracker::Reset() { state_->Reset(); }

int PitchTracker::LatencyMs() const {
    const State& s = *state_;
    const double filterMs = 1000.0 * s.takeDecimator.Half() / s.rate;
    const int lookahead = s.window - s.window / 2;  // the samples of a frame's window after its time
    const double windowMs = 1000.0 * lookahead / s.analysisRate;
    // A frame is complete up to a hop after its time; it waits kLagFrames more for its decision.
    return int(std::ceil(filterMs + windowMs + (kLagFrames + 1) * kHopMs));
}

int PitchTracker::SampleRate() const { return state_->rate; }

namespace {

class CollectingSink : public PitchFrameSink {
public:
    explicit CollectingSink(PitchTrace& trace) : trace_(trace) {}
    void OnFrame(const PitchFrame& frame) override { trace_.frames.push_back(frame); }

private:
    PitchTrace& trace_;
};

}  // namespace

void TakeToMono(const int16_t* interleaved, int channels, int64_t frames, float* out) {
    const float scale = 1.0f / (32768.0f * float(channels));
    for (int64_t f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
        out[f] = float(sum) * scale;
    }
}

void MusicToMono(const PcmBuffer& music, int64_t musicFirstFrame, int takeRate, int64_t fromTakeFrame, int64_t count,
                 float* out) {
    const int64_t musicFrames = music.frames();
    if (musicFrames == 0 || music.channels <= 0 || takeRate <= 0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    auto at = [&](int64_t f) {
        int sum = 0;
        for (int c = 0; c < music.channels; ++c) sum += music.samples[size_t(f * music.channels + c)];
        return float(sum) / (32768.0f * float(music.channels));
    };
    const double step = double(music.sampleRate) / takeRate;
    for (int64_t i = 0; i < count; ++i) {
        // Placed from the take's frame number alone: any block boundaries give the same samples.
        const double pos = double(musicFirstFrame) + double(fromTakeFrame + i) * step;
        const auto f = int64_t(std::floor(pos));
        if (f < 0 || f >= musicFrames) {
            out[i] = 0.0f;
        } else if (f + 1 >= musicFrames) {
            out[i] = at(f);
        } else {
            const float frac = float(pos - double(f));
            out[i] = at(f) * (1 - frac) + at(f + 1) * frac;
        }
    }
}

int64_t MusicHeardLate(const PcmBuffer& take, const PcmBuffer& music, int64_t musicFirstFrame) {
    constexpr int kSearchedMs = 4000, kShortestMs = 1000, kLatestMs = 30;
    // Heard this clearly at one delay, and by this much more clearly than at any other.
    constexpr double kClearPeak = 0.2, kOverRunnerUp = 1.5, kOverFloor = 10.0;
    const int rate = take.sampleRate;
    if (take.channels <= 0 || rate <= 0 || take.frames() < int64_t(rate) * kShortestMs / 1000) return 0;
    const int64_t latest = int64_t(rate) * kLatestMs / 1000;
    const int64_t searched = std::min<int64_t>(int64_t(rate) * kSearchedMs / 1000, take.frames() - latest);
    if (searched <= 0) return 0;
    const int64_t captured = searched + latest;
    std::vector<float> heard(static_cast<size_t>(captured)), played(static_cast<size_t>(searched));
    TakeToMono(take.samples.data(), take.channels, captured, heard.data());
    MusicToMono(music, musicFirstFrame, rate, 0, searched, played.data());
    const DelayFound found = FindDelay(played.data(), searched, heard.data(), captured, 0, latest, true, rate);
    if (!found.found || found.peak < kClearPeak || found.peak < kOverRunnerUp * found.runnerUp ||
        found.peak < kOverFloor * found.floor) {
        return 0;
    }
    return found.roundTripFrames;
}

int64_t MusicFirstFrameHeard(int64_t musicFirstFrame, int64_t lateFrames, int musicRate, int takeRate) {
    if (takeRate <= 0) return musicFirstFrame;
    return musicFirstFrame - int64_t(std::llround(double(lateFrames) * musicRate / takeRate));
}

int64_t PlaceMusicWhereHeard(const PcmBuffer& take, HeardMusic& music) {
    const int64_t late = MusicHeardLate(take, *music.pcm, music.firstFrame);
    music.firstFrame = MusicFirstFrameHeard(music.firstFrame, late, music.pcm->sampleRate, take.sampleRate);
    return late;
}

PitchTrace TracePitch(const PcmBuffer& take, const PcmBuffer* music, int64_t musicFirstFrame) {
    PitchTrace trace;
    if (take.channels <= 0) return trace;
    TrackerSettings settings;
    settings.withMusic = music != nullptr;
    PitchTracker tracker(take.sampleRate, settings);
    const int64_t frames = take.frames();
    trace.frames.reserve(size_t(frames * 100 / take.sampleRate + 1));
    CollectingSink sink(trace);
    constexpr int64_t kChunk = 1024;
    std::vector<float> mono(static_cast<size_t>(kChunk));
    std::vector<float> musicMono(music != nullptr ? static_cast<size_t>(kChunk) : 0);
    for (int64_t first = 0; first < frames; first += kChunk) {
        const int64_t n = std::min(kChunk, frames - first);
        TakeToMono(take.samples.data() + first * take.channels, take.channels, n, mono.data());
        if (music != nullptr) MusicToMono(*music, musicFirstFrame, take.sampleRate, first, n, musicMono.data());
        tracker.Push(mono.data(), music != nullptr ? musicMono.data() : nullptr, n, sink);
    }
    tracker.Finish(sink);
    return trace;
}

}  // namespace sonavel::pitch
