// Watches a duplex stream's round trip, callback after callback, for the steps that a sound server
// running dry (or dropping capture) leaves in it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace sonavel {

// When the server's playback runs dry, what the singer hears is late from then on by the gap;
// when its capture overflows, the voice is early. Only the first kind is always reported to the
// stream (ALSA's pulse plugin hides the server's own underruns), but both move the round trip
// that the stream's clock reports, which otherwise holds within a millisecond or two. A step
// that lasts is counted; single odd values are not.
//
// Audio thread: no allocation, no lock. Values are in device frames, -1 when the clock says
// nothing.
class DelayTracker {
public:
    static constexpr int kSettleValues = 32;  // ~0.19 s of 256-frame callbacks
    static constexpr int kStepValues = 16;

    // deviceRate sets the tolerances; graceFrames: stream time during which the clock is
    // still finding its feet (a fresh stream's view jumps while its buffers fill).
    DelayTracker(int deviceRate, int64_t graceFrames)
        : settleBand_(deviceRate * 3 / 1000), stepBand_(deviceRate * 4 / 1000), graceFrames_(graceFrames) {}

    // A new stream: everything starts again.
    void Reset() noexcept {
        count_ = 0;
        settled_ = false;
        outside_ = 0;
        streamFrames_ = 0;
    }

    // One callback of frames frames whose round trip the clock gave as roundTrip.
    void Add(int64_t roundTrip, int64_t frames) noexcept {
        streamFrames_ += frames;
        if (roundTrip < 0 || streamFrames_ < graceFrames_) return;
        recent_[size_t(count_ % kSettleValues)] = roundTrip;
        ++count_;
        if (!settled_) {
            if (count_ < kSettleValues) return;
            const auto [low, high] = std::minmax_element(recent_.begin(), recent_.end());
            if (*high - *low > settleBand_) return;
            reference_ = Median(kSettleValues);
            settled_ = true;
            outside_ = 0;
            return;
        }
        outside_ = std::abs(roundTrip - reference_) > stepBand_ ? outside_ + 1 : 0;
        if (outside_ < kStepValues) return;
        const int64_t now = Median(kStepValues);
        lastStep_ = now - reference_;
        reference_ = now;
        outside_ = 0;
        ++steps_;
    }

    // Steps counted so far (never reset: callers compare counts).
    int64_t Steps() const noexcept { return steps_; }
    // Size of the latest step in frames (positive: the music is heard later than before).
    int64_t LastStep() const noexcept { return lastStep_; }
    bool Settled() const noexcept { return settled_; }

private:
    // Median of the newest n values (n <= kSettleValues), on a copy.
    int64_t Median(int n) const noexcept {
        std::array<int64_t, kSettleValues> copy{};
        for (int i = 0; i < n; ++i) copy[size_t(i)] = recent_[size_t((count_ - 1 - i) % kSettleValues)];
        std::nth_element(copy.begin(), copy.begin() + n / 2, copy.begin() + n);
        return copy[size_t(n / 2)];
    }

    int64_t settleBand_;
    int64_t stepBand_;
    int64_t graceFrames_;
    std::array<int64_t, kSettleValues> recent_{};
    int64_t count_ = 0;
    bool settled_ = false;
    int64_t reference_ = 0;
    int outside_ = 0;
    int64_t streamFrames_ = 0;
    int64_t steps_ = 0;
    int64_t lastStep_ = 0;
};

}  // namespace sonavel
