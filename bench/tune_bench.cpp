// 修音 and the voice effects measured: a generated take sung 30-60 cents off its notes with vibrato, corrected at
// full strength (frames near the notes before and after, length, clicks at note changes by spectral flux, the
// spectral envelope, the CPU time of a 3-minute take), and every preset chain in monitoring at 128 frames and
// 48 kHz (its CPU share of one core, and the latency it adds beyond what its plugins report).
// Usage: tune_bench [SECONDS_OF_TAKE]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lv2/Lv2Host.h"
#include "lv2/VoicePresets.h"
#include "signal/FftwPlanner.h"
#include "tune/PitchCorrection.h"
#include "tune/tests/TuneTestSupport.h"

namespace {

using namespace sonavel;

// Sums the time of all the process's threads, so work a library hands to helper threads counts in
// full. Only the difference between two readings means anything.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Takes the first sample of each frame, so for a stereo take only the left channel is measured and
// the right is ignored. Dividing by 32768 maps the int16 range to -1.0 up to just under 1.0.
std::vector<float> Mono(const PcmBuffer& pcm) {
    std::vector<float> mono(size_t(pcm.frames()));
    for (int64_t f = 0; f < pcm.frames(); ++f)
        mono[size_t(f)] = float(pcm.samples[size_t(f * pcm.channels)]) / 32768.0f;
    return mono;
}

// Magnitude spectra every hop frames (Hann window of fft frames).
struct Spectra {
    int fft = 2048;
    int hop = 256;
    // Entry t covers the samples from t * hop to t * hop + fft and holds fft / 2 + 1 magnitudes;
    // bin k lies at k * rate / fft Hz.
    std::vector<std::vector<float>> frames;
};

// Only full windows are analysed: a remainder shorter than fft at the end is dropped, and input
// shorter than fft gives no frames at all.
Spectra SpectraOf(const std::vector<float>& x, int fft, int hop) {
    Spectra s;
    s.fft = fft;
    s.hop = hop;
    FftwBuffer<float> in = FftwAlloc<float>(size_t(fft));
    FftwBuffer<fftwf_complex> out = FftwAlloc<fftwf_complex>(size_t(fft / 2 + 1));
    FftwPlan plan;
    {
        // FFTW's planner is not thread-safe, so the plan is made under the shared mutex;
        // fftwf_execute needs no lock.
        std::lock_guard lock(FftwPlannerMutex());
        plan.reset(fftwf_plan_dft_r2c_1d(fft, in.get(), out.get(), FFTW_ESTIMATE));
    }
    for (size_t at = 0; at + size_t(fft) <= x.size(); at += size_t(hop)) {
        // The plan is tied to these two buffers, so each window is copied into the same input
        // rather than planned anew.
        for (int i = 0; i < fft; ++i) {
            in[size_t(i)] = x[at + size_t(i)] * (0.5f - 0.5f * std::cos(2.0f * float(M_PI) * float(i) / float(fft)));
        }
        fftwf_execute(plan.get());
        std::vector<float> magnitude(size_t(fft / 2 + 1));
        for (int k = 0; k <= fft / 2; ++k) magnitude[size_t(k)] = std::hypot(out[size_t(k)][0], out[size_t(k)][1]);
        s.frames.push_back(std::move(magnitude));
    }
    return s;
}

// Positive spectral flux of each frame against the one before, relative to the frame's own magnitude.
std::vector<double> Flux(const Spectra& s) {
    // Frame 0 has no predecessor and keeps a flux of 0.
    std::vector<double> flux(s.frames.size(), 0.0);
    for (size_t t = 1; t < s.frames.size(); ++t) {
        // The tiny start value keeps a silent frame from dividing by zero. Since a bin's rise
        // can't exceed its magnitude, the ratio stays between 0 (steady or fading) and 1 (sound
        // out of silence).
        double rise = 0, total = 1e-9;
        for (size_t k = 0; k < s.frames[t].size(); ++k) {
            rise += std::max(0.0f, s.frames[t][k] - s.frames[t - 1][k]);
            total += s.frames[t][k];
        }
        flux[t] = rise / total;
    }
    return flux;
}

// Energy in third-octave bands from 200 Hz to 5 kHz, in dB, over the whole of a spectrum series.
std::vector<double> BandsDb(const Spectra& s, int rate) {
    std::vector<double> bands;
    // The step gives 14 bands; the last starts at about 4032 Hz and so reaches a little past 5
    // kHz, to about 5080 Hz.
    for (double low = 200; low < 5000; low *= std::exp2(1.0 / 3)) {
        const double high = low * std::exp2(1.0 / 3);
        // The floor keeps log10 away from zero: a band without energy reads -120 dB.
        double energy = 1e-12;
        for (const auto& frame : s.frames) {
            for (size_t k = 0; k < frame.size(); ++k) {
                const double hz = double(k) * rate / s.fft;
                if (hz >= low && hz < high) energy += double(frame[k]) * frame[k];
            }
        }
        bands.push_back(10 * std::log10(energy));
    }
    return bands;
}

void TuneFigures(double seconds) {
    // Notes of 600 ms sung legato, 30 to 60 cents off either way, with a vibrato of 25 cents.
    std::vector<int> midis;
    const int tune[] = {60, 62, 64, 65, 67, 69, 67, 65, 64, 62, 64, 60, 57, 59, 60, 64};
    // One note per 0.6 s, the melody starting over after 16 notes: 180 s gives 300 notes.
    for (int i = 0; i < int(seconds / 0.6); ++i) midis.push_back(tune[i % 16]);
    const tune::testing::OffTake off = tune::testing::SingOff(midis, {40, -55, 30, -35, 60, -45}, 25, 600, 44100, 0);
    const double before = tune::testing::ShareWithin(off.pcm, off, 20);
    // The clock starts after the "before" share is measured, so that measurement is not charged to
    // the correction.
    const double start = CpuSeconds();
    tune::TuneReport report;
    const PcmBuffer tuned =
        tune::CorrectTake(off.pcm, tune::TuneTarget{off.notes, 0}, tune::TuneSettings{1.0, 20}, &report);
    const double cpu = CpuSeconds() - start;
    // The trace is timed in a run of its own, after the correction's time has been taken, so it
    // adds nothing to that figure.
    const double traceStart = CpuSeconds();
    const pitch::PitchTrace trace = pitch::TracePitch(off.pcm);
    const double traceCpu = CpuSeconds() - traceStart;
    const double after = tune::testing::ShareWithin(tuned, off, 20);
    std::printf("修音 at 100%%, %.0f s take (%zu notes, 30-60 cents off, vibrato 25 cents):\n", seconds, midis.size());
    std::printf("  frames within 20 cents of their note: %.1f %% before, %.1f %% after (target >= 90 %%)\n",
                100 * before, 100 * after);
    std::printf("  length: %lld frames in, %lld out (%s)\n", static_cast<long long>(off.pcm.frames()),
                static_cast<long long>(tuned.frames()), tuned.frames() == off.pcm.frames() ? "equal" : "DIFFERENT");
    // Scaled in proportion to the length: a 60 s take costing 0.5 s is reported as 1.50 s per 3
    // minutes.
    std::printf("  CPU time: %.2f s (%.2f s per 3 minutes; target <= 3 s), of which tracing the pitch %.2f s\n", cpu,
                cpu * 180 / seconds, traceCpu);

    const Spectra a = SpectraOf(Mono(off.pcm), 1024, 256);
    const Spectra b = SpectraOf(Mono(tuned), 1024, 256);
    const std::vector<double> fa = Flux(a), fb = Flux(b);
    // The largest flux within 50 ms of each note change, tuned against sung.
    double worst = 0, sum = 0;
    int changes = 0;
    // Starts at 1 because the first note has no change before it.
    for (size_t n = 1; n < off.notes.size(); ++n) {
        const int64_t change = off.notes[n].startMs * 44100 / 1000;
        // 2205 samples are 50 ms at 44.1 kHz, and 256 is the hop passed to SpectraOf above; all
        // three must change together. A change at 600 ms is sample 26460, which gives frames 94 to
        // 110. The lower bound is applied while the value is still signed, since a negative one
        // would become huge as size_t, and it skips frame 0, which has no flux.
        const size_t from = size_t(std::max<int64_t>(1, (change - 2205) / 256));
        const size_t to = std::min(fa.size(), size_t((change + 2205) / 256));
        double ma = 0, mb = 0;
        for (size_t t = from; t < to && t < fb.size(); ++t) {
            ma = std::max(ma, fa[t]);
            mb = std::max(mb, fb[t]);
        }
        // Without any flux in the sung take there is no ratio to form, so the change is left out
        // of the mean and the count.
        if (ma <= 0) continue;
        worst = std::max(worst, mb / ma);
        sum += mb / ma;
        ++changes;
    }
    std::printf("  spectral flux at %d note changes, tuned / sung: mean %.2f, largest %.2f (a click would be >> 1)\n",
                changes, sum / std::max(1, changes), worst);
    // The longer window trades time detail for finer bins, about 10.8 Hz apart: the lowest band,
    // 200 to 252 Hz, then holds five bins, where a 1024 window would leave it one.
    const std::vector<double> ea = BandsDb(SpectraOf(Mono(off.pcm), 4096, 2048), 44100);
    const std::vector<double> eb = BandsDb(SpectraOf(Mono(tuned), 4096, 2048), 44100);
    double meanAbs = 0, maxAbs = 0;
    for (size_t i = 0; i < ea.size(); ++i) {
        // The levels are not normalised, so a plain change of loudness counts as a deviation too:
        // 1 dB louder throughout gives a mean of 1 dB.
        meanAbs += std::fabs(eb[i] - ea[i]) / double(ea.size());
        maxAbs = std::max(maxAbs, std::fabs(eb[i] - ea[i]));
    }
    std::printf(
        "  spectral envelope (third octaves 200 Hz-5 kHz), tuned against sung: mean %.2f dB, largest %.2f dB "
        "(target within 1 dB)\n",
        meanAbs, maxAbs);
}

// Each preset is measured on two separately built chains: one runs 20 s of voice for the CPU
// share, the other gets a single burst for the latency. Chains take mono input and write
// interleaved stereo, hence the output buffers of twice the frames.
void ChainFigures() {
    constexpr int kRate = 48000;
    constexpr int64_t kBlock = 128;
    constexpr int kSeconds = 20;
    const tune::testing::OffTake voice = tune::testing::SingOff({57, 60, 64, 62}, {0}, 30, 1500, kRate);
    const std::vector<float> mono = Mono(voice.pcm);
    std::printf("voice effects in monitoring, %lld frames at %d Hz (a block is %.2f ms):\n",
                static_cast<long long>(kBlock), kRate, 1000.0 * kBlock / kRate);
    for (const VoicePreset& preset : VoicePresets()) {
        if (preset.chain.plugins.empty()) continue;
        BuiltVoiceEffect built = BuildVoiceEffect(preset.chain, preset.fallback, kRate);
        if (built.chain == nullptr) {
            std::printf("  %-8s not built: %s\n", preset.name.c_str(), built.Warning().c_str());
            continue;
        }
        std::vector<float> out(size_t(kBlock) * 2);
        const int64_t blocks = kSeconds * kRate / kBlock;
        const double start = CpuSeconds();
        for (int64_t b = 0; b < blocks; ++b) {
            // The voice is repeated to fill the 7500 blocks; the modulus leaves a full block to
            // read after every start position.
            const size_t at = size_t((b * kBlock) % int64_t(mono.size() - size_t(kBlock)));
            built.chain->Process(mono.data() + at, out.data(), kBlock);
        }
        const double cpu = CpuSeconds() - start;
        // The latency heard: where a burst after silence first comes out, against where it went in.
        BuiltVoiceEffect fresh = BuildVoiceEffect(preset.chain, preset.fallback, kRate);
        std::vector<float> burst(size_t(kRate), 0.0f), heard(size_t(kRate) * 2);
        // 10 ms of a 1 kHz tone, starting half a second in.
        for (int i = 0; i < 480; ++i)
            burst[size_t(24000 + i)] = 0.3f * std::sin(2 * float(M_PI) * 1000 * float(i) / kRate);
        // 48000 is exactly 375 blocks of 128, so the last block ends with the buffers. A rate or
        // block size that doesn't divide evenly would run past them.
        for (int64_t at = 0; at < kRate; at += kBlock)
            fresh.chain->Process(burst.data() + at, heard.data() + 2 * at, kBlock);
        int64_t onset = -1, sent = -1;
        // The same threshold is used on both sides, so a chain without delay or level change reads
        // 0. The sine's first sample is zero, which makes the sent position 24001, not 24000.
        for (int64_t f = 0; f < kRate && sent < 0; ++f) {
            if (std::fabs(burst[size_t(f)]) > 1e-3f) sent = f;
        }
        for (int64_t f = 0; f < kRate && onset < 0; ++f) {
            if (std::fabs(heard[size_t(2 * f)]) > 1e-3f || std::fabs(heard[size_t(2 * f + 1)]) > 1e-3f) onset = f;
        }
        // CPU seconds over the 20 s of audio: 0.1 s is 0.50 %. A heard latency of -1 stands for a
        // burst that never rose above the threshold in the output.
        std::printf("  %-8s %zu plugins: %.2f %% of one core; latency reported %lld frames, heard %lld frames\n",
                    preset.name.c_str(), preset.chain.plugins.size(), 100 * cpu / kSeconds,
                    static_cast<long long>(built.chain->LatencyFrames()),
                    static_cast<long long>(onset < 0 ? -1 : onset - sent));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Sets the length of the correction take only; the effect chains are measured over their own
    // fixed 20 s.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 180;
    ChainFigures();
    TuneFigures(seconds);
    return 0;
}
