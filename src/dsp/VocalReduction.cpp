// Vocal reduction in the frequency domain: per bin, the part both channels share when they
// agree in level and phase (the centre) is estimated and subtracted, inside the voice's band.
#include "dsp/VocalReduction.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/LargeBuffer.h"
#include "signal/FftwPlanner.h"

namespace sonavel::dsp {

namespace {

// About 93 ms per transform at any rate: fine enough in frequency to tell a voice's partials
// from the instruments around them, a power of two for the FFT.
int TransformSize(int sampleRate) {
    const double wanted = 4096.0 * sampleRate / 44100.0;
    int size = 512;
    while (size < 16384 && size * 1.5 < wanted) size *= 2;
    return size;
}

// 0 below the band, 1 inside, with half-octave-ish raised-cosine edges around its limits.
double BandWeight(double hz) {
    auto ramp = [](double x) { return x <= 0 ? 0.0 : (x >= 1 ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * x)); };
    const double low = ramp((hz - 120.0) / (175.0 - 120.0));
    const double high = 1.0 - ramp((hz - 7000.0) / (9000.0 - 7000.0));
    return std::min(low, high);
}

// How sure a bin is centred, from the similarity of the channels (1 when equal, 0 for one
// channel alone, negative in anti-phase): none below kSureLow, all above kSureHigh.
constexpr double kSureLow = 0.80;
constexpr double kSureHigh = 0.97;
double CentreMask(double similarity) {
    const double x = std::clamp((similarity - kSureLow) / (kSureHigh - kSureLow), 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// Two channels that differ by less than this (side against mid energy) carry one sound.
constexpr double kMonoSideRatio = 1e-4;
// Less than this share of the band's energy found in the centre: nothing is centred.
constexpr double kCentredShareMin = 3e-3;

// Every seventh frame tells as much of a song's image as all of them (a stride that no common period
// follows), for a seventh of the time a render waits before its first sound.
constexpr size_t kMonoStrideFrames = 7;

int16_t ToInt16(float v) { return int16_t(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f)); }

}  // namespace

void OneSoundMeter::Add(const int16_t* stereo, int64_t frames) {
    int64_t f = (kMonoStrideFrames - seen_ % int64_t(kMonoStrideFrames)) % int64_t(kMonoStrideFrames);
    for (; f < frames; f += int64_t(kMonoStrideFrames)) {
        const double l = stereo[f * 2], r = stereo[f * 2 + 1];
        mid_ += (l + r) * (l + r);
        side_ += (l - r) * (l - r);
    }
    seen_ += frames;
}

bool OneSoundMeter::OneSound() const { return mid_ > 0 && side_ <= kMonoSideRatio * mid_; }

bool CarriesOneSound(const PcmBuffer& song) {
    if (song.channels != 2) return true;
    OneSoundMeter meter;
    meter.Add(song.samples.data(), song.frames());
    return meter.OneSound();
}

// The transform's state between steps: the plans, the buffers and the overlap-added output so far.
struct VocalReducer::Impl {
    int64_t frames = 0;
    // The song's frames from inFirst on (interleaved stereo), and the output from outFirst on.
    const int16_t* in = nullptr;
    int64_t inFirst = 0;
    float* outL = nullptr;
    float* outR = nullptr;
    int64_t outFirst = 0;
    int n = 0;
    int hop = 0;
    int bins = 0;
    FftwBuffer<float> time;
    FftwBuffer<fftwf_complex> left;
    FftwBuffer<fftwf_complex> right;
    // Made and destroyed under the process's one planner lock: the take's listening plans on other threads
    // meanwhile.
    FftwPlan forward;
    FftwPlan inverse;
    std::vector<float> window;
    float outScale = 0;
    std::vector<float> weight;
    int firstBin = 0;
    int lastBin = -1;
    std::vector<double> cross;
    std::vector<double> energy;
    double bandEnergy = 0;
    double removedEnergy = 0;
    int64_t firstStart = 0;
    int64_t next = 0;  // start of the next transform

    Impl(int sampleRate, int64_t songFrames);

    void Analyse(int64_t start, int channel, fftwf_complex* spectrum) {
        for (int i = 0; i < n; ++i) {
            const int64_t f = start + i;
            time[size_t(i)] =
                (f >= 0 && f < frames) ? float(in[(f - inFirst) * 2 + channel]) * window[size_t(i)] : 0.0f;
        }
        fftwf_execute_dft_r2c(forward.get(), time.get(), spectrum);
    }
    void Synthesise(int64_t start, fftwf_complex* spectrum, float* out) {
        fftwf_execute_dft_c2r(inverse.get(), spectrum, time.get());
        const int64_t from = std::max<int64_t>(0, -start);
        const int64_t to = std::min<int64_t>(n, frames - start);
        for (int64_t i = from; i < to; ++i) {
            out[size_t(start + i - outFirst)] += time[size_t(i)] * window[size_t(i)] * outScale;
        }
    }
    void Transform(int64_t start) {
        Analyse(start, 0, left.get());
        Analyse(start, 1, right.get());
        for (int k = std::max(0, firstBin - 1); k <= std::min(bins - 1, lastBin + 1); ++k) {
            const std::complex<float> l(left[k][0], left[k][1]), r(right[k][0], right[k][1]);
            cross[size_t(k)] = double(l.real()) * r.real() + double(l.imag()) * r.imag();
            energy[size_t(k)] = double(std::norm(l)) + std::norm(r);
        }
        for (int k = firstBin; k <= lastBin; ++k) {
            // Neighbouring bins smooth the similarity: a partial spreads over a few of them.
            const int lo = std::max(0, k - 1), hi = std::min(bins - 1, k + 1);
            double c = 0, e = 0;
            for (int j = lo; j <= hi; ++j) {
                c += cross[size_t(j)];
                e += energy[size_t(j)];
            }
            const double w = weight[size_t(k)];
            bandEnergy += w * energy[size_t(k)];
            if (e <= 0) continue;
            const double mask = w * CentreMask(2.0 * c / e);
            if (mask <= 0) continue;
            const float half = float(0.5 * mask);
            const float cr = half * (left[k][0] + right[k][0]);
            const float ci = half * (left[k][1] + right[k][1]);
            left[k][0] -= cr;
            left[k][1] -= ci;
            right[k][0] -= cr;
            right[k][1] -= ci;
            removedEnergy += 2.0 * (double(cr) * cr + double(ci) * ci);
        }
        Synthesise(start, left.get(), outL);
        Synthesise(start, right.get(), outR);
    }
};

VocalReducer::Impl::Impl(int sampleRate, int64_t songFrames) {
    Impl& d = *this;
    d.frames = songFrames;
    d.n = TransformSize(sampleRate);
    d.hop = d.n / 4;
    d.bins = d.n / 2 + 1;
    d.time = FftwAlloc<float>(size_t(d.n));
    d.left = FftwAlloc<fftwf_complex>(size_t(d.bins));
    d.right = FftwAlloc<fftwf_complex>(size_t(d.bins));
    {
        const std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        d.forward.reset(fftwf_plan_dft_r2c_1d(d.n, d.time.get(), d.left.get(), FFTW_ESTIMATE));
        d.inverse.reset(fftwf_plan_dft_c2r_1d(d.n, d.left.get(), d.time.get(), FFTW_ESTIMATE));
    }
    if (!d.forward || !d.inverse) throw AudioError("Cannot prepare the vocal reduction's Fourier transform.");

    // Square-root Hann for analysis and synthesis: their product sums to 2 at a quarter-frame
    // hop, and FFTW's inverse scales by n.
    d.window.resize(static_cast<size_t>(d.n));
    for (int i = 0; i < d.n; ++i) d.window[size_t(i)] = float(std::sin(M_PI * i / d.n));
    d.outScale = 1.0f / (2.0f * float(d.n));

    d.weight.resize(static_cast<size_t>(d.bins));
    d.firstBin = d.bins;
    for (int k = 0; k < d.bins; ++k) {
        d.weight[size_t(k)] = float(BandWeight(double(k) * sampleRate / d.n));
        if (d.weight[size_t(k)] > 0) {
            d.firstBin = std::min(d.firstBin, k);
            d.lastBin = k;
        }
    }
    d.cross.resize(static_cast<size_t>(d.bins));
    d.energy.resize(static_cast<size_t>(d.bins));
    // Frames start a whole transform minus one hop before the song so that every sample is
    // covered by four of them, as in the middle.
    d.firstStart = -int64_t(d.n - d.hop);
    d.next = d.firstStart;
}

// The whole song's output, for the reducer that holds the song.
struct VocalReducer::Whole {
    ZeroedArray<float> left;
    ZeroedArray<float> right;
};

VocalReducer::VocalReducer(const PcmBuffer& song) {
    if (song.channels != 2) throw AudioError("The vocal reduction needs two channels.");
    impl_ = std::make_unique<Impl>(song.sampleRate, song.frames());
    whole_ = std::make_unique<Whole>();
    whole_->left = ZeroedBuffer<float>(size_t(song.frames()));
    whole_->right = ZeroedBuffer<float>(size_t(song.frames()));
    impl_->in = song.samples.data();
    impl_->outL = whole_->left.get();
    impl_->outR = whole_->right.get();
}

VocalReducer::~VocalReducer() = default;

int64_t VocalReducer::FinalFrames() const {
    const Impl& d = *impl_;
    // Every transform that covers a frame before the next one's start has been added.
    return Done() ? d.frames : std::clamp<int64_t>(d.next, 0, d.frames);
}

bool VocalReducer::Done() const { return impl_->next >= impl_->frames; }

double VocalReducer::Fraction() const {
    const Impl& d = *impl_;
    if (Done()) return 1.0;
    return double(d.next - d.firstStart) / double(d.frames - d.firstStart);
}

int64_t VocalReducer::Advance(int transforms) {
    Impl& d = *impl_;
    for (int i = 0; i < transforms && d.next < d.frames; ++i, d.next += d.hop) d.Transform(d.next);
    return FinalFrames();
}

void VocalReducer::Take(int64_t from, int64_t to, int16_t* out) const {
    for (int64_t f = from; f < to; ++f) {
        out[(f - from) * 2] = ToInt16(whole_->left[size_t(f)]);
        out[(f - from) * 2 + 1] = ToInt16(whole_->right[size_t(f)]);
    }
}

bool VocalReducer::FoundCentre() const {
    const Impl& d = *impl_;
    return d.bandEnergy > 0 && d.removedEnergy >= kCentredShareMin * d.bandEnergy;
}

VocalStreamReducer::VocalStreamReducer(int sampleRate, int64_t frames)
    : impl_(std::make_unique<VocalReducer::Impl>(sampleRate, frames)) {}

VocalStreamReducer::~VocalStreamReducer() = default;

void VocalStreamReducer::Put(const int16_t* stereo, int64_t frames) {
    VocalReducer::Impl& d = *impl_;
    in_.insert(in_.end(), stereo, stereo + frames * 2);
    const int64_t inEnd = inFirst_ + int64_t(in_.size() / 2);
    // Each transform runs once the frames it covers are all here (or the song ended within it).
    while (d.next < d.frames && (d.next + d.n <= inEnd || inEnd >= d.frames)) {
        const int64_t outEnd = outFirst_ + int64_t(outL_.size());
        if (d.next + d.n > outEnd) {
            outL_.resize(size_t(d.next + d.n - outFirst_), 0.0f);
            outR_.resize(outL_.size(), 0.0f);
        }
        d.in = in_.data();
        d.inFirst = inFirst_;
        d.outL = outL_.data();
        d.outR = outR_.data();
        d.outFirst = outFirst_;
        d.Transform(d.next);
        d.next += d.hop;
    }
    // Frames before the next transform's start are read no more.
    const int64_t drop = std::clamp<int64_t>(d.next - inFirst_, 0, int64_t(in_.size() / 2));
    if (drop > 0) {
        in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(drop * 2));
        inFirst_ += drop;
    }
}

int64_t VocalStreamReducer::Take(int16_t* out, int64_t maxFrames) {
    const VocalReducer::Impl& d = *impl_;
    const int64_t final = d.next >= d.frames ? d.frames : std::clamp<int64_t>(d.next, 0, d.frames);
    const int64_t n = std::clamp<int64_t>(final - taken_, 0, maxFrames);
    for (int64_t f = 0; f < n; ++f) {
        out[f * 2] = ToInt16(outL_[size_t(taken_ - outFirst_ + f)]);
        out[f * 2 + 1] = ToInt16(outR_[size_t(taken_ - outFirst_ + f)]);
    }
    taken_ += n;
    // What was taken is final: the accumulators keep only what transforms still add to.
    const int64_t drop = std::clamp<int64_t>(taken_ - outFirst_, 0, int64_t(outL_.size()));
    if (drop > int64_t(outL_.size() / 2)) {
        outL_.erase(outL_.begin(), outL_.begin() + std::ptrdiff_t(drop));
        outR_.erase(outR_.begin(), outR_.begin() + std::ptrdiff_t(drop));
        outFirst_ += drop;
    }
    return n;
}

bool VocalStreamReducer::Done() const { return impl_->next >= impl_->frames && taken_ >= impl_->frames; }

bool VocalStreamReducer::FoundCentre() const {
    const VocalReducer::Impl& d = *impl_;
    return d.bandEnergy > 0 && d.removedEnergy >= kCentredShareMin * d.bandEnergy;
}

VocalResult ReduceVocals(const PcmBuffer& song, const RenderControl& control) {
    VocalResult result;
    if (CarriesOneSound(song)) {
        result.pcm = song;
        result.outcome = VocalOutcome::kMono;
        control.Report(1.0);
        return result;
    }
    VocalReducer reducer(song);
    while (!reducer.Done()) {
        control.ThrowIfCancelled();
        control.Report(reducer.Fraction());
        reducer.Advance(32);
    }
    if (!reducer.FoundCentre()) {
        result.pcm = song;
        result.outcome = VocalOutcome::kNothingCentred;
        control.Report(1.0);
        return result;
    }
    result.pcm.sampleRate = song.sampleRate;
    result.pcm.channels = 2;
    result.pcm.samples.resize(size_t(song.frames() * 2));
    reducer.Take(0, song.frames(), result.pcm.samples.data());
    result.outcome = VocalOutcome::kReduced;
    control.Report(1.0);
    return result;
}

std::string VocalNotice(VocalOutcome outcome) {
    switch (outcome) {
        case VocalOutcome::kReduced:
            return {};
        case VocalOutcome::kMono:
            return "这首歌是单声道的，无法消除原唱，伴奏保持原样。";
        case VocalOutcome::kNothingCentred:
            return "这首歌中间几乎没有人声，伴奏保持原样。";
    }
    return {};
}

}  // namespace sonavel::dsp
