// The punch-in splice on known signals: the gains of both crossfades (equal power, crossing at the joins),
// the untouched parts sample for sample, and the new voice running past the old take's end.
#include <gtest/gtest.h>

#include <cmath>

#include "mix/PunchSplice.h"

namespace sonavel {
namespace {

constexpr int64_t kFade = 662;  // 15 ms at 44.1 kHz

PcmBuffer Constant(int64_t frames, int16_t value) {
    PcmBuffer pcm;
    pcm.samples.assign(size_t(frames) * 2, value);
    return pcm;
}

// A take that is never the same two frames running: any misplaced frame shows.
PcmBuffer Ramp(int64_t frames) {
    PcmBuffer pcm;
    for (int64_t i = 0; i < frames; ++i) {
        pcm.samples.push_back(int16_t(i % 20000 - 10000));
        pcm.samples.push_back(int16_t(10000 - i % 20000));
    }
    return pcm;
}

// Per frame, the gain of what a constant contributes: the splice of a constant with silence, over the constant.
std::vector<double> Gains(const PcmBuffer& spliced, double constant) {
    std::vector<double> g;
    for (size_t i = 0; i < spliced.samples.size(); i += 2) g.push_back(spliced.samples[i] / constant);
    return g;
}

TEST(PunchSplice, CrossfadesAreEqualPowerAndCrossAtTheJoins) {
    const int64_t oldFrames = 44100 * 6;
    const int64_t start = 44100 * 1;        // where the pre-roll began
    const int64_t in = 44100 * 3;           // the punch-in point
    const int64_t freshFrames = 44100 * 4;  // the singer stops at 5 s
    const double level = 30000;
    PunchJoins joins;
    const PcmBuffer oldAlone =
        SplicePunchIn(Constant(oldFrames, 30000), Constant(freshFrames, 0), start, in, kFade, &joins);
    const PcmBuffer freshAlone = SplicePunchIn(Constant(oldFrames, 0), Constant(freshFrames, 30000), start, in, kFade);
    EXPECT_EQ(joins.inFrames, in);
    EXPECT_EQ(joins.outFrames, start + freshFrames - kFade / 2);
    ASSERT_EQ(oldAlone.frames(), oldFrames);
    const std::vector<double> gOld = Gains(oldAlone, level);
    const std::vector<double> gNew = Gains(freshAlone, level);
    for (int64_t centre : {joins.inFrames, joins.outFrames}) {
        SCOPED_TRACE(centre);
        for (int64_t f = centre - kFade / 2; f < centre + kFade / 2; ++f) {
            // Equal power, to the rounding of 16 bits.
            EXPECT_NEAR(gOld[size_t(f)] * gOld[size_t(f)] + gNew[size_t(f)] * gNew[size_t(f)], 1.0, 2.5e-4) << f;
        }
        // The gains cross between the two frames around the join: within a millisecond (44 frames) of it.
        int64_t cross = -1;
        for (int64_t f = centre - kFade / 2; f < centre + kFade / 2 && cross < 0; ++f) {
            if ((gNew[size_t(f)] >= gOld[size_t(f)]) == (centre == joins.inFrames)) cross = f;
        }
        EXPECT_LE(std::abs(cross - centre), 1);
        // Only the old take before the crossfade into the new voice, only the new voice between the crossfades.
        EXPECT_EQ(gOld[size_t(centre - kFade / 2 - 1)], centre == joins.inFrames ? 1.0 : 0.0);
        EXPECT_EQ(gNew[size_t(centre + kFade / 2)], centre == joins.inFrames ? 1.0 : 0.0);
    }
}

TEST(PunchSplice, UntouchedPartsAreTheOldTakeSampleForSample) {
    const PcmBuffer old = Ramp(44100 * 5);
    const PcmBuffer fresh = Constant(44100 * 2, 1234);
    const int64_t start = 44100, in = 44100 * 2;
    PunchJoins joins;
    const PcmBuffer spliced = SplicePunchIn(old, fresh, start, in, kFade, &joins);
    ASSERT_EQ(spliced.frames(), old.frames());
    const size_t inFrom = size_t(in - kFade / 2) * 2;
    const size_t outTo = size_t(start + fresh.frames()) * 2;
    EXPECT_TRUE(std::equal(old.samples.begin(), old.samples.begin() + long(inFrom), spliced.samples.begin()));
    EXPECT_TRUE(
        std::equal(old.samples.begin() + long(outTo), old.samples.end(), spliced.samples.begin() + long(outTo)));
    for (size_t i = size_t(in + kFade / 2) * 2; i < size_t(joins.outFrames - kFade / 2) * 2; ++i) {
        ASSERT_EQ(spliced.samples[i], 1234) << i;
    }
}

TEST(PunchSplice, NewVoicePastTheOldEndMakesTheEnd) {
    const PcmBuffer old = Ramp(44100 * 2);
    const PcmBuffer fresh = Constant(44100 * 3, 777);
    PunchJoins joins;
    const PcmBuffer spliced = SplicePunchIn(old, fresh, 44100, 44100 + 22050, kFade, &joins);
    EXPECT_EQ(spliced.frames(), 44100 * 4);
    EXPECT_EQ(joins.outFrames, -1);
    EXPECT_EQ(spliced.samples.back(), 777);
    // A punch-in at the very start has no pre-roll and no old take before it: the new voice from its first frame.
    const PcmBuffer fromStart = SplicePunchIn(old, fresh, 0, 0, kFade, &joins);
    EXPECT_EQ(fromStart.samples.front(), 777);
    EXPECT_EQ(joins.inFrames, 0);
    EXPECT_THROW(SplicePunchIn(old, fresh, 500, 100, kFade), std::invalid_argument);
}

}  // namespace
}  // namespace sonavel
