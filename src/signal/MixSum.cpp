// The mix's sum in its two forms; the editor's MixFromFile and every mix use these and no other.
#include "signal/MixSum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sonavel {

namespace {

int16_t Saturate(double value) { return int16_t(std::clamp(std::nearbyint(value), -32768.0, 32767.0)); }

int16_t Saturate(int32_t value) { return int16_t(std::clamp<int32_t>(value, -32768, 32767)); }

// The two loops every mix runs over all its samples, in groups of a constant count that the compiler
// vectorises at -O2; the present audio and the source never overlap (restrict says so, as only a
// parameter can).
constexpr size_t kGroup = 64;

void AddSaturated(int16_t* __restrict to, const int16_t* __restrict from, size_t count) {
    size_t i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        for (size_t k = 0; k < kGroup; ++k) {
            to[i + k] = int16_t(std::clamp(int32_t(to[i + k]) + int32_t(from[i + k]), -32768, 32767));
        }
    }
    for (; i < count; ++i) to[i] = Saturate(int32_t(to[i]) + from[i]);
}

void Scaled(float* __restrict to, const int16_t* __restrict from, float gain, size_t count) {
    size_t i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        for (size_t k = 0; k < kGroup; ++k) to[i + k] = float(from[i + k]) * gain;
    }
    for (; i < count; ++i) to[i] = float(from[i]) * gain;
}

void AddScaled(float* __restrict to, const int16_t* __restrict from, float gain, size_t count) {
    size_t i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        for (size_t k = 0; k < kGroup; ++k) to[i + k] += float(from[i + k]) * gain;
    }
    for (; i < count; ++i) to[i] += float(from[i]) * gain;
}

// Up to 10000% keeps the weighted sum of two 16-bit values within 32 bits.
bool IsWholePercent(double level) { return level >= 0 && level <= 10000 && level == std::floor(level); }

int32_t RoundedPercent(int32_t weighted) {
    int32_t quotient = weighted / 100;
    const int32_t twiceRest = 2 * std::abs(weighted % 100);
    if (twiceRest > 100 || (twiceRest == 100 && (quotient & 1) != 0)) quotient += weighted < 0 ? -1 : 1;
    return quotient;
}

}  // namespace

LevelMix::LevelMix(double targetLevel, double sourceLevel) : target_(targetLevel / 100.0), gain_(sourceLevel / 100.0) {
    exact_ = IsWholePercent(targetLevel) && IsWholePercent(sourceLevel);
    targetPercent_ = exact_ ? int32_t(targetLevel) : 0;
    sourcePercent_ = exact_ ? int32_t(sourceLevel) : 0;
}

void LevelMix::Apply(int16_t* out, const int16_t* in, size_t count) const {
    if (!exact_) {
        for (size_t i = 0; i < count; ++i) out[i] = Saturate(out[i] * target_ + in[i] * gain_);
    } else if (targetPercent_ == 100 && sourcePercent_ == 100) {
        AddSaturated(out, in, count);
    } else {
        for (size_t i = 0; i < count; ++i) {
            out[i] = Saturate(RoundedPercent(out[i] * targetPercent_ + in[i] * sourcePercent_));
        }
    }
}

void SumRounded(const MixPart* parts, size_t partCount, int64_t count, int channels, int16_t* out) {
    // Silence under the first part that covers the whole stretch at full level is that part itself.
    bool laid = false;
    for (size_t p = 0; p < partCount; ++p) {
        const MixPart& part = parts[p];
        const int64_t frames = std::min(count, part.frames);
        if (part.samples == nullptr || frames <= 0) continue;
        if (!laid && frames == count && part.level == 100) {
            std::copy_n(part.samples, count * channels, out);
        } else {
            if (!laid) std::fill(out, out + count * channels, int16_t{0});
            LevelMix(100.0, part.level).Apply(out, part.samples, size_t(frames * channels));
        }
        laid = true;
    }
    if (!laid) std::fill(out, out + count * channels, int16_t{0});
}

void SumUnrounded(const MixPart* parts, size_t partCount, int64_t count, int channels, float* out) {
    // The first part that covers the whole stretch is laid on silence by scaling it alone.
    bool laid = false;
    for (size_t p = 0; p < partCount; ++p) {
        const MixPart& part = parts[p];
        const int64_t frames = std::min(count, part.frames);
        if (part.samples == nullptr || frames <= 0) continue;
        const float gain = float(part.level) / 100.0f / 32768.0f;
        if (!laid && frames == count) {
            Scaled(out, part.samples, gain, size_t(count * channels));
        } else {
            if (!laid) std::fill(out, out + count * channels, 0.0f);
            AddScaled(out, part.samples, gain, size_t(frames * channels));
        }
        laid = true;
    }
    if (!laid) std::fill(out, out + count * channels, 0.0f);
}

}  // namespace sonavel
