// The delay search: the cross-correlation through FFTW, whitened for music, and the plain correlation that has
// the last word on a whitened peak.
#include "signal/DelaySearch.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <mutex>
#include <vector>

#include "signal/FftwPlanner.h"

namespace sonavel {

namespace {
constexpr double kPi = 3.14159265358979323846;

// The found peak must stand out from the rest of the lags.
constexpr double kMinPeak = 0.1;
constexpr double kPeakOverRunnerUp = 2.0;
constexpr double kPeakOverFloor = 10.0;
// Whitening leaves out what the reference hardly holds (below -60 dB of its strongest bin).
constexpr float kWhitenFloor = 1e-6f;
// Whitening makes a cut through ongoing music ring across the whole spectrum, so that the cuts
// bounding the reference would match those bounding the capture: both fade in and out.
constexpr int kTaperMs = 10;

int64_t Frames(int rate, int ms) { return int64_t(rate) * ms / 1000; }

int64_t Refine(const float* ref, int64_t refFrames, const float* capture, int64_t captured, int64_t around,
               int64_t reach);
}  // namespace

DelayFound FindDelay(const float* reference, int64_t refFrames, const float* capture, int64_t captureFrames,
                     int64_t fromLag, int64_t toLag, bool whiten, int rate) {
    DelayFound result;
    // Lags whose whole window lies inside what was captured.
    toLag = std::min(toLag, captureFrames - refFrames);
    fromLag = std::max<int64_t>(fromLag, 0);
    if (toLag < fromLag || refFrames <= 0) return result;
    const int64_t segment = captureFrames;
    int64_t n = 1;
    while (n < segment) n *= 2;
    const size_t bins = size_t(n / 2 + 1);

    // No room for the transforms: nothing is found (the caller falls back), nothing is thrown.
    const FftwBuffer<float> ref = FftwTryAlloc<float>(size_t(n));
    const FftwBuffer<float> cap = FftwTryAlloc<float>(size_t(n));
    const FftwBuffer<fftwf_complex> refSpectrum = FftwTryAlloc<fftwf_complex>(bins);
    const FftwBuffer<fftwf_complex> capSpectrum = FftwTryAlloc<fftwf_complex>(bins);
    if (!ref || !cap || !refSpectrum || !capSpectrum) return result;
    FftwPlan forwardRef, forwardCap, inverse;
    {
        const std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        forwardRef.reset(fftwf_plan_dft_r2c_1d(int(n), ref.get(), refSpectrum.get(), FFTW_ESTIMATE));
        forwardCap.reset(fftwf_plan_dft_r2c_1d(int(n), cap.get(), capSpectrum.get(), FFTW_ESTIMATE));
        // The product goes back into capSpectrum, the correlation into cap.
        inverse.reset(fftwf_plan_dft_c2r_1d(int(n), capSpectrum.get(), cap.get(), FFTW_ESTIMATE));
    }
    if (!forwardRef || !forwardCap || !inverse) return result;

    std::fill(ref.get(), ref.get() + n, 0.0f);
    std::fill(cap.get(), cap.get() + n, 0.0f);
    std::copy(reference, reference + refFrames, ref.get());
    std::copy(capture, capture + segment, cap.get());
    if (whiten) {
        const int64_t taper = std::max<int64_t>(1, Frames(rate, kTaperMs));
        auto fade = [taper](float* values, int64_t count) {
            for (int64_t i = 0; i < std::min(taper, count / 2); ++i) {
                const auto gain = float(0.5 - 0.5 * std::cos(kPi * double(i) / double(taper)));
                values[i] *= gain;
                values[count - 1 - i] *= gain;
            }
        };
        fade(ref.get(), refFrames);
        fade(cap.get(), segment);
    }
    double refEnergy = 0;
    for (int64_t i = 0; i < refFrames; ++i) refEnergy += double(ref.get()[i]) * ref.get()[i];
    // Nothing played that a microphone could hear: nothing to find.
    if (refEnergy <= double(refFrames) * 1e-12) return result;
    // Energy of every capture window, from running sums.
    std::vector<double> running(size_t(segment + 1), 0.0);
    for (int64_t i = 0; i < segment; ++i) {
        running[size_t(i + 1)] = running[size_t(i)] + double(cap.get()[i]) * cap.get()[i];
    }

    fftwf_execute(forwardRef.get());
    fftwf_execute(forwardCap.get());
    auto* a = reinterpret_cast<std::complex<float>*>(refSpectrum.get());
    auto* b = reinterpret_cast<std::complex<float>*>(capSpectrum.get());
    float strongest = 0;
    for (size_t k = 0; k < bins; ++k) strongest = std::max(strongest, std::norm(a[k]));
    double used = 0;
    for (size_t k = 0; k < bins; ++k) {
        b[k] = std::conj(a[k]) * b[k];
        if (!whiten) continue;
        const float magnitude = std::abs(b[k]);
        if (std::norm(a[k]) < strongest * kWhitenFloor || magnitude <= 0) {
            b[k] = 0;
        } else {
            b[k] /= magnitude;
            used += k == 0 || k + 1 == bins ? 1 : 2;  // the bins a real spectrum has twice
        }
    }
    fftwf_execute(inverse.get());

    // Windows far quieter than anything a microphone returns count as silence.
    const double silent = refEnergy * 1e-9;
    std::vector<double> score(size_t(toLag - fromLag + 1), 0.0);
    for (int64_t lag = fromLag; lag <= toLag; ++lag) {
        const double value = std::fabs(double(cap.get()[lag]));
        if (whiten) {
            score[size_t(lag - fromLag)] = used > 0 ? value / used : 0;
            continue;
        }
        const double windowEnergy = running[size_t(lag + refFrames)] - running[size_t(lag)];
        if (windowEnergy > silent)
            score[size_t(lag - fromLag)] = value / double(n) / std::sqrt(refEnergy * windowEnergy);
    }
    const auto best = std::max_element(score.begin(), score.end());
    const int64_t at = best - score.begin();
    const int64_t near = std::max<int64_t>(1, rate / 1000);
    double runnerUp = 0;
    for (int64_t i = 0; i < int64_t(score.size()); ++i) {
        if (std::abs(i - at) > near) runnerUp = std::max(runnerUp, score[size_t(i)]);
    }
    std::vector<double> sorted = score;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    result.peak = *best;
    result.runnerUp = runnerUp;
    result.floor = sorted[sorted.size() / 2];
    result.roundTripFrames = fromLag + at;
    result.found = result.peak >= (whiten ? kMinPeak / 2 : kMinPeak) && result.peak >= kPeakOverRunnerUp * runnerUp &&
                   result.peak >= kPeakOverFloor * result.floor;
    if (whiten && result.found) {
        result.roundTripFrames = Refine(reference, refFrames, capture, captureFrames, result.roundTripFrames, near);
    }
    return result;
}

namespace {
// Whitening and the fades find the peak but can lean it by a frame: the plain correlation of
// what was played and captured, near it, has the last word.
int64_t Refine(const float* ref, int64_t refFrames, const float* capture, int64_t captured, int64_t around,
               int64_t reach) {
    double refEnergy = 0;
    for (int64_t i = 0; i < refFrames; ++i) refEnergy += double(ref[i]) * ref[i];
    int64_t best = around;
    double bestScore = -1;
    for (int64_t lag = std::max<int64_t>(0, around - reach); lag <= around + reach && lag + refFrames <= captured;
         ++lag) {
        const float* cap = capture + lag;
        double dot = 0, energy = 0;
        for (int64_t i = 0; i < refFrames; ++i) {
            dot += double(ref[i]) * cap[i];
            energy += double(cap[i]) * cap[i];
        }
        const double score = energy > 0 ? std::fabs(dot) / std::sqrt(refEnergy * energy) : 0;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}
}  // namespace

}  // namespace sonavel
