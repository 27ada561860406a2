// The take watch on a stream fed by hand: music heard back at a round trip that steps once (or
// back and forth) mid-take, and where the watch places the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/TakeWatch.h"

namespace sonavel {
namespace {

constexpr int kRate = 44100;
constexpr int64_t kRoundTrip = 3000;
constexpr int64_t kBuffer = 256;  // what a stream that slips by a buffer moves

int64_t Ms(double ms) { return int64_t(std::llround(ms * kRate / 1000)); }

// A song's bed: hiss through a gentle low-pass, silent from restFrom to restTo.
std::vector<float> Song(int64_t frames, int64_t restFrom = -1, int64_t restTo = -1) {
    std::vector<float> song(static_cast<size_t>(frames));
    uint32_t seed = 7;
    float bed = 0;
    for (int64_t f = 0; f < frames; ++f) {
        seed = seed * 1664525u + 1013904223u;
        bed = 0.7f * bed + 0.3f * (float(seed >> 8) / float(1u << 24) * 2 - 1);
        song[size_t(f)] = f >= restFrom && f < restTo ? 0.0f : 0.5f * bed;
    }
    return song;
}

// Feeds the watch as the writer does, in blocks of a callback: what was played, and what came back
// at the round trip plus lagAt(frame captured).
TakeWatch::Report Watch(const std::vector<float>& song, const std::function<int64_t(int64_t)>& lagAt) {
    TakeWatch watch(kRate);
    const auto total = int64_t(song.size());
    std::vector<float> captured(size_t(2 * kBuffer));
    for (int64_t at = 0; at + kBuffer <= total; at += kBuffer) {
        watch.AddPlayed(song.data() + at, kBuffer);
        for (int64_t i = 0; i < kBuffer; ++i) {
            const int64_t from = at + i - kRoundTrip - lagAt(at + i);
            const float heard = from >= 0 && from < total ? 0.5f * song[size_t(from)] : 0.0f;
            captured[size_t(2 * i)] = captured[size_t(2 * i + 1)] = heard;
        }
        watch.AddCaptured(captured.data(), kBuffer);
        watch.Check(kRoundTrip);
    }
    watch.Finish(kRoundTrip);
    return watch.Result();
}

TEST(TakeWatch, PlacesAStepOfTheStreamWhereTheMusicShowsIt) {
    struct Case {
        const char* name = nullptr;
        int64_t restFrom = -1, restTo = -1;  // the music rests there (frames; -1: it never does)
        int64_t stepAt = 0;                  // the music heard from then on (frames of the music) ...
        int64_t step = 0;                    // ... this much later
        int64_t placedFrom = 0, placedTo = 0;
        int64_t drift = 0;  // the music comes back this much short of the step, then settles over 1 s
    };
    const Case cases[] = {
        {"a buffer heard late", -1, -1, Ms(1700), kBuffer, Ms(1700) - kBuffer, Ms(1700) + kBuffer},
        {"a buffer heard early", -1, -1, Ms(1300), -kBuffer, Ms(1300) - kBuffer, Ms(1300) + kBuffer},
        {"a few milliseconds late", -1, -1, Ms(2900), Ms(3), Ms(2900) - kBuffer, Ms(2900) + kBuffer},
        // Nothing tells where it moved within the rest; anywhere there, no note is out of line.
        {"during a rest", Ms(1000), Ms(2200), Ms(1600), kBuffer, Ms(1000), Ms(2200)},
        // As a stalled server brings it back: a buffer of its own rate short, settling on one of ours.
        {"short of a buffer, settling", -1, -1, Ms(1400), kBuffer, Ms(1400) - kBuffer, Ms(1400) + kBuffer, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TakeWatch::Report report = Watch(Song(Ms(4200), c.restFrom, c.restTo), [&](int64_t captured) {
            const int64_t music = captured - kRoundTrip;
            if (music < c.stepAt) return int64_t{0};
            return c.step - std::max<int64_t>(0, c.drift - c.drift * (music - c.stepAt) / Ms(1000));
        });
        EXPECT_EQ(report.steps, 1);
        EXPECT_EQ(report.largestStepFrames, c.step);
        ASSERT_EQ(report.placed.size(), 1u);
        EXPECT_EQ(report.placed[0].frames, c.step);
        EXPECT_GE(report.placed[0].atFrames, c.placedFrom);
        EXPECT_LE(report.placed[0].atFrames, c.placedTo);
    }
}

TEST(TakeWatch, LeavesAStepThatTheMusicCannotPlaceAndEveryOneAfterIt) {
    // Late, back in line, late again between two checks: no single place explains it. The next
    // step, which alone would be plain to place, is not placed either: the take's lag before it
    // is unknown.
    const TakeWatch::Report report = Watch(Song(Ms(6200)), [](int64_t captured) -> int64_t {
        const int64_t music = captured - kRoundTrip;
        if (music >= Ms(5100)) return 0;
        if (music >= Ms(2300)) return kBuffer;
        if (music >= Ms(2000)) return 0;
        return music >= Ms(1600) ? kBuffer : 0;
    });
    EXPECT_EQ(report.steps, 2);
    EXPECT_TRUE(report.placed.empty());
}

}  // namespace
}  // namespace sonavel
