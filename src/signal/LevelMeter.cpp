// Level meter arithmetic; BlockLevel::Measure also runs on the audio thread (no allocation).
#include "signal/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace sonavel {

BlockLevel BlockLevel::Measure(const float* interleavedStereo, int64_t frames) noexcept {
    BlockLevel level;
    float peak = 0;
    double sums[2] = {0, 0};
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) {
            const float v = interleavedStereo[2 * f + c];
            const float magnitude = std::fabs(v);
            peak = std::max(peak, magnitude);
            sums[c] += double(v) * double(v);
        }
    }
    level.peak = peak;
    level.sumSquares[0] = sums[0];
    level.sumSquares[1] = sums[1];
    level.frames = frames;
    level.clipped = peak >= kClipLevel;
    return level;
}

void BlockLevel::Merge(const BlockLevel& other) noexcept {
    peak = std::max(peak, other.peak);
    sumSquares[0] += other.sumSquares[0];
    sumSquares[1] += other.sumSquares[1];
    frames += other.frames;
    clipped = clipped || other.clipped;
    epoch = other.epoch;
}

double BlockLevel::Rms() const noexcept {
    if (frames <= 0) return 0;
    return std::sqrt(std::max(sumSquares[0], sumSquares[1]) / double(frames));
}

double ToDbfs(double linear) noexcept {
    // NaN from a broken stream reads as silence rather than poisoning the bars.
    if (!(linear > 0)) return kSilenceDb;
    return std::max(kSilenceDb, 20.0 * std::log10(linear));
}

void LevelMeter::Feed(const BlockLevel& level, int64_t nowMs) {
    if (level.clipped) {
        clipSeen_ = true;
        clipAtMs_ = nowMs;
    }
    if (level.frames <= 0) return;
    peakDb_ = ToDbfs(level.peak);
    rmsDb_ = ToDbfs(level.Rms());
    // The hold keeps the highest peak for kHoldMs, then drops to the peak of the moment.
    if (peakDb_ >= holdDb_ || nowMs - holdSinceMs_ >= kHoldMs) {
        holdDb_ = peakDb_;
        holdSinceMs_ = nowMs;
    }
}

LevelView LevelMeter::View(int64_t nowMs) const {
    LevelView view;
    view.peakDb = peakDb_;
    view.rmsDb = rmsDb_;
    view.holdDb = std::max(holdDb_, peakDb_);
    view.clipLit = clipSeen_ && nowMs - clipAtMs_ < kClipLightMs;
    return view;
}

double LevelMeter::BarFraction(double db, double rangeDb) noexcept {
    if (!(rangeDb > 0)) return 0;
    return std::clamp((db + rangeDb) / rangeDb, 0.0, 1.0);
}

}  // namespace sonavel
