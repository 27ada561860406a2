// The take watch: a second of played music looked for in the capture every two seconds.
#include "engine/TakeWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "signal/DelaySearch.h"

namespace sonavel {

namespace {
// The first block right after the take's start was measured (its first half second), then one
// every two seconds.
constexpr int kFirstBlockMs = 500;
constexpr int kBlockMs = 2000;
constexpr int kWindowMs = 1000;
// As far as a step is looked for: a server that ran dry for longer has lost the take anyway.
constexpr int kReachMs = 120;
// Longest round trip (the probe's) plus the window, the reach, room for the writer's pace, and
// the two seconds before a check where a step it finds is placed.
constexpr int kHistoryMs = 5000;
// Moves of up to a millisecond are the search's own precision, not a step.
constexpr int kStepMs = 1;
// The music found where the take's round trip says, a little above anything else there.
constexpr double kInPlaceOverRunnerUp = 1.2;
constexpr double kInPlaceOverFloor = 10.0;
// Below -70 dBFS nothing played that a microphone could hear.
constexpr double kSilentPower = 1e-7;

// Placing a step: stretches of the music compared with the capture at the old round trip and
// around the new one, first over the whole span, then in short ones around where it changed. First
// differences of both, so that a bass note does not match itself a few milliseconds away.
constexpr int64_t kCoarseFrames = 2048;
constexpr int64_t kFineFrames = 256;
// A stretch is heard at a round trip when it matches there this well, and by this much better
// than at the other one; a stretch that matches neither (silence, the voice over it) says nothing.
// Short stretches match something by chance more easily.
constexpr double kCoarseMatchAtLeast = 0.2;
constexpr double kFineMatchAtLeast = 0.3;
constexpr double kMatchOverOther = 2.0;

void Differentiate(std::vector<float>& signal) {
    for (size_t i = signal.size(); i-- > 1;) signal[i] -= signal[i - 1];
    if (!signal.empty()) signal[0] = 0;
}

// The best normalised correlation of frames of a with b moved by each of fromOffset..toOffset.
double BestMatch(const float* a, const float* b, int64_t frames, int64_t fromOffset, int64_t toOffset) {
    double aa = 0;
    for (int64_t i = 0; i < frames; ++i) aa += double(a[i]) * a[i];
    if (aa <= 1e-12) return 0;
    double best = 0;
    for (int64_t offset = fromOffset; offset <= toOffset; ++offset) {
        const float* moved = b + offset;
        double ab = 0, bb = 0;
        for (int64_t i = 0; i < frames; ++i) {
            ab += double(a[i]) * moved[i];
            bb += double(moved[i]) * moved[i];
        }
        if (bb > 1e-12) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// The played music and the capture over a span, and where the step lies in it: after the last
// stretch heard at the old round trip and before the first heard near the new one. Near: a
// server that stalled may bring the music back a little short of where it settles, and let it
// drift there over a second or so; a frame either side of the old one is the resampling's smear.
struct Span {
    std::vector<float> played;    // frames from..to
    std::vector<float> captured;  // frames from+base.., base below every lag looked at
    int64_t from = 0, base = 0, oldLag = 0;
    int64_t newFirst = 0, newLast = 0;  // the lags nearer the new round trip than the old one

    Span(int64_t spanFrom, int64_t spanTo, int64_t oldRoundTrip, int64_t newRoundTrip)
        : played(static_cast<size_t>(spanTo - spanFrom)), from(spanFrom), oldLag(oldRoundTrip) {
        const int64_t step = newRoundTrip - oldRoundTrip, slack = std::abs(step) / 2 + 1;
        newFirst = step > 0 ? oldRoundTrip + step / 2 + 1 : newRoundTrip - slack;
        newLast = step > 0 ? newRoundTrip + slack : oldRoundTrip + step / 2 - 1;
        base = std::min(oldLag - 1, newFirst);
        captured.resize(played.size() + size_t(std::max(oldLag + 1, newLast) - base + 1));
    }

    // -1: heard at the old round trip, 1: near the new one, 0: neither.
    int Verdict(int64_t at, int64_t frames) const {
        const float* a = played.data() + (at - from);
        const float* b = captured.data() + (at - from) - base;
        const double atOld = BestMatch(a, b, frames, oldLag - 1, oldLag + 1);
        const double atNew = BestMatch(a, b, frames, newFirst, newLast);
        const double atLeast = frames >= kCoarseFrames ? kCoarseMatchAtLeast : kFineMatchAtLeast;
        if (atOld >= atLeast && atOld >= kMatchOverOther * atNew) return -1;
        if (atNew >= atLeast && atNew >= kMatchOverOther * atOld) return 1;
        return 0;
    }
    // Stretches of frames every hop from first to last: false when none is heard near the new
    // round trip or one is heard at the old round trip after one near the new.
    bool Bounds(int64_t first, int64_t last, int64_t frames, int64_t hop, int64_t& lower, int64_t& upper) const {
        int64_t lastOld = -1, firstNew = -1;
        for (int64_t at = first; at + frames <= last; at += hop) {
            const int verdict = Verdict(at, frames);
            if (verdict < 0) {
                if (firstNew >= 0) return false;
                lastOld = at;
            } else if (verdict > 0 && firstNew < 0) {
                firstNew = at;
            }
        }
        if (firstNew < 0) return false;
        lower = lastOld >= 0 ? lastOld + frames / 2 : first;
        upper = firstNew + frames / 2;
        return true;
    }
};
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
    report_.inLineAtEnd = false;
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
    // (beats, held notes), and a step claimed wrongly would put a good take in doubt (placing it
    // asks the music again, stretch by stretch, before anything is cut).
    const bool confirmed =
        inPlace && found.peak >= kInPlaceOverRunnerUp * found.runnerUp && found.peak >= kInPlaceOverFloor * found.floor;
    if (!confirmed && !found.found) return;
    ++report_.heard;
    if (inPlace) {
        lastInPlace_ = start;
        report_.inLineAtEnd = !unplaced_;
        return;
    }
    ++report_.steps;
    if (std::abs(step) > std::abs(report_.largestStepFrames)) report_.largestStepFrames = step;
    if (report_.firstStepAtFrames < 0) report_.firstStepAtFrames = start;
    // Once a step could not be placed, the take's lag between the checks is unknown: later
    // steps are counted but not placed.
    const int64_t at = unplaced_ ? -1 : Place(lastInPlace_, start + windowFrames_, expected, expected + step);
    if (at >= 0) {
        report_.placed.push_back({at, step});
        lastInPlace_ = start;
        report_.inLineAtEnd = true;
    } else {
        unplaced_ = true;
    }
    moved_ += step;
}

int64_t TakeWatch::Place(int64_t from, int64_t to, int64_t oldLag, int64_t newLag) const {
    if (to - from < kCoarseFrames) return -1;
    Span span(from, to, oldLag, newLag);
    CopyOut(played_, playedCount_, from, to - from, span.played.data());
    CopyOut(captured_, capturedCount_, from + span.base, int64_t(span.captured.size()), span.captured.data());
    Differentiate(span.played);
    Differentiate(span.captured);
    int64_t lower = 0, upper = 0;
    if (!span.Bounds(from, to, kCoarseFrames, kCoarseFrames / 2, lower, upper)) return -1;
    // Around there, in short stretches; where they disagree among themselves, the long ones hold.
    int64_t fineLower = 0, fineUpper = 0;
    const int64_t first = std::max(from, lower - kCoarseFrames), last = std::min(to, upper + kCoarseFrames);
    if (span.Bounds(first, last, kFineFrames, kFineFrames / 4, fineLower, fineUpper) &&
        fineLower >= lower - kCoarseFrames / 2 && fineUpper <= upper + kCoarseFrames / 2) {
        lower = fineLower;
        upper = fineUpper;
    }
    return (lower + upper) / 2;
}

}  // namespace sonavel
