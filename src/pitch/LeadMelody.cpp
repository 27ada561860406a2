// The lead melody: per 10 ms frame a short-time spectrum of the centre, its peaks summed into a harmonic
// salience over the singer's range, a Viterbi path through the salience peaks, and contours of that path
// kept only where they sound like a voice.
#include "pitch/LeadMelody.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <mutex>
#include <vector>

#include "signal/FftwPlanner.h"

namespace sonavel::pitch {

// Named, not anonymous: the library is built as one unit, and the tracker has candidates of its own.
namespace lead_melody {

// The salience grid: 10-cent steps from kGridLowHz up to kGridHighHz; candidates are kept inside the
// singer's range.
constexpr double kGridLowHz = 70.0;
constexpr double kGridHighHz = 1100.0;
constexpr double kCandidateLowHz = 75.0;
constexpr double kCandidateHighHz = 1000.0;
constexpr int kStepsPerSemitone = 10;
// Spectral peaks summed per frame, harmonics per peak and their weight falling by kHarmonicFall each.
constexpr int kPeaksPerFrame = 30;
constexpr int kHarmonics = 10;
constexpr double kHarmonicFall = 0.8;
// Peaks more than this under the frame's loudest are not counted.
constexpr double kPeakRangeDb = 40.0;
// Salience peaks followed per frame.
constexpr int kCandidates = 5;
// The band the salience listens to, and the band the centre is brought forward in.
constexpr double kBandLowHz = 120.0;
constexpr double kBandFullHz = 175.0;
constexpr double kBandHighHz = 5000.0;
// Two channels that differ by less than this (side against mid energy) carry one sound.
constexpr double kMonoSideRatio = 1e-4;

// A contour of the path is a voice when it lasts, stands out of the mix and moves as a voice does.
constexpr int kMinContourFrames = 8;
constexpr double kMinStrength = 0.5;
constexpr double kMinSalience = 0.7;  // of the song's strongest frames
constexpr double kMinWobbleCents = 3.0;
// The lead of a song stands out of its band by this much on average over the contours kept; an instrumental's
// loudest centred sounds do not.
constexpr double kMinLeadStrength = 0.6;
// A song with less sung than this has no melody: a lead sings for much of a song, an instrument that
// happens to sway now and then does not.
constexpr double kMinVoicedShare = 0.1;
constexpr int kMinVoicedFrames = 100;

double Smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// How sure a bin is centred, from the similarity of the channels (1 when equal): none below 0.8 (a
// source panned a third of the way out), all from 0.95 (a voice a little off centre).
double CentreMask(double similarity) { return Smoothstep((similarity - 0.80) / 0.15); }
// What of the sides stays: a partial of the voice that shares its bin with a panned instrument is
// lowered, not lost.
constexpr double kSideFloor = 0.2;

double BandWeight(double hz) {
    if (hz < kBandLowHz || hz > kBandHighHz) return 0.0;
    return Smoothstep((hz - kBandLowHz) / (kBandFullHz - kBandLowHz));
}

bool OneSound(const PcmBuffer& song) {
    if (song.channels != 2) return true;
    double mid = 0, side = 0;
    for (int64_t f = 0; f < song.frames(); f += 7) {
        const double l = song.samples[size_t(2 * f)], r = song.samples[size_t(2 * f + 1)];
        mid += (l + r) * (l + r);
        side += (l - r) * (l - r);
    }
    return mid > 0 && side <= kMonoSideRatio * mid;
}

struct Candidate {
    float semitones = 0;  // MIDI
    float salience = 0;
};

struct Peak {
    double hz = 0;
    double amplitude = 0;
};

// The spectra, salience and candidates of every frame.
class Analysis {
public:
    Analysis(const PcmBuffer& song, bool centre) : song_(song), centre_(centre && song.channels == 2) {
        const int rate = song.sampleRate;
        window_ = 2 * int(std::lround(0.032 * rate));
        n_ = 256;
        while (n_ < window_ * 1.4) n_ *= 2;
        bins_ = n_ / 2 + 1;
        time_ = FftwAlloc<float>(size_t(n_));
        left_ = FftwAlloc<fftwf_complex>(size_t(bins_));
        right_ = FftwAlloc<fftwf_complex>(size_t(bins_));
        std::fill(time_.get(), time_.get() + n_, 0.0f);
        {
            const std::lock_guard<std::mutex> lock(FftwPlannerMutex());
            plan_.reset(fftwf_plan_dft_r2c_1d(n_, time_.get(), left_.get(), FFTW_ESTIMATE));
        }
        if (!plan_) throw AudioError("Cannot prepare the melody's Fourier transform.");
        hann_.resize(size_t(window_));
        for (int i = 0; i < window_; ++i)
            hann_[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / window_));
        weight_.resize(size_t(bins_));
        for (int k = 0; k < bins_; ++k) {
            weight_[size_t(k)] = BandWeight(double(k) * rate / n_);
            if (weight_[size_t(k)] > 0) {
                firstBin_ = std::min(firstBin_, k);
                lastBin_ = k;
            }
        }
        magnitude_.resize(size_t(bins_));
        similarity_.resize(size_t(bins_));
        grid_ = int(std::floor(12.0 * kStepsPerSemitone * std::log2(kGridHighHz / kGridLowHz))) + 1;
        salience_.resize(size_t(grid_));
        spread_.resize(2 * kStepsPerSemitone * 10 + 1);
        for (size_t i = 0; i < spread_.size(); ++i) {
            const double d = (double(i) - kStepsPerSemitone * 10) / (kStepsPerSemitone * 10);
            const double c = std::cos(d * M_PI / 2);
            spread_[i] = float(c * c);
        }
        // A partial of full-scale amplitude A peaks at A * window / 4; those under -80 dBFS are not counted.
        floor_ = 32768.0 * std::pow(10.0, -80.0 / 20.0) * window_ / 4.0;
    }

    // Frame t's candidates into out (cleared first); returns the frame's level in the band (both channels).
    double Frame(int64_t t, std::vector<Candidate>& out) {
        out.clear();
        const int64_t centreFrame = int64_t(std::llround(double(t) * song_.sampleRate / 100.0));
        const int64_t first = centreFrame - window_ / 2;
        Load(first, 0, left_.get());
        if (song_.channels == 2) Load(first, 1, right_.get());
        double level = 0, loudest = 0;
        for (int k = std::max(0, firstBin_ - 1); k <= std::min(bins_ - 1, lastBin_ + 1); ++k) {
            const std::complex<float> l(left_[k][0], left_[k][1]);
            const std::complex<float> r = song_.channels == 2 ? std::complex<float>(right_[k][0], right_[k][1]) : l;
            const double energy = double(std::norm(l)) + std::norm(r);
            level += weight_[size_t(k)] * energy / 2;
            similarity_[size_t(k)] = energy > 0 ? 2.0 * (double(l.real()) * r.real() + double(l.imag()) * r.imag()) : 0;
            magnitude_[size_t(k)] = energy;  // the bin's energy for now; its centre magnitude below
        }
        std::vector<double>& centre = centreMagnitude_;
        centre.assign(size_t(bins_), 0.0);
        for (int k = firstBin_; k <= lastBin_; ++k) {
            const std::complex<float> l(left_[k][0], left_[k][1]);
            const std::complex<float> r = song_.channels == 2 ? std::complex<float>(right_[k][0], right_[k][1]) : l;
            double mask = 1.0;
            if (centre_) {
                // Neighbouring bins smooth the similarity: a partial spreads over a few of them.
                double c = 0, e = 0;
                for (int j = k - 1; j <= k + 1; ++j) {
                    c += similarity_[size_t(j)];
                    e += magnitude_[size_t(j)];
                }
                mask = e > 0 ? CentreMask(c / e) : 0.0;
            }
            centre[size_t(k)] = weight_[size_t(k)] * (kSideFloor + (1 - kSideFloor) * mask) * 0.5 * std::abs(l + r);
            loudest = std::max(loudest, centre[size_t(k)]);
        }
        // The centre's spectral peaks, their frequency and amplitude refined on a parabola of decibels.
        peaks_.clear();
        const double floor = std::max(floor_, loudest * std::pow(10.0, -kPeakRangeDb / 20.0));
        for (int k = firstBin_ + 1; k < lastBin_; ++k) {
            const double b = centre[size_t(k)];
            if (b < floor || b < centre[size_t(k - 1)] || b <= centre[size_t(k + 1)]) continue;
            const double a = 20 * std::log10(std::max(centre[size_t(k - 1)], 1e-9)), m = 20 * std::log10(b),
                         c = 20 * std::log10(std::max(centre[size_t(k + 1)], 1e-9));
            const double denominator = a - 2 * m + c;
            const double p = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
            peaks_.push_back({(k + p) * song_.sampleRate / n_, std::pow(10.0, (m - 0.25 * (a - c) * p) / 20.0)});
        }
        if (int(peaks_.size()) > kPeaksPerFrame) {
            std::nth_element(peaks_.begin(), peaks_.begin() + kPeaksPerFrame, peaks_.end(),
                             [](const Peak& x, const Peak& y) { return x.amplitude > y.amplitude; });
            peaks_.resize(kPeaksPerFrame);
        }
        // Harmonic summation: each peak lends its weight to the pitches it could be a harmonic of, spread
        // over a semitone either side by a squared cosine.
        std::fill(salience_.begin(), salience_.end(), 0.0f);
        const double stepsPerOctave = 12.0 * kStepsPerSemitone;
        for (const Peak& peak : peaks_) {
            double gain = peak.amplitude;
            for (int h = 1; h <= kHarmonics; ++h, gain *= kHarmonicFall) {
                const double f0 = peak.hz / h;
                if (f0 < kGridLowHz) break;
                if (f0 > kGridHighHz) continue;
                const double at = stepsPerOctave * std::log2(f0 / kGridLowHz);
                const int from = std::max(0, int(std::ceil(at - kStepsPerSemitone)));
                const int to = std::min(grid_ - 1, int(std::floor(at + kStepsPerSemitone)));
                for (int j = from; j <= to; ++j) {
                    const auto index = size_t(std::lround((j - at) * 10.0)) + size_t(kStepsPerSemitone * 10);
                    salience_[size_t(j)] += float(gain * spread_[std::min(index, spread_.size() - 1)]);
                }
            }
        }
        // The salience's peaks inside the singer's range, the strongest first.
        const double lowStep = stepsPerOctave * std::log2(kCandidateLowHz / kGridLowHz);
        const double highStep = stepsPerOctave * std::log2(kCandidateHighHz / kGridLowHz);
        for (int j = std::max(1, int(lowStep)); j < std::min(grid_ - 1, int(highStep) + 1); ++j) {
            const float b = salience_[size_t(j)];
            if (b <= 0 || b < salience_[size_t(j - 1)] || b <= salience_[size_t(j + 1)]) continue;
            const double a = salience_[size_t(j - 1)], c = salience_[size_t(j + 1)];
            const double denominator = a - 2 * b + c;
            const double p = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
            const double hz = kGridLowHz * std::exp2((j + p) / stepsPerOctave);
            out.push_back({float(HzToMidi(hz)), float(b - 0.25 * (a - c) * p)});
        }
        std::sort(out.begin(), out.end(),
                  [](const Candidate& x, const Candidate& y) { return x.salience > y.salience; });
        if (int(out.size()) > kCandidates) out.resize(kCandidates);
        return std::sqrt(level);
    }

private:
    void Load(int64_t first, int channel, fftwf_complex* spectrum) {
        const int64_t frames = song_.frames();
        const int channels = song_.channels;
        for (int i = 0; i < window_; ++i) {
            const int64_t f = first + i;
            float v = 0;
            if (f >= 0 && f < frames) {
                if (channels == 2 || channels == 1) {
                    v = song_.samples[size_t(f * channels + std::min(channel, channels - 1))];
                } else {
                    for (int c = 0; c < channels; ++c) v += song_.samples[size_t(f * channels + c)];
                    v /= float(channels);
                }
            }
            time_[size_t(i)] = v * hann_[size_t(i)];
        }
        fftwf_execute_dft_r2c(plan_.get(), time_.get(), spectrum);
    }

    const PcmBuffer& song_;
    bool centre_;
    int window_ = 0;
    int n_ = 0;
    int bins_ = 0;
    FftwBuffer<float> time_;
    FftwBuffer<fftwf_complex> left_;
    FftwBuffer<fftwf_complex> right_;
    FftwPlan plan_;
    std::vector<float> hann_;
    std::vector<double> weight_;
    int firstBin_ = 1 << 30;
    int lastBin_ = -1;
    std::vector<double> magnitude_;
    std::vector<double> similarity_;
    std::vector<double> centreMagnitude_;
    std::vector<Peak> peaks_;
    int grid_ = 0;
    std::vector<float> salience_;
    std::vector<float> spread_;
    double floor_ = 0;
};

// The cost of moving between two candidates of neighbouring frames: small moves are free (vibrato, drift),
// larger ones cost by their size, a leap costs as much as several frames on a weaker candidate.
double MoveCost(double semitones) {
    const double d = std::fabs(semitones);
    if (d <= 0.5) return 0.0;
    if (d <= 2.0) return 1.5 * (d - 0.5);
    return 4.0;
}

// The Viterbi path through each run of frames with candidates: per frame the index of the candidate taken
// (-1 where the frame has none).
std::vector<int> BestPath(const std::vector<std::vector<Candidate>>& candidates) {
    const size_t frames = candidates.size();
    std::vector<int> path(frames, -1);
    std::vector<std::array<int, kCandidates>> back(frames);
    std::array<double, kCandidates> score{}, next{};
    size_t runStart = 0;
    auto trace = [&](size_t end) {  // frames [runStart, end)
        if (end <= runStart) return;
        int best = 0;
        for (int i = 1; i < int(candidates[end - 1].size()); ++i) {
            if (score[size_t(i)] > score[size_t(best)]) best = i;
        }
        for (size_t t = end; t-- > runStart;) {
            path[t] = best;
            if (t > runStart) best = back[t][size_t(best)];
        }
    };
    for (size_t t = 0; t < frames; ++t) {
        const std::vector<Candidate>& now = candidates[t];
        if (now.empty()) {
            trace(t);
            runStart = t + 1;
            continue;
        }
        const double strongest = now.front().salience;
        for (size_t j = 0; j < now.size(); ++j) {
            const double emission = std::log(now[j].salience / strongest + 1e-6);
            if (t == runStart) {
                next[j] = emission;
                continue;
            }
            const std::vector<Candidate>& before = candidates[t - 1];
            double best = -1e300;
            int from = 0;
            for (size_t i = 0; i < before.size(); ++i) {
                const double s = score[i] - MoveCost(now[j].semitones - before[i].semitones);
                if (s > best) {
                    best = s;
                    from = int(i);
                }
            }
            next[j] = best + emission;
            back[t][j] = from;
        }
        score = next;
    }
    trace(frames);
    return path;
}

// Of each contour of the path (a run of frames whose pitch moves less than a semitone a frame): whether it
// is a voice. Frames outside voiced contours become unvoiced.
// Returns the mean strength of the voiced frames.
double DecideVoicing(std::vector<PitchFrame>& frames, const std::vector<double>& semitones,
                     const std::vector<double>& strength, const std::vector<double>& salience) {
    double voicedStrength = 0;
    int64_t voicedCount = 0;
    const size_t count = frames.size();
    size_t start = 0;
    while (start < count) {
        if (!(strength[start] > 0)) {
            ++start;
            continue;
        }
        size_t end = start + 1;
        while (end < count && strength[end] > 0 && std::fabs(semitones[end] - semitones[end - 1]) < 1.0) ++end;
        const size_t length = end - start;
        double meanStrength = 0, meanSalience = 0;
        for (size_t t = start; t < end; ++t) {
            meanStrength += strength[t];
            meanSalience += salience[t];
        }
        meanStrength /= double(length);
        meanSalience /= double(length);
        // The wobble: how far the pitch strays from its own 150 ms average (a voice drifts and sways, a
        // struck or held instrument stays put).
        double wobble = 0;
        for (size_t t = start; t < end; ++t) {
            const size_t a = t >= start + 7 ? t - 7 : start, b = std::min(end, t + 8);
            double mean = 0;
            for (size_t u = a; u < b; ++u) mean += semitones[u];
            mean /= double(b - a);
            wobble += (semitones[t] - mean) * (semitones[t] - mean);
        }
        wobble = 100.0 * std::sqrt(wobble / double(length));
        const bool voice = int(length) >= kMinContourFrames && meanStrength >= kMinStrength &&
                           meanSalience >= kMinSalience && wobble >= kMinWobbleCents;
        for (size_t t = start; t < end; ++t) {
            // The contour's faint ends (a reverb's tail, a fading note) stay unvoiced.
            const bool voiced = voice && strength[t] >= 0.5 * kMinStrength;
            frames[t].hz = voiced ? float(MidiToHz(semitones[t])) : 0.0f;
            if (voiced) {
                voicedStrength += strength[t];
                ++voicedCount;
            }
        }
        start = end;
    }
    return voicedCount > 0 ? voicedStrength / double(voicedCount) : 0.0;
}

}  // namespace lead_melody

LeadMelody ExtractLeadMelody(const PcmBuffer& song, const MelodySettings& settings, const std::atomic<bool>* cancel) {
    using namespace lead_melody;
    LeadMelody melody;
    const int64_t frameCount = song.sampleRate > 0 ? (song.frames() * 100 + song.sampleRate - 1) / song.sampleRate : 0;
    melody.trace.frames.resize(size_t(frameCount));
    for (int64_t t = 0; t < frameCount; ++t) melody.trace.frames[size_t(t)].timeMs = t * kHopMs;
    if (settings.bringLeadForward && OneSound(song)) {
        melody.outcome = MelodyOutcome::kMono;
        return melody;
    }
    if (frameCount == 0) return melody;

    Analysis analysis(song, settings.bringLeadForward);
    std::vector<std::vector<Candidate>> candidates(static_cast<size_t>(frameCount));
    std::vector<double> level(static_cast<size_t>(frameCount));
    for (int64_t t = 0; t < frameCount; ++t) {
        if (t % 256 == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw MelodyCancelled();
        candidates[size_t(t)].reserve(kCandidates);
        level[size_t(t)] = analysis.Frame(t, candidates[size_t(t)]);
    }
    const std::vector<int> path = BestPath(candidates);
    std::vector<double> semitones(static_cast<size_t>(frameCount), 0.0), strength(static_cast<size_t>(frameCount), 0.0);
    for (int64_t t = 0; t < frameCount; ++t) {
        if (path[size_t(t)] < 0) continue;
        const Candidate& c = candidates[size_t(t)][size_t(path[size_t(t)])];
        semitones[size_t(t)] = c.semitones;
        // How much the tracked pitch stands out of everything the band holds, whatever the song's loudness.
        strength[size_t(t)] = level[size_t(t)] > 0 ? c.salience / level[size_t(t)] : 0.0;
        melody.trace.frames[size_t(t)].voicedProbability =
            float(std::min(1.0, strength[size_t(t)] / (2 * kMinStrength)));
    }
    // The song's own scale of salience: where its lead sings, the path is among its strongest frames.
    std::vector<double> salience(static_cast<size_t>(frameCount), 0.0);
    {
        std::vector<double> sorted;
        for (int64_t t = 0; t < frameCount; ++t) {
            if (path[size_t(t)] >= 0) sorted.push_back(candidates[size_t(t)][size_t(path[size_t(t)])].salience);
        }
        double reference = 1;
        if (!sorted.empty()) {
            const auto at = sorted.begin() + std::ptrdiff_t(sorted.size() * 9 / 10);
            std::nth_element(sorted.begin(), at, sorted.end());
            reference = std::max(*at, 1e-9);
        }
        for (int64_t t = 0; t < frameCount; ++t) {
            if (path[size_t(t)] >= 0)
                salience[size_t(t)] = candidates[size_t(t)][size_t(path[size_t(t)])].salience / reference;
        }
    }
    const double leadStrength = DecideVoicing(melody.trace.frames, semitones, strength, salience);
    int64_t voiced = 0;
    for (const PitchFrame& f : melody.trace.frames) voiced += f.Voiced() ? 1 : 0;
    if (voiced < kMinVoicedFrames || double(voiced) < kMinVoicedShare * double(frameCount) ||
        leadStrength < kMinLeadStrength) {
        for (PitchFrame& f : melody.trace.frames) f.hz = 0.0f;
        melody.outcome = MelodyOutcome::kNoLeadVoice;
        return melody;
    }
    melody.outcome = MelodyOutcome::kFound;
    return melody;
}

std::string MelodyOutcomeNotice(MelodyOutcome outcome) {
    switch (outcome) {
        case MelodyOutcome::kFound:
            return {};
        case MelodyOutcome::kMono:
            return "这首歌是单声道的，听不出原唱旋律。";
        case MelodyOutcome::kNoLeadVoice:
            return "这首歌中间没有听到领唱的人声，没有原唱旋律。";
    }
    return {};
}

}  // namespace sonavel::pitch
