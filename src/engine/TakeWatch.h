// Listens, as a take is written, whether its music still comes back through the microphone where
// the take's start said: a sound server that ran dry or dropped capture moves it, often without
// telling the stream. Where the music shows where it moved, the take can be put back in line.
#pragma once

#include <cstdint>
#include <vector>

namespace sonavel {

// Fed on the recording's writer thread with what the stream played (mono) and what it captured
// (stereo), frame for frame from the take's first callback on. From half a second on, every two
// seconds, it looks for a second of what was played in what was captured, near the take's round
// trip (FindDelay, whitened). A step it finds is then placed: short stretches of the music since
// the last check that found it in place tell up to where it came back at the old round trip and
// from where at the new one. Keeps five seconds of each; allocates only in its constructor and
// while checking.
class TakeWatch {
public:
    explicit TakeWatch(int deviceRate);

    void AddPlayed(const float* mono, int64_t frames);
    void AddCaptured(const float* stereo, int64_t frames);
    // Runs the checks that are due, against roundTrip (frames, the take's shift) or what the
    // latest step moved it to.
    void Check(int64_t roundTrip);
    // The take ended: checks its last second captured whole too, unless a block covered it.
    void Finish(int64_t roundTrip);

    // A step placed in the take: from atFrames on (device frames of the music from the take's
    // start), the music is heard frames later (negative: earlier) than before it. In a take
    // whose earlier steps were mended, dropping frames at atFrames (repeating the -frames before
    // it) puts the rest back in line.
    struct Step {
        int64_t atFrames = 0;
        int64_t frames = 0;
    };

    struct Report {
        int64_t checks = 0;              // seconds of music looked for (silence is skipped)
        int64_t heard = 0;               // of those, found again
        int64_t steps = 0;               // found where the round trip had moved
        int64_t largestStepFrames = 0;   // signed: positive, the music is heard later than before
        int64_t firstStepAtFrames = -1;  // where in the take (device frames from its start)
        // The steps the music placed, in take order; a step it could not place is left out and
        // leaves the take as it was from there on.
        std::vector<Step> placed;
        // The take's last check heard its music where the take, mended, has it, and every step
        // before it was placed: whatever the stream went through, the take is in line up to there.
        bool inLineAtEnd = false;
    };
    const Report& Result() const { return report_; }

private:
    void CheckAt(int64_t start, int64_t roundTrip);
    int64_t Place(int64_t from, int64_t to, int64_t oldLag, int64_t newLag) const;
    void CopyOut(const std::vector<float>& history, int64_t total, int64_t from, int64_t frames, float* to) const;

    int rate_;
    int64_t firstBlockFrames_;
    int64_t blockFrames_;
    int64_t windowFrames_;
    int64_t reachFrames_;
    int64_t historyFrames_;
    std::vector<float> played_;
    std::vector<float> captured_;
    int64_t playedCount_ = 0;
    int64_t capturedCount_ = 0;
    int64_t nextBlock_ = 0;     // block k starts at firstBlockFrames_ + k * blockFrames_
    int64_t moved_ = 0;         // the steps found so far, added up
    int64_t lastChecked_ = -1;  // where the latest check's second started
    int64_t lastInPlace_ = 0;   // where the latest second heard in place started (the start was measured)
    bool unplaced_ = false;     // a step could not be placed: the lag is no longer known for every frame
    Report report_;
};

}  // namespace sonavel
