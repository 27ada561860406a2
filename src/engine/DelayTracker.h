// Watches a duplex stream's round trip, callback after callback, for the steps that a sound server
// running dry (or dropping capture) leaves in it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace sonavel {

// When the server's playback runs dry, what the singer hears is late from then on by the gap;
// when its capture overflows, the voice is early. ALSA's pulse plugin does not always report
// these to the stream, but both move the round trip that the stream's clock reports at once,
// by the gap. The clock itself wanders by several ms over seconds (measured against a
// loopback), slowly: a step is a jump between the medians of two neighbouring tenths of a
// second, which the wander never makes and single odd values cannot fake.
//
// Audio thread: no allocation, no lock. Values are in device frames, -1 when the clock says
// nothing.
class DelayTracker {
public:
    static constexpr int kHalf = 16;  // callbacks in each of the two compared windows
    static constexpr int kWindow = 2 * kHalf;

    // deviceRate sets the smallest step counted; graceFrames: stream time during which the clock
    // is still finding its feet (a fresh stream's view moves by hundreds of ms).
    DelayTracker(int deviceRate, int64_t graceFrames) : stepBand_(deviceRate * 4 / 1000), graceFrames_(graceFrames) {}

    // A new stream: everything starts again but the count.
    void Reset() noexcept {
        count_ = 0;
        streamFrames_ = 0;
    }

    // One callback of frames frames whose round trip the clock gave as roundTrip.
    void Add(int64_t roundTrip, int64_t frames) noexcept {
        streamFrames_ += frames;
        if (roundTrip < 0 || streamFrames_ < graceFrames_) return;
        recent_[size_t(count_ % kWindow)] = roundTrip;
        ++count_;
        if (count_ < kWindow) return;
        const int64_t before = Median(kWindow - 1);
        const int64_t after = Median(kHalf - 1);
        if (std::abs(after - before) <= stepBand_) return;
        lastStep_ = after - before;
        ++steps_;
        count_ = 0;  // the same step is not counted again from its other side
    }

    // Steps counted so far (callers compare counts).
    int64_t Steps() const noexcept { return steps_; }
    // Size of the latest step in frames (positive: the music is heard later than before).
    int64_t LastStep() const noexcept { return lastStep_; }

private:
    // Median of the kHalf values aged oldestAge down to oldestAge - kHalf + 1 (age 0: the newest).
    int64_t Median(int oldestAge) const noexcept {
        std::array<int64_t, kHalf> copy{};
        for (int i = 0; i < kHalf; ++i) copy[size_t(i)] = recent_[size_t((count_ - 1 - (oldestAge - i)) % kWindow)];
        std::nth_element(copy.begin(), copy.begin() + kHalf / 2, copy.end());
        return copy[size_t(kHalf / 2)];
    }

    int64_t stepBand_;
    int64_t graceFrames_;
    std::array<int64_t, kWindow> recent_{};
    int64_t count_ = 0;
    int64_t streamFrames_ = 0;
    int64_t steps_ = 0;
    int64_t lastStep_ = 0;
};

}  // namespace sonavel
