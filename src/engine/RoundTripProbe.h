// The round trip of a duplex stream, measured: a very quiet noise burst played just before a take
// starts, and the take's first half second of music, each found again in the capture by the
// delay search.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "signal/DelaySearch.h"

namespace sonavel {

// The sound server's clock says when a callback's output will be heard and when its input was
// captured, but through ALSA's pulse plugin that view is off by 7 to 35 ms for the first second
// of a stream (hundreds of ms on a fresh server), and it moves in steps of the server's
// fragments. What the microphone hears of the speaker is the measurement that counts: where it
// hears the burst, the round trip is known to a frame. A fresh stream may still step by a few ms
// as the take starts, so what it hears of the take's first half second of music, where there is
// music, has the last word. Where it hears neither (headphones), the clock is all there is and
// the take says so.
//
// Timeline, in frames since the take's hold began (the take and the music start at HoldFrames):
// the burst plays from LeadFrames for BurstFrames; what the stream plays from LeadFrames on is
// kept as the reference (the burst up to HoldFrames, then the music for CheckFrames); what it
// captures from LeadFrames on, for as long again plus the longest round trip looked for, is
// searched for them.
class RoundTripProbe {
public:
    // GUI thread: allocates everything the audio thread will touch.
    explicit RoundTripProbe(int deviceRate);
    ~RoundTripProbe();
    RoundTripProbe(const RoundTripProbe&) = delete;
    RoundTripProbe& operator=(const RoundTripProbe&) = delete;

    int64_t HoldFrames() const { return holdFrames_; }
    int64_t LeadFrames() const { return leadFrames_; }
    int64_t BurstFrames() const { return burstFrames_; }
    int64_t MaxRoundTripFrames() const { return maxLagFrames_; }
    // Frames after the hold began when the measurement is complete.
    int64_t EndFrames() const { return leadFrames_ + referenceFrames_ + maxLagFrames_; }

    // Audio thread, once per callback from the hold's start on: adds the burst to output (already
    // final, interleaved stereo) and keeps what was played and captured. sinceHold: frames since
    // the hold began at this callback's first frame. input may be nullptr (nothing captured).
    void Run(int64_t sinceHold, const float* input, float* output, int64_t frames) noexcept;
    // Any thread: every frame of the measurement has been seen.
    bool Complete() const { return complete_.load(std::memory_order_acquire); }
    // Any thread: the round trips up to this many frames can be searched for the burst, or for
    // the music, with what was captured so far (negative: none yet). The burst at a round trip
    // R can be found as soon as the take's first sample (R frames after the hold) is captured.
    int64_t BurstSearchable() const { return Searchable(HoldFrames() - leadFrames_); }
    int64_t MusicSearchable() const { return Searchable(referenceFrames_); }

    using Result = DelayFound;
    // Any thread but the audio thread: searches the round trips captured so far (all of them
    // once Complete) for the burst. A burst found is final: nothing comes back before the direct
    // path. Blocks for a millisecond or so (three FFTs).
    Result FindBurst() const;
    // Likewise for the take's first CheckFrames of music, among round trips from fromFrames to
    // toFrames. Music has a spectrum of its own (a held note correlates with itself every
    // period): the correlation is whitened first. Not found when nothing played or nothing came
    // back.
    Result FindMusic(int64_t fromFrames, int64_t toFrames) const;

private:
    int64_t Searchable(int64_t windowEnd) const {
        return std::min(capturedFrames_.load(std::memory_order_acquire) - windowEnd, maxLagFrames_);
    }
    // Correlates the reference from refStart for refFrames with the capture from refStart on, at
    // round trips fromLag..toLag (clamped to what was captured).
    Result Correlate(int64_t refStart, int64_t refFrames, int64_t fromLag, int64_t toLag, bool whiten) const;

    int deviceRate_;
    int64_t holdFrames_;
    int64_t leadFrames_;
    int64_t burstFrames_;
    int64_t checkFrames_;
    int64_t referenceFrames_;  // from LeadFrames: the rest of the hold, then the check
    int64_t maxLagFrames_;
    std::unique_ptr<float[]> burst_;
    std::unique_ptr<float[]> reference_;  // mono output from LeadFrames
    std::unique_ptr<float[]> capture_;    // mono input from LeadFrames
    std::atomic<int64_t> capturedFrames_{0};
    std::atomic<bool> complete_{false};
};

}  // namespace sonavel
