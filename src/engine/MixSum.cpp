// The mix's sum in its two forms; the editor's MixFromFile and every mix use these and no other.
#include "engine/MixSum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonavel {

namespace {

// Rounds before clamping, by default with halves to the even neighbour (2.5 gives 2). The clamp
// must precede the cast, as converting an out-of-range double is undefined.
int16_t Saturate(double value) { return int16_t(std::clamp(std::nearbyint(value), -32768.0, 32767.0)); }

int16_t Saturate(int32_t value) { return int16_t(std::clamp<int32_t>(value, -32768, 32767)); }

// Up to 10000% keeps the weighted sum of two 16-bit values within 32 bits.
bool IsWholePercent(double level) { return level >= 0 && level <= 10000 && level == std::floor(level); }

// Divides by 100 in integers with halves to even: 250 gives 2, 350 gives 4, -350 gives -4. The
// step's sign comes from weighted because the quotient loses it near zero: -60 has quotient 0 and
// must become -1.
int32_t RoundedPercent(int32_t weighted) {
    int32_t quotient = weighted / 100;
    const int32_t twiceRest = 2 * std::abs(weighted % 100);
    if (twiceRest > 100 || (twiceRest == 100 && (quotient & 1) != 0)) quotient += weighted < 0 ? -1 : 1;
    return quotient;
}

}  // namespace

// One fractional, negative or too large level is enough to send both through the double path.
LevelMix::LevelMix(double targetLevel, double sourceLevel) : target_(targetLevel / 100.0), gain_(sourceLevel / 100.0) {
    exact_ = IsWholePercent(targetLevel) && IsWholePercent(sourceLevel);
    targetPercent_ = exact_ ? int32_t(targetLevel) : 0;
    sourcePercent_ = exact_ ? int32_t(sourceLevel) : 0;
}

void LevelMix::Apply(int16_t* out, const int16_t* in, size_t count) const {
    if (!exact_) {
        for (size_t i = 0; i < count; ++i) out[i] = Saturate(out[i] * target_ + in[i] * gain_);
    } else if (targetPercent_ == 100 && sourcePercent_ == 100) {
        // Same result as the branch below, without the multiplication and division.
        for (size_t i = 0; i < count; ++i) out[i] = Saturate(int32_t(out[i]) + in[i]);
    } else {
        for (size_t i = 0; i < count; ++i) {
            out[i] = Saturate(RoundedPercent(out[i] * targetPercent_ + in[i] * sourcePercent_));
        }
    }
}

// Each part is added to the already saturated sum, so order matters: 30000, 10000, -10000 gives
// 32767, then 22767, not 30000.
void SumRounded(const MixPart* parts, size_t partCount, int64_t count, int channels, int16_t* out) {
    std::fill(out, out + count * channels, int16_t{0});
    for (size_t p = 0; p < partCount; ++p) {
        const MixPart& part = parts[p];
        const int64_t frames = std::min(count, part.frames);
        if (part.samples == nullptr || frames <= 0) continue;
        LevelMix(100.0, part.level).Apply(out, part.samples, size_t(frames * channels));
    }
}

void SumUnrounded(const MixPart* parts, size_t partCount, int64_t count, int channels, float* out) {
    std::fill(out, out + count * channels, 0.0f);
    for (size_t p = 0; p < partCount; ++p) {
        const MixPart& part = parts[p];
        const int64_t frames = std::min(count, part.frames);
        if (part.samples == nullptr || frames <= 0) continue;
        // Scales 16-bit samples so that -32768 at 100% becomes -1.0. Nothing is clamped here, so
        // overlapping loud parts can go beyond 1.0.
        const float gain = float(part.level) / 100.0f / 32768.0f;
        const int64_t values = frames * channels;
        for (int64_t i = 0; i < values; ++i) out[i] += float(part.samples[i]) * gain;
    }
}

}  // namespace sonavel
