// The level meter's arithmetic: dBFS of known signals, peak hold and clip light on a simulated
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "signal/LevelMeter.h"
#include "signal/tests/TestSignals.h"

namespace sonavel {
namespace {

using signaltest::kPi;
using signaltest::Sine;
using signaltest::Stereo;

TEST(LevelMeterArithmetic, KnownSignalsMeasureAtTheirLevels) {
    constexpr int64_t kFrames = 4400;  // whole periods of the sine
    struct Case {
        const char* name;
        std::function<float(int64_t, int)> value;
        double peakDb, rmsDb;
        bool clipped;
    };
    const Case cases[] = {
        {"full-scale sine", [](int64_t f, int) { return Sine(1.0, f); }, 0.0, -3.0103, true},
        {"sine at half scale", [](int64_t f, int) { return Sine(0.5, f); }, -6.0206, -9.0309, false},
        {"sine at -20 dBFS", [](int64_t f, int) { return Sine(0.1, f); }, -20.0, -23.0103, false},
        {"square at a quarter", [](int64_t f, int) { return (f / 50) % 2 == 0 ? 0.25f : -0.25f; }, -12.0412, -12.0412,
         false},
        {"silence", [](int64_t, int) { return 0.0f; }, kSilenceDb, kSilenceDb, false},
        // A microphone on the left channel only reads at its own level, not 3 dB below.
        {"sine on the left only", [](int64_t f, int c) { return c == 0 ? Sine(0.5, f) : 0.0f; }, -6.0206, -9.0309,
         false},
        {"right louder than left", [](int64_t f, int c) { return Sine(c == 0 ? 0.1 : 0.5, f); }, -6.0206, -9.0309,
         false},
        // 16-bit full scale is 32767/32768: a card that clips delivers it.
        {"16-bit positive full scale", [](int64_t, int) { return 32767.0f / 32768.0f; }, -0.000265, -0.000265, true},
        {"one step below 16-bit full scale", [](int64_t, int) { return 32766.0f / 32768.0f; }, -0.000530, -0.000530,
         false},
        {"one negative full-scale sample in silence", [](int64_t f, int c) { return f == 99 && c == 1 ? -1.0f : 0.0f; },
         0.0, 10 * std::log10(1.0 / kFrames), true},
        {"beyond full scale (float stream)", [](int64_t f, int) { return Sine(2.0, f); }, 6.0206, 3.0103, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> signal = Stereo(kFrames, c.value);
        const BlockLevel whole = BlockLevel::Measure(signal.data(), kFrames);
        EXPECT_EQ(whole.frames, kFrames);
        EXPECT_NEAR(ToDbfs(whole.peak), c.peakDb, 0.001);
        EXPECT_NEAR(ToDbfs(whole.Rms()), c.rmsDb, 0.001);
        EXPECT_EQ(whole.clipped, c.clipped);

        // Stream blocks of 256 frames, merged as the GUI folds them, give the same levels.
        BlockLevel merged;
        for (int64_t at = 0; at < kFrames; at += 256) {
            merged.Merge(BlockLevel::Measure(signal.data() + 2 * at, std::min<int64_t>(256, kFrames - at)));
        }
        EXPECT_EQ(merged.frames, kFrames);
        EXPECT_EQ(merged.peak, whole.peak);
        EXPECT_NEAR(merged.Rms(), whole.Rms(), 1e-9);
        EXPECT_EQ(merged.clipped, whole.clipped);
    }
}

TEST(LevelMeterArithmetic, DecibelsOfFullScaleWithAFloorForSilence) {
    struct Case {
        double linear, db;
    };
    const Case cases[] = {
        {1.0, 0.0},         {0.5, -6.0206},     {0.001, -60.0},
        {1e-6, -100.0},     {1e-9, kSilenceDb}, {0.0, kSilenceDb},
        {-0.5, kSilenceDb}, {2.0, 6.0206},      {std::numeric_limits<double>::quiet_NaN(), kSilenceDb}};
    for (const Case& c : cases) EXPECT_NEAR(ToDbfs(c.linear), c.db, 0.0001) << c.linear;

    struct Bar {
        double db, fraction;
    };
    const Bar bars[] = {{0.0, 1.0}, {3.0, 1.0}, {-30.0, 0.5}, {-60.0, 0.0}, {-90.0, 0.0}, {kSilenceDb, 0.0}};
    for (const Bar& b : bars) EXPECT_DOUBLE_EQ(LevelMeter::BarFraction(b.db), b.fraction) << b.db;
    EXPECT_DOUBLE_EQ(LevelMeter::BarFraction(-12.0, 24.0), 0.5);
}

// A block of 256 frames of DC at linear on both channels (peak = RMS = linear).
BlockLevel Level(double linear) {
    const std::vector<float> block(512, float(linear));
    return BlockLevel::Measure(block.data(), 256);
}

TEST(LevelMeterArithmetic, PeakHoldKeepsTheHighestPeakForAboutOneAndAHalfSeconds) {
    struct Step {
        int64_t nowMs;
        double linear;  // < 0: no new blocks since the last read
        double peakDb, holdDb;
    };
    const Step steps[] = {
        {0, 0.5, -6.0206, -6.0206},       {100, 0.1, -20.0, -6.0206},  // the bar falls, the hold stays
        {1499, 0.1, -20.0, -6.0206},                                   // still within the hold time
        {1500, 0.1, -20.0, -20.0},                                     // hold time over: down to the peak of the moment
        {1600, 0.25, -12.0412, -12.0412},                              // a higher peak takes the hold at once
        {2000, -1, -12.0412, -12.0412},                                // nothing new: bars and hold stay
        {3000, 0.05, -26.0206, -12.0412}, {3099, 0.05, -26.0206, -12.0412},
        {3100, 0.05, -26.0206, -26.0206},                                 // 1.5 s after it was taken at 1600
        {3200, 0.5, -6.0206, -6.0206},    {3300, 0.5, -6.0206, -6.0206},  // an equal peak renews the hold...
        {4799, 0.1, -20.0, -6.0206},                                      // ...so it lasts to 3300 + 1500
        {4800, 0.1, -20.0, -20.0},
    };
    LevelMeter meter;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.nowMs);
        meter.Feed(s.linear < 0 ? BlockLevel{} : Level(s.linear), s.nowMs);
        const LevelView view = meter.View(s.nowMs);
        EXPECT_NEAR(view.peakDb, s.peakDb, 0.001);
        EXPECT_NEAR(view.holdDb, s.holdDb, 0.001);
        EXPECT_FALSE(view.clipLit);
    }
    meter.Reset();
    const LevelView reset = meter.View(4900);
    EXPECT_EQ(reset.peakDb, kSilenceDb);
    EXPECT_EQ(reset.holdDb, kSilenceDb);
}

TEST(LevelMeterArithmetic, ClipLightStaysLitForTwoSecondsAfterTheLastClip) {
    struct Step {
        int64_t nowMs;
        bool feedClip;  // a block that reached full scale arrives at nowMs
        bool lit;
    };
    const Step steps[] = {
        {0, false, false},  // a fresh meter on a clock at 0 is dark
        {1000, true, true}, {1500, false, true}, {2999, false, true}, {3000, false, false},  // 2 s after the clip
        {3500, true, true}, {4000, true, true},  {5999, false, true}, {6000, false, false}, {9000, false, false},
    };
    LevelMeter meter;
    for (const Step& s : steps) {
        meter.Feed(s.feedClip ? Level(1.0) : Level(0.1), s.nowMs);
        EXPECT_EQ(meter.View(s.nowMs).clipLit, s.lit) << s.nowMs;
    }
    // The light follows the clock even while no new blocks arrive.
    meter.Feed(Level(1.0), 10000);
    EXPECT_TRUE(meter.View(11999).clipLit);
    EXPECT_FALSE(meter.View(12000).clipLit);
    meter.Feed(Level(1.0), 13000);
    meter.Reset();
    EXPECT_FALSE(meter.View(13000).clipLit) << "a reset meter starts dark";
}

}  // namespace
}  // namespace sonavel
