// Key shift: the pitch moves by the semitones asked, the clip keeps its length and its start.
#include <gtest/gtest.h>

#include <atomic>

#include "DspTestSignals.h"
#include "dsp/KeyShift.h"

namespace sonavel::dsp {
namespace {

using namespace testing;

// 300 ms of silence, a tone of 1.2 s (5 ms fade in and out), 500 ms of silence.
constexpr double kLeadMs = 300, kToneMs = 1200, kTailMs = 500;

PcmBuffer ToneClip(double hz, int channels, int rate = kRate) {
    const int64_t lead = FramesOfMs(kLeadMs, rate), tone = FramesOfMs(kToneMs, rate);
    const int64_t fade = FramesOfMs(5, rate);
    return Generate(
        lead + tone + FramesOfMs(kTailMs, rate), channels,
        [&](int64_t f, int c) {
            const int64_t t = f - lead;
            if (t < 0 || t >= tone) return 0.0;
            const double edge = std::min({1.0, double(t) / fade, double(tone - t) / fade});
            return 0.5 * edge * Sine(hz, f, rate) * (c == 0 ? 1.0 : 0.8);
        },
        rate);
}

struct ShiftCase {
    const char* name;
    double hz;
    int semitones;
    int channels;
    int rate;
};

constexpr ShiftCase kShiftCases[] = {
    {"A3UpTwo", 220.0, 2, 2, 44100},
    {"A3DownSix", 220.0, -6, 2, 44100},
    {"A4UpSixMono", 440.0, 6, 1, 44100},
    {"A3UpTwoAt48k", 220.0, 2, 2, 48000},
};

class ShiftCases : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftCases, PitchMovesWhileLengthAndOnsetStay) {
    const ShiftCase& c = GetParam();
    const PcmBuffer clip = ToneClip(c.hz, c.channels, c.rate);

    const PcmBuffer shifted = ShiftKey(clip, c.semitones);

    ASSERT_EQ(shifted.sampleRate, clip.sampleRate);
    ASSERT_EQ(shifted.channels, clip.channels);
    // Same length to the frame (the bound asked for is 1 ms).
    EXPECT_EQ(shifted.frames(), clip.frames());
    const double expectedHz = c.hz * std::pow(2.0, c.semitones / 12.0);
    const int64_t steadyFrom = FramesOfMs(kLeadMs + 200, c.rate),
                  steadyTo = FramesOfMs(kLeadMs + kToneMs - 200, c.rate);
    for (int ch = 0; ch < c.channels; ++ch) {
        EXPECT_NEAR(ZeroCrossingHz(shifted, ch, steadyFrom, steadyTo), expectedHz, expectedHz * 0.005)
            << "channel " << ch;
        // The tone's start and end line up with the original's within 1 ms.
        const int64_t lag = EnvelopeLag(clip, shifted, ch, FramesOfMs(30, c.rate));
        EXPECT_LE(std::abs(lag), FramesOfMs(1, c.rate)) << "channel " << ch << " lag " << lag << " frames";
    }
    // The level survives the shift (the stretcher keeps amplitude within a dB or so).
    const double before = ToneAmplitude(clip, 0, c.hz, steadyFrom, steadyTo);
    const double after = ToneAmplitude(shifted, 0, expectedHz, steadyFrom, steadyTo);
    EXPECT_NEAR(Db(after / before), 0.0, 1.5);
    // The silence before the tone stays (near) silent: nothing of it is smeared early.
    EXPECT_LT(ToneAmplitude(shifted, 0, expectedHz, 0, FramesOfMs(kLeadMs - 50, c.rate)), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Shifts, ShiftCases, ::testing::ValuesIn(kShiftCases),
                         [](const ::testing::TestParamInfo<ShiftCase>& info) { return std::string(info.param.name); });

TEST(ShiftKeyTest, ZeroShiftLeavesTheClipAsItIs) {
    const PcmBuffer clip = ToneClip(220, 2);
    const PcmBuffer same = ShiftKey(clip, 0);
    EXPECT_EQ(same.samples, clip.samples);
}

TEST(ShiftKeyTest, ShiftsOutOfRangeAreRefusedWithTheRange) {
    const PcmBuffer clip = ToneClip(220, 2);
    for (int semitones : {-13, 13, 100, -100}) {
        try {
            ShiftKey(clip, semitones);
            ADD_FAILURE() << semitones << " was accepted";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find("-12 to 12"), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(CheckKeyShift(-12));
    EXPECT_NO_THROW(CheckKeyShift(12));
}

TEST(ShiftKeyTest, ALoudClipIsScaledRatherThanClipped) {
    // A square-ish wave at full scale: its shifted partials add up past full scale.
    const PcmBuffer clip = Generate(FramesOfMs(1000), 2, [](int64_t f, int) {
        const double s = Sine(200, f) + Sine(600, f) / 3 + Sine(1000, f) / 5;
        return std::clamp(s * 1.2, -1.0, 1.0);
    });
    const PcmBuffer shifted = ShiftKey(clip, 3);
    int atRail = 0;
    for (int16_t v : shifted.samples) atRail += (v == 32767 || v == -32768);
    // A clipped render would sit on the rails for runs of samples; a scaled one touches them at most once.
    EXPECT_LE(atRail, 2);
}

TEST(ShiftKeyTest, ProgressRisesToTheEndAndCancelStopsTheRender) {
    const PcmBuffer clip = ToneClip(220, 2);
    std::vector<double> seen;
    RenderControl control;
    control.progress = [&seen](double f) { seen.push_back(f); };
    ShiftKey(clip, 2, control);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);

    std::atomic<bool> cancel{false};
    RenderControl cancelling;
    cancelling.cancel = &cancel;
    cancelling.progress = [&cancel](double f) {
        if (f > 0.3) cancel = true;
    };
    EXPECT_THROW(ShiftKey(clip, 2, cancelling), RenderCancelled);
}

}  // namespace
}  // namespace sonavel::dsp
