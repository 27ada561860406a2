// The mix's sum in both forms against the sum written out sample by sample: parts that cover the stretch or end
// inside it, at full or other levels, missing parts, loud enough to saturate, and lengths off the vectorised groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "signal/MixSum.h"

namespace sonavel {
namespace {

constexpr int kChannels = 2;

struct PartShape {
    int64_t frames;  // -1: no samples at all
    int32_t level;
};

TEST(MixSum, BothFormsAreEachPartLaidOnWhatCameBeforeSampleBySample) {
    const struct {
        const char* name;
        int64_t count;
        std::vector<PartShape> parts;
    } cases[] = {
        {"voice and clip at full level", 1000, {{1000, 100}, {1000, 100}}},
        {"a voice at 80% under a clip at 100%", 777, {{777, 80}, {777, 100}}},
        {"the voice ends inside the stretch", 300, {{129, 100}, {300, 100}}},
        {"the clip ends inside the stretch", 300, {{300, 100}, {65, 45}}},
        {"no voice, the clip alone", 200, {{-1, 100}, {200, 100}}},
        {"no part at all", 70, {{-1, 100}, {0, 100}}},
        {"levels over 100% that saturate", 513, {{513, 250}, {513, 180}}},
        {"fewer samples than a vectorised group", 13, {{13, 100}, {13, 100}}},
    };
    std::mt19937 random(3);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<int16_t>> samples;
        std::vector<MixPart> parts;
        for (const PartShape& shape : c.parts) {
            samples.emplace_back(size_t(std::max<int64_t>(shape.frames, 0) * kChannels));
            for (int16_t& s : samples.back()) s = int16_t(sample(random));
        }
        for (size_t p = 0; p < c.parts.size(); ++p) {
            parts.push_back({c.parts[p].frames < 0 ? nullptr : samples[p].data(),
                             std::max<int64_t>(c.parts[p].frames, 0), c.parts[p].level});
        }
        // Sample by sample: silence, then each part laid on it at its level.
        std::vector<int16_t> rounded(size_t(c.count * kChannels), 0);
        std::vector<float> unrounded(size_t(c.count * kChannels), 0.0f);
        for (const MixPart& part : parts) {
            if (part.samples == nullptr) continue;
            const size_t n = size_t(std::min(c.count, part.frames) * kChannels);
            const float gain = float(part.level) / 100.0f / 32768.0f;
            for (size_t i = 0; i < n; ++i) {
                LevelMix(100.0, part.level).Apply(&rounded[i], &part.samples[i], 1);
                unrounded[i] += float(part.samples[i]) * gain;
            }
        }
        // Filled with what must be overwritten.
        std::vector<int16_t> sumRounded(rounded.size(), 12345);
        std::vector<float> sumUnrounded(unrounded.size(), 9.0f);
        SumRounded(parts.data(), parts.size(), c.count, kChannels, sumRounded.data());
        SumUnrounded(parts.data(), parts.size(), c.count, kChannels, sumUnrounded.data());
        EXPECT_EQ(sumRounded, rounded);
        ASSERT_EQ(sumUnrounded.size(), unrounded.size());
        for (size_t i = 0; i < unrounded.size(); ++i) {
            // Bit for bit, the sign of a zero included.
            ASSERT_EQ(std::signbit(sumUnrounded[i]), std::signbit(unrounded[i])) << i;
            ASSERT_EQ(sumUnrounded[i], unrounded[i]) << i;
        }
    }
}

}  // namespace
}  // namespace sonavel
