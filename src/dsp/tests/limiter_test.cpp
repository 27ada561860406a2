// The true-peak limiter and the loudness plan, checked with libebur128 as an independent meter.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "DspTestSignals.h"
#include "dsp/Loudness.h"
#include "dsp/TruePeakLimiter.h"

namespace sonavel::dsp {
namespace {

using namespace testing;

struct Measured {
    double truePeakDbtp;
    double lufs;
};

// True peak and integrated loudness of 16-bit PCM by libebur128.
Measured Measure(const PcmBuffer& pcm) {
    ebur128_state* raw =
        ebur128_init(unsigned(pcm.channels), unsigned(pcm.sampleRate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(raw, [](ebur128_state* s) { ebur128_destroy(&s); });
    ebur128_add_frames_short(meter.get(), pcm.samples.data(), size_t(pcm.frames()));
    double peak = 0, top = 0, lufs = 0;
    for (int c = 0; c < pcm.channels; ++c) {
        ebur128_true_peak(meter.get(), unsigned(c), &peak);
        top = std::max(top, peak);
    }
    ebur128_loudness_global(meter.get(), &lufs);
    return {20.0 * std::log10(top), lufs};
}

// What a mix becomes under a plan: the plain 16-bit sum where the plan leaves a frame alone.
PcmBuffer ApplyPlan(const std::vector<float>& sum, const PcmBuffer& plain, const MasterPlan& plan) {
    PcmBuffer out = plain;
    if (!plan.changes) return out;
    const int channels = plain.channels;
    for (int64_t f = 0; f < plain.frames(); ++f) {
        for (int c = 0; c < channels; ++c) {
            const size_t i = size_t(f * channels + c);
            out.samples[i] = int16_t(std::clamp(std::nearbyint(plan.Apply(sum[i], f) * 32768.0f), -32768.0f, 32767.0f));
        }
    }
    return out;
}

// A voice-like and a song-like signal, each near full scale: their sum passes it by far.
std::vector<float> LoudSum(int64_t frames) {
    std::vector<float> sum(size_t(frames * 2));
    for (int64_t f = 0; f < frames; ++f) {
        const double voice = 0.95 * Sine(440, f) * (0.6 + 0.4 * Sine(3, f));
        for (int c = 0; c < 2; ++c) {
            const double song = 0.9 * (0.7 * Sine(110 + c, f) + 0.3 * Sine(1760, f + 37 * int64_t(c)));
            sum[size_t(f * 2 + c)] = float(voice + song);
        }
    }
    return sum;
}

PcmBuffer Saturated(const std::vector<float>& sum) {
    PcmBuffer pcm;
    pcm.samples.resize(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) {
        pcm.samples[i] = int16_t(std::clamp(std::nearbyint(sum[i] * 32768.0f), -32768.0f, 32767.0f));
    }
    return pcm;
}

TEST(LimiterTest, ALoudSumEndsUnderMinusOneDbtpWithNoSampleAtFullScale) {
    const std::vector<float> sum = LoudSum(3 * kRate);
    const PcmBuffer plain = Saturated(sum);
    ASSERT_GT(Measure(plain).truePeakDbtp, 0.0);

    const MasterPlan plan = PlanMaster(sum.data(), plain.frames(), 2, kRate, {});
    ASSERT_TRUE(plan.changes);
    const PcmBuffer limited = ApplyPlan(sum, plain, plan);

    EXPECT_LE(Measure(limited).truePeakDbtp, -1.0);
    EXPECT_LE(TruePeakDbtp(ToFloat(limited).data(), limited.frames(), 2), -1.0);
    const int16_t top = *std::max_element(limited.samples.begin(), limited.samples.end());
    const int16_t bottom = *std::min_element(limited.samples.begin(), limited.samples.end());
    EXPECT_LT(top, 32767);
    EXPECT_GT(bottom, -32768);
}

TEST(LimiterTest, AQuietSignalNeedsNoGainAtAll) {
    // A sine whose crests (between samples as well) reach -1.5 dBTP.
    const std::vector<float> quiet = [] {
        std::vector<float> s(size_t(kRate * 2));
        for (int64_t f = 0; f < kRate; ++f) s[size_t(2 * f)] = s[size_t(2 * f + 1)] = float(0.84 * Sine(997, f));
        return s;
    }();
    EXPECT_TRUE(LimiterGains(quiet.data(), kRate, 2, kRate).empty());
    EXPECT_FALSE(PlanMaster(quiet.data(), kRate, 2, kRate, {}).changes);
}

TEST(LimiterTest, TheQuickTestNeverPassesWhatTheLimiterWouldCatch) {
    // The quick test may say "maybe" for a quiet signal, but never "surely under" for one that
    // the limiter turns down.
    for (double amplitude : {0.3, 0.6, 0.75, 0.85, 0.95, 1.0}) {
        const PcmBuffer tone = Generate(kRate / 2, 2, [amplitude](int64_t f, int) {
            return amplitude * std::sin(M_PI / 2 * double(f) + M_PI / 4);  // crests between samples
        });
        const std::vector<float> s = ToFloat(tone);
        const bool limited = !LimiterGains(s.data(), tone.frames(), 2, kRate).empty();
        const bool surelyUnder = SurelyUnderCeiling(tone.samples.data(), tone.samples.size());
        EXPECT_FALSE(limited && surelyUnder) << amplitude;
        EXPECT_TRUE(amplitude > 0.6 || surelyUnder) << amplitude;
        EXPECT_TRUE(amplitude < 0.95 || limited) << amplitude;
    }
}

TEST(LimiterTest, AnInterSamplePeakAloneIsCaught) {
    // Samples at +-0.85 (-1.4 dBFS) of a sine at a quarter of the rate, phase 45 degrees: the
    // crests between the samples reach 0.85 * sqrt(2), +1.6 dBTP.
    std::vector<float> s(size_t(kRate * 2));
    for (int64_t f = 0; f < kRate; ++f) {
        s[size_t(2 * f)] = s[size_t(2 * f + 1)] = float(0.85 * std::sqrt(2.0) * std::sin(M_PI / 2 * f + M_PI / 4));
    }
    ASSERT_GT(TruePeakDbtp(s.data(), kRate, 2), 1.0);
    const std::vector<float> gains = LimiterGains(s.data(), kRate, 2, kRate);
    ASSERT_FALSE(gains.empty());
    std::vector<float> limited = s;
    for (int64_t f = 0; f < kRate; ++f)
        limited[size_t(2 * f)] = limited[size_t(2 * f + 1)] = s[size_t(2 * f)] * gains[size_t(f)];
    EXPECT_LE(Measure(Saturated(limited)).truePeakDbtp, -1.0);
}

TEST(LimiterTest, OneBurstTouchesOnlyItsSurroundingsAndTheGainDoesNotPump) {
    // A quiet tone with a loud stretch in the middle: outside the burst's attack and release the
    // gain is exactly 1; inside the steady burst it stays level (no pumping).
    const int64_t frames = 6 * kRate, burstFrom = 2 * kRate, burstTo = 3 * kRate;
    std::vector<float> s(size_t(frames * 2));
    for (int64_t f = 0; f < frames; ++f) {
        const double level = (f >= burstFrom && f < burstTo) ? 1.4 : 0.3;
        s[size_t(2 * f)] = s[size_t(2 * f + 1)] = float(level * Sine(440, f));
    }
    const std::vector<float> gains = LimiterGains(s.data(), frames, 2, kRate);
    ASSERT_EQ(int64_t(gains.size()), frames);
    for (int64_t f = 0; f < burstFrom - FramesOfMs(6); ++f) ASSERT_EQ(gains[size_t(f)], 1.0f) << f;
    for (int64_t f = burstTo + 3 * kRate - FramesOfMs(200); f < frames; ++f) ASSERT_EQ(gains[size_t(f)], 1.0f) << f;
    float low = 1, high = 0;
    for (int64_t f = burstFrom + FramesOfMs(20); f < burstTo - FramesOfMs(20); ++f) {
        low = std::min(low, gains[size_t(f)]);
        high = std::max(high, gains[size_t(f)]);
    }
    EXPECT_LT(Db(high / low), 0.05) << "gain moves inside a steady burst";
    EXPECT_NEAR(Db(high), Db(0.891 / 1.4), 0.5);
    // After the burst the gain comes back smoothly: never more than 0.1 dB per millisecond.
    for (int64_t f = burstTo; f < frames - FramesOfMs(1); f += FramesOfMs(1)) {
        EXPECT_LT(Db(gains[size_t(f + FramesOfMs(1))] / gains[size_t(f)]), 0.1) << f;
    }
}

struct LoudnessCase {
    const char* name;
    double targetLufs;
    double amplitude;  // of the test tone before normalisation
};

class LoudnessCases : public ::testing::TestWithParam<LoudnessCase> {};

TEST_P(LoudnessCases, TheMixMeasuresItsTargetAndStaysUnderTheCeiling) {
    const LoudnessCase& c = GetParam();
    const int64_t frames = 8 * kRate;
    // Music-like: a chord with a slow swell, so that raising it to the target needs limiting.
    std::vector<float> sum(size_t(frames * 2));
    for (int64_t f = 0; f < frames; ++f) {
        const double swell = 0.3 + 0.7 * std::pow(std::fabs(Sine(0.25, f)), 4);
        for (int ch = 0; ch < 2; ++ch) {
            sum[size_t(f * 2 + ch)] =
                float(c.amplitude * swell * (Sine(220, f) + 0.5 * Sine(277 + ch, f) + 0.3 * Sine(3300, f)) / 1.8);
        }
    }
    MasterSettings settings;
    settings.loudnessLufs = c.targetLufs;
    const MasterPlan plan = PlanMaster(sum.data(), frames, 2, kRate, settings);
    const PcmBuffer out = ApplyPlan(sum, Saturated(sum), plan);

    const Measured m = Measure(out);
    EXPECT_NEAR(m.lufs, c.targetLufs, 0.5);
    EXPECT_LE(m.truePeakDbtp, -1.0);
    EXPECT_NEAR(IntegratedLoudness(ToFloat(out).data(), frames, 2, kRate), m.lufs, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Targets, LoudnessCases,
                         ::testing::Values(LoudnessCase{"QuietUpTo14", -14.0, 0.05},
                                           LoudnessCase{"LoudDownTo14", -14.0, 1.5},
                                           LoudnessCase{"QuietUpTo9", -9.0, 0.1}, LoudnessCase{"DownTo23", -23.0, 0.8}),
                         [](const ::testing::TestParamInfo<LoudnessCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LoudnessTest, SilenceIsLeftAlone) {
    const std::vector<float> silence(size_t(kRate * 2), 0.0f);
    MasterSettings settings;
    settings.loudnessLufs = -14.0;
    EXPECT_FALSE(PlanMaster(silence.data(), kRate, 2, kRate, settings).changes);
    EXPECT_FALSE(std::isfinite(IntegratedLoudness(silence.data(), kRate, 2, kRate)));
}

}  // namespace
}  // namespace sonavel::dsp

namespace sonavel::dsp {
namespace {

using namespace testing;

// ---- The streamed limiter and meter: the very values of the whole-signal ones ----

// The signal pushed in blocks of the given sizes (cycled), the gains taken as they come.
std::vector<float> StreamedGains(const std::vector<float>& signal, int channels, float inputGain,
                                 const std::vector<int64_t>& blocks, bool* anyOver) {
    LimiterStream stream(channels, kRate, {}, inputGain);
    std::vector<float> gains;
    const int64_t frames = int64_t(signal.size()) / channels;
    for (int64_t at = 0, b = 0; at < frames; ++b) {
        const int64_t n = std::min(blocks[size_t(b) % blocks.size()], frames - at);
        stream.Push(signal.data() + at * channels, n);
        stream.Take(gains);
        at += n;
    }
    stream.Finish();
    stream.Take(gains);
    *anyOver = stream.AnyOver();
    return gains;
}

TEST(LimiterStreamTest, GivesTheWholeSignalsGainsBitForBitWhateverTheBlocks) {
    // A loud sum; a quiet one with one burst at its very start and one near its end; a signal
    // shorter than the look-ahead; a quiet one the limiter leaves alone.
    std::vector<float> bursts(size_t(2 * kRate * 2));
    for (int64_t f = 0; f < 2 * kRate; ++f) {
        const bool burst = f < 300 || (f > 2 * kRate - 900 && f < 2 * kRate - 500);
        bursts[size_t(2 * f)] = bursts[size_t(2 * f + 1)] = float((burst ? 1.2 : 0.2) * Sine(523, f));
    }
    // Bursts far enough apart for the gain to come back to exactly 1 between them and rest there.
    std::vector<float> apart(size_t(6 * kRate * 2));
    for (int64_t f = 0; f < 6 * kRate; ++f) {
        const bool burst = (f > 1000 && f < 1400) || (f > 5 * kRate + 77 && f < 5 * kRate + 600);
        apart[size_t(2 * f)] = apart[size_t(2 * f + 1)] = float((burst ? 1.3 : 0.3) * Sine(440, f));
    }
    const std::vector<float> loud = LoudSum(kRate + 123);
    const std::vector<float> tiny(loud.begin(), loud.begin() + 200);  // 100 stereo frames
    const std::vector<float> quiet(size_t(kRate), 0.1f);
    const struct {
        const char* name;
        const std::vector<float>& signal;
        float gain;
        bool over;
    } cases[] = {{"loud", loud, 1.0f, true},
                 {"loud, turned down", loud, 0.6f, true},
                 {"bursts", bursts, 1.0f, true},
                 {"bursts seconds apart", apart, 1.0f, true},
                 {"quiet raised into the limiter", bursts, 4.0f, true},
                 {"shorter than the look-ahead", tiny, 1.0f, true},
                 {"quiet", quiet, 1.0f, false}};
    const std::vector<std::vector<int64_t>> blockings = {{1}, {255, 257, 1000}, {8192}, {100000}};
    for (const auto& c : cases) {
        const std::vector<float> whole =
            LimiterGains(c.signal.data(), int64_t(c.signal.size() / 2), 2, kRate, {}, c.gain);
        ASSERT_EQ(!whole.empty(), c.over) << c.name;
        for (const auto& blocks : blockings) {
            if (blocks[0] == 1 && c.signal.size() > size_t(kRate)) continue;  // frame by frame: the short ones
            bool over = false;
            const std::vector<float> streamed = StreamedGains(c.signal, 2, c.gain, blocks, &over);
            EXPECT_EQ(over, c.over) << c.name;
            ASSERT_EQ(streamed.size(), c.signal.size() / 2) << c.name;
            if (whole.empty()) {
                EXPECT_TRUE(std::all_of(streamed.begin(), streamed.end(), [](float g) { return g == 1.0f; })) << c.name;
            } else {
                EXPECT_EQ(streamed, whole) << c.name << ", blocks of " << blocks[0];
            }
        }
    }
}

TEST(LoudnessStreamTest, MeasuresWhatTheWholeSignalMeasures) {
    // Under and over the length that is measured in two halves.
    for (const int64_t seconds : {3, 25}) {
        std::vector<float> signal(size_t(seconds * kRate * 2));
        for (int64_t f = 0; f < seconds * kRate; ++f) {
            for (int c = 0; c < 2; ++c) {
                signal[size_t(f * 2 + c)] = float(0.3 * Sine(220 + 50 * c, f) * (0.5 + 0.5 * Sine(0.2, f)));
            }
        }
        const int64_t frames = seconds * kRate;
        LoudnessStream stream(2, kRate, frames);
        for (int64_t at = 0; at < frames;) {
            const int64_t n = std::min<int64_t>(7919, frames - at);
            stream.Add(signal.data() + at * 2, n);
            at += n;
        }
        EXPECT_EQ(stream.Integrated(), IntegratedLoudness(signal.data(), frames, 2, kRate)) << seconds << " s";
    }
    EXPECT_EQ(LoudnessStream(2, kRate, 0).Integrated(), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace sonavel::dsp
