// The live trace: the tracker driven by the take's writer, its frames handed over under a short lock.
#include "pitch/LiveTrace.h"

#include <algorithm>

#include "pitch/PitchTracker.h"

namespace sonavel::pitch {

class LiveTrace::Sink : public PitchFrameSink {
public:
    explicit Sink(LiveTrace& owner) : owner_(owner) {}
    void OnFrame(const PitchFrame& frame) override {
        const std::lock_guard<std::mutex> hold(owner_.lock_);
        owner_.made_.push_back(frame);
    }

private:
    LiveTrace& owner_;
};

LiveTrace::LiveTrace() : sink_(std::make_unique<Sink>(*this)) {}

LiveTrace::~LiveTrace() = default;

void LiveTrace::TakeStarted(const TakeFormat& format) {
    // The tracker is made again only when the rate changes; otherwise it is reset without allocating.
    if (tracker_ == nullptr || tracker_->SampleRate() != format.sampleRate) {
        tracker_ = std::make_unique<PitchTracker>(format.sampleRate);
    } else {
        tracker_->Reset();
    }
    channels_ = std::max(1, format.channels);
    nextFrame_ = 0;
    const std::lock_guard<std::mutex> hold(lock_);
    made_.clear();
    // A minute of frames before the list has to grow.
    made_.reserve(6000);
    ++take_;
    ended_ = false;
    mended_ = false;
    endedFrames_ = 0;
}

void LiveTrace::TakeFrames(const int16_t* interleaved, int64_t frames, int64_t firstFrame) {
    if (tracker_ == nullptr || frames <= 0) return;
    // Frames the take skipped are silence to the tracker; frames it already had are not fed again.
    while (firstFrame > nextFrame_) {
        constexpr int64_t kSilenceFrames = 1024;
        silence_.resize(size_t(kSilenceFrames * channels_));
        const int64_t n = std::min(kSilenceFrames, firstFrame - nextFrame_);
        tracker_->PushPcm(silence_.data(), channels_, nullptr, 0, n, *sink_);
        nextFrame_ += n;
    }
    const int64_t skip = std::min(frames, nextFrame_ - firstFrame);
    if (skip >= frames) return;
    tracker_->PushPcm(interleaved + skip * channels_, channels_, nullptr, 0, frames - skip, *sink_);
    nextFrame_ += frames - skip;
}

void LiveTrace::TakeMended(int64_t atFrame, int64_t frames) {
    static_cast<void>(atFrame);
    static_cast<void>(frames);
    const std::lock_guard<std::mutex> hold(lock_);
    mended_ = true;
}

void LiveTrace::TakeEnded(int64_t totalFrames) {
    if (tracker_ != nullptr) tracker_->Finish(*sink_);
    const std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    endedFrames_ = totalFrames;
}

bool LiveTrace::Collect(std::vector<PitchFrame>& fresh) {
    fresh.clear();
    const std::lock_guard<std::mutex> hold(lock_);
    const bool started = collectedTake_ != take_;
    collectedTake_ = take_;
    // The lists swap: the writer goes on with the collector's room, no copy under the lock.
    fresh.swap(made_);
    return started;
}

bool LiveTrace::Ended() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return ended_;
}

int64_t LiveTrace::EndedFrames() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return endedFrames_;
}

bool LiveTrace::Mended() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return mended_;
}

int LiveTrace::Takes() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return take_;
}

}  // namespace sonavel::pitch
