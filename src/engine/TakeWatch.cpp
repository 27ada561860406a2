// The take watch: a second of played music looked for in the capture every two seconds.
#include "engine/TakeWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/RoundTripProbe.h"

namespace sonavel {

namespace {
// The first block right after the take's start was measured (its first half second), then one
// every two seconds.
constexpr int kFirstBlockMs = 500;
constexpr int kBlockMs = 2000;
constexpr int kWindowMs = 1000;
// As far as a step is looked for: a server that ran dry for longer has lost the take anyway.
constexpr int kReachMs = 120;
// Longest round trip (the probe's) plus the window, the reach and room for the writer's pace.
constexpr int kHistoryMs = 3000;
// Moves of up to a millisecond are the search's own precision, not a step.
constexpr int kStepMs = 1;
// The music found where the take's round trip says, a little above anything else there.
constexpr double kInPlaceOverRunnerUp = 1.2;
constexpr double kInPlaceOverFloor = 10.0;
// Below -70 dBFS nothing played that a microphone could hear.
constexpr double kSilentPower = 1e-7;
}  // namespace

TakeWatch::TakeWatch(int deviceRate)
    : rate_(deviceRate),
      firstBlockFrames_(int64_t(deviceRate) * kFirstBlockMs / 1000),
      blockFrames_(int64_t(deviceRate) * kBlockMs / 1000),
      windowFrames_(int64_t(deviceRate) * kWindowMs / 1000),
      reachFrames_(int64_t(deviceRate) * kReachMs / 1000),
      historyFrames_(int64_t(deviceRate) * kHistoryMs / 1000),
      played_(size_t(historyFrames_), 0.0f),
      captured_(size_t(historyFrames_), 0.0f) {}

void TakeWatch::AddPlayed(const float* mono, int64_t frames) {
    for (int64_t i = 0; i < frames; ++i) played_[size_t((playedCount_ + i) % historyFrames_)] = mono[i];
    playedCount_ += frames;
}

void TakeWatch::AddCaptured(const float* stereo, int64_t frames) {
    for (int64_t i = 0; i < frames; ++i) {
        captured_[size_t((capturedCount_ + i) % historyFrames_)] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    }
    capturedCount_ += frames;
}

void TakeWatch::CopyOut(const std::vector<float>& history, int64_t total, int64_t from, int64_t frames,
                        float* to) const {
    for (int64_t i = 0; i < frames; ++i) {
        const int64_t at = from + i;
        to[i] = at >= 0 && at < total && at >= total - historyFrames_ ? history[size_t(at % historyFrames_)] : 0.0f;
    }
}

void TakeWatch::Check(int64_t roundTrip) {
    for (;;) {
        const int64_t start = firstBlockFrames_ + nextBlock_ * blockFrames_;
        const int64_t to = roundTrip + moved_ + reachFrames_;
        if (playedCount_ < start + windowFrames_ || capturedCount_ < start + to + windowFrames_) return;
        ++nextBlock_;
        CheckAt(start, roundTrip);
    }
}

void TakeWatch::Finish(int64_t roundTrip) {
    // The take's last second that was captured whole, unless a block looked at it already.
    const int64_t to = roundTrip + moved_ + reachFrames_;
    const int64_t start = std::min(playedCount_, capturedCount_ - to) - windowFrames_;
    if (start < 0 || start <= lastChecked_ + windowFrames_ / 4) return;
    CheckAt(start, roundTrip);
}

void TakeWatch::CheckAt(int64_t start, int64_t roundTrip) {
    lastChecked_ = start;
    const int64_t expected = roundTrip + moved_;
    const int64_t from = std::max<int64_t>(0, expected - reachFrames_);
    const int64_t to = expected + reachFrames_;
    std::vector<float> reference(static_cast<size_t>(windowFrames_));
    CopyOut(played_, playedCount_, start, windowFrames_, reference.data());
    double power = 0;
    for (float v : reference) power += double(v) * v;
    if (power / double(windowFrames_) < kSilentPower) return;
    ++report_.checks;
    // The capture from where the earliest lag looked for would put the window.
    const int64_t captureFrames = to - from + windowFrames_;
    std::vector<float> capture(static_cast<size_t>(captureFrames));
    CopyOut(captured_, capturedCount_, start + from, captureFrames, capture.data());
    const DelayFound found =
        FindDelay(reference.data(), windowFrames_, capture.data(), captureFrames, 0, to - from, true, rate_);
    const int64_t step = from + found.roundTripFrames - expected;
    const bool inPlace = found.roundTripFrames >= 0 && std::abs(step) * 1000 <= int64_t(kStepMs) * rate_;
    // Finding the music where it was takes less than finding it moved: a song repeats itself
    // (beats, held notes), and a step claimed wrongly would put a good take in doubt.
    const bool confirmed =
        inPlace && found.peak >= kInPlaceOverRunnerUp * found.runnerUp && found.peak >= kInPlaceOverFloor * found.floor;
    if (!confirmed && !found.found) return;
    ++report_.heard;
    if (inPlace) return;
    ++report_.steps;
    if (std::abs(step) > std::abs(report_.largestStepFrames)) report_.largestStepFrames = step;
    if (report_.firstStepAtFrames < 0) report_.firstStepAtFrames = start;
    moved_ += step;
}

}  // namespace sonavel
