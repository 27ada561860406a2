// The delay search on known signals: a reference found again at the lag it was put at, plain and whitened, under
// noise; nothing found where it is not (outside the lags searched, only noise, a silent reference, too short a
// capture).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "signal/DelaySearch.h"

namespace sonavel {
namespace {

constexpr int kSearchRate = 48000;
constexpr int64_t kRefFrames = kSearchRate / 4;
constexpr int64_t kMaxLag = kSearchRate / 10;

enum class Kind { kNoise, kNotes, kSilence };

// kRefFrames of the reference: binary noise (a burst), notes of 40 ms with two overtones each (music: every note
// matches itself every period), or silence.
std::vector<float> Reference(Kind kind) {
    std::vector<float> ref(size_t(kRefFrames), 0.0f);
    std::minstd_rand random(7u);
    constexpr double kTwoPi = 2 * 3.14159265358979;
    constexpr int64_t kNoteFrames = kSearchRate / 25;
    double hz = 0, phase = 0;
    for (int64_t i = 0; i < kRefFrames; ++i) {
        if (kind == Kind::kNoise) ref[size_t(i)] = (random() & 1u) != 0 ? 0.01f : -0.01f;
        if (kind != Kind::kNotes) continue;
        if (i % kNoteFrames == 0) hz = 220.0 * std::pow(2.0, double(random() % 24) / 12.0);
        phase += kTwoPi * hz / kSearchRate;
        ref[size_t(i)] = float(0.2 * std::sin(phase) + 0.1 * std::sin(2 * phase) + 0.05 * std::sin(3 * phase));
    }
    return ref;
}

// The reference at gain, lagFrames late (< 0: it never comes back), over noise at noiseLevel.
std::vector<float> Capture(const std::vector<float>& ref, int64_t lagFrames, float gain, float noiseLevel) {
    std::vector<float> capture(size_t(kRefFrames + kMaxLag), 0.0f);
    std::mt19937 random(11u);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (float& value : capture) value = noiseLevel * noise(random);
    if (lagFrames >= 0) {
        for (int64_t i = 0; i < kRefFrames; ++i) capture[size_t(lagFrames + i)] += gain * ref[size_t(i)];
    }
    return capture;
}

TEST(DelaySearch, FindsTheReferenceWhereItCameBackAndNothingWhereItDidNot) {
    struct Case {
        const char* name;
        Kind kind;
        bool whiten;
        int64_t lag;             // where the reference comes back (-1: never)
        float noiseLevel;        // of the capture's own noise
        int64_t fromLag, toLag;  // the lags searched
        bool found;
    };
    const Case cases[] = {
        {"a burst at once", Kind::kNoise, false, 0, 0.0f, 0, kMaxLag, true},
        {"a burst a few ms late", Kind::kNoise, false, 137, 0.0f, 0, kMaxLag, true},
        {"a burst at the last lag", Kind::kNoise, false, kMaxLag, 0.0f, 0, kMaxLag, true},
        {"a burst under noise", Kind::kNoise, false, 3001, 0.002f, 0, kMaxLag, true},
        {"music, whitened", Kind::kNotes, true, 2500, 0.0f, 0, kMaxLag, true},
        {"music under noise, whitened", Kind::kNotes, true, 777, 0.01f, 0, kMaxLag, true},
        {"a burst among the later lags searched", Kind::kNoise, false, 3001, 0.002f, 1000, kMaxLag, true},
        {"music among the earlier lags searched", Kind::kNotes, true, 777, 0.01f, 0, 1000, true},
        {"a burst before the lags searched", Kind::kNoise, false, 137, 0.002f, 1000, kMaxLag, false},
        {"a burst after the lags searched", Kind::kNoise, false, 3001, 0.002f, 0, 1000, false},
        {"nothing comes back", Kind::kNoise, false, -1, 0.002f, 0, kMaxLag, false},
        {"nothing comes back, whitened", Kind::kNotes, true, -1, 0.01f, 0, kMaxLag, false},
        {"nothing played", Kind::kSilence, false, 100, 0.002f, 0, kMaxLag, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> ref = Reference(c.kind);
        const std::vector<float> capture = Capture(ref, c.lag, 0.25f, c.noiseLevel);
        const DelayFound found = FindDelay(ref.data(), kRefFrames, capture.data(), int64_t(capture.size()), c.fromLag,
                                           c.toLag, c.whiten, kSearchRate);
        EXPECT_EQ(found.found, c.found) << found.peak << " " << found.runnerUp << " " << found.floor;
        if (c.found) {
            EXPECT_EQ(found.roundTripFrames, c.lag);
            EXPECT_GE(found.peak, 2 * found.runnerUp);
            EXPECT_GE(found.peak, 10 * found.floor);
        }
        if (c.found && !c.whiten && c.noiseLevel == 0) {
            EXPECT_NEAR(found.peak, 1.0, 1e-3) << "the plain correlation is normalised";
        }
    }
}

TEST(DelaySearch, ACaptureShorterThanTheReferenceHoldsNoLag) {
    const std::vector<float> ref = Reference(Kind::kNoise);
    const std::vector<float> capture = Capture(ref, 0, 1.0f, 0.0f);
    const DelayFound found =
        FindDelay(ref.data(), kRefFrames, capture.data(), kRefFrames - 1, 0, kMaxLag, false, kSearchRate);
    EXPECT_FALSE(found.found);
    EXPECT_EQ(found.roundTripFrames, -1);
}

}  // namespace
}  // namespace sonavel
