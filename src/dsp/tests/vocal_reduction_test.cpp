// Vocal reduction: the centre goes, the sides and the bass stay; songs it cannot help stay as they are.
#include <gtest/gtest.h>

#include <atomic>

#include "DspTestSignals.h"
#include "dsp/VocalReduction.h"

namespace sonavel::dsp {
namespace {

using namespace testing;

constexpr double kVoiceHz = 330.0;   // the centred "voice", with two overtones
constexpr double kLeftHz = 523.0;    // an instrument panned hard left, with one overtone
constexpr double kRightHz = 1480.0;  // one panned hard right
constexpr double kBassHz = 82.0;     // a centred bass
constexpr int64_t kFrames = 2 * kRate;

struct Parts {
    bool voice = true, left = true, right = true, bass = true;
};

PcmBuffer Song(Parts parts) {
    return Generate(kFrames, 2, [parts](int64_t f, int c) {
        double v = 0;
        if (parts.voice) v += 0.25 * Sine(kVoiceHz, f) + 0.1 * Sine(2 * kVoiceHz, f) + 0.05 * Sine(3 * kVoiceHz, f);
        if (parts.bass) v += 0.2 * Sine(kBassHz, f);
        if (parts.left && c == 0) v += 0.2 * Sine(kLeftHz, f) + 0.08 * Sine(2 * kLeftHz, f);
        if (parts.right && c == 1) v += 0.15 * Sine(kRightHz, f);
        return v;
    });
}

// Levels measured away from the edges, where every transform frame is whole.
double Level(const PcmBuffer& pcm, int channel, double hz) {
    return ToneAmplitude(pcm, channel, hz, FramesOfMs(300), kFrames - FramesOfMs(300));
}

TEST(VocalReductionTest, TheCentreDropsWhileSidesAndBassStay) {
    const PcmBuffer song = Song({});
    const VocalResult result = ReduceVocals(song);

    ASSERT_EQ(result.outcome, VocalOutcome::kReduced);
    ASSERT_EQ(result.pcm.frames(), song.frames());
    ASSERT_EQ(result.pcm.channels, 2);
    for (int ch = 0; ch < 2; ++ch) {
        for (double hz : {kVoiceHz, 2 * kVoiceHz, 3 * kVoiceHz}) {
            EXPECT_LE(Db(Level(result.pcm, ch, hz) / Level(song, ch, hz)), -20.0)
                << "voice at " << hz << " Hz, ch " << ch;
        }
        EXPECT_NEAR(Db(Level(result.pcm, ch, kBassHz) / Level(song, ch, kBassHz)), 0.0, 1.0) << "bass, ch " << ch;
    }
    for (double hz : {kLeftHz, 2 * kLeftHz}) {
        EXPECT_NEAR(Db(Level(result.pcm, 0, hz) / Level(song, 0, hz)), 0.0, 1.0) << "left instrument at " << hz;
        // A side instrument is not spread into the other channel either.
        EXPECT_LT(Level(result.pcm, 1, hz), 0.01 * Level(song, 0, hz)) << hz;
    }
    EXPECT_NEAR(Db(Level(result.pcm, 1, kRightHz) / Level(song, 1, kRightHz)), 0.0, 1.0);
}

TEST(VocalReductionTest, PlainLeftMinusRightWouldFailWhereThisPasses) {
    // The fixture is a fair one: left minus right removes the voice too, but the bass with it.
    const PcmBuffer song = Song({});
    PcmBuffer difference = song;
    for (size_t i = 0; i + 1 < song.samples.size(); i += 2) {
        difference.samples[i] = difference.samples[i + 1] = int16_t((song.samples[i] - song.samples[i + 1]) / 2);
    }
    EXPECT_LT(Db(Level(difference, 0, kBassHz) / Level(song, 0, kBassHz)), -20.0);
    const VocalResult result = ReduceVocals(song);
    EXPECT_GT(Db(Level(result.pcm, 0, kBassHz) / Level(song, 0, kBassHz)), -1.0);
}

TEST(VocalReductionTest, SongsWithoutACentreToTakeOutStayAsTheyAre) {
    const struct {
        const char* name = nullptr;
        PcmBuffer song;
        VocalOutcome outcome = VocalOutcome::kReduced;
    } cases[] = {
        {"mono", Generate(kRate, 1, [](int64_t f, int) { return 0.3 * Sine(kVoiceHz, f); }), VocalOutcome::kMono},
        {"same on both channels", Generate(kRate, 2, [](int64_t f, int) { return 0.3 * Sine(kVoiceHz, f); }),
         VocalOutcome::kMono},
        {"only panned instruments", Song(Parts{false, true, true, false}), VocalOutcome::kNothingCentred},
        {"only a centred bass", Song(Parts{false, true, true, true}), VocalOutcome::kNothingCentred},
        {"silence", Generate(kRate, 2, [](int64_t, int) { return 0.0; }), VocalOutcome::kNothingCentred},
    };
    for (const auto& c : cases) {
        const VocalResult result = ReduceVocals(c.song);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.pcm.samples, c.song.samples) << c.name;
        EXPECT_EQ(result.pcm.channels, c.song.channels) << c.name;
        EXPECT_FALSE(VocalNotice(result.outcome).empty()) << c.name;
        EXPECT_EQ(VocalNotice(result.outcome).find('\n'), std::string::npos) << c.name;
    }
    EXPECT_TRUE(VocalNotice(VocalOutcome::kReduced).empty());
}

TEST(VocalReductionTest, CancelStopsTheRender) {
    std::atomic<bool> cancel{true};
    RenderControl control;
    control.cancel = &cancel;
    EXPECT_THROW(ReduceVocals(Song({}), control), RenderCancelled);
}

}  // namespace
}  // namespace sonavel::dsp
