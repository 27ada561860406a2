// The live trace: the tracker driven by the take's writer, its frames handed over under a short lock.
#include "pitch/LiveTrace.h"

#include <algorithm>
#include <utility>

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

namespace {
constexpr int64_t kBlockFrames = 1024;
}

void LiveTrace::SetMusic(const std::shared_ptr<const PcmBuffer>& music, int64_t musicFirstFrame) {
    const std::lock_guard<std::mutex> hold(lock_);
    nextMusic_ = music;
    nextMusicFirst_ = musicFirstFrame;
}

void LiveTrace::TakeStarted(const TakeFormat& format) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        music_ = nextMusic_.lock();
        nextMusic_.reset();
        musicSeen_ = music_;
        musicFirst_ = std::exchange(nextMusicFirst_, 0);
        made_.clear();
        // A minute of frames before the list has to grow.
        made_.reserve(6000);
        ++take_;
        ended_ = false;
        mended_ = false;
        endedFrames_ = 0;
    }
    // The tracker is made again only when the rate or the music's presence changes; otherwise it is reset
    // without allocating.
    TrackerSettings settings;
    settings.withMusic = music_ != nullptr;
    if (tracker_ == nullptr || tracker_->SampleRate() != format.sampleRate || settings.withMusic != withMusic_) {
        tracker_ = std::make_unique<PitchTracker>(format.sampleRate, settings);
        withMusic_ = settings.withMusic;
    } else {
        tracker_->Reset();
    }
    channels_ = std::max(1, format.channels);
    rate_ = format.sampleRate;
    nextFrame_ = 0;
    mono_.resize(size_t(kBlockFrames));
    musicMono_.resize(music_ != nullptr ? size_t(kBlockFrames) : 0);
}

void LiveTrace::TakeFrames(const int16_t* interleaved, int64_t frames, int64_t firstFrame) {
    if (tracker_ == nullptr || frames <= 0) return;
    // Frames the take skipped are silence to the tracker (the music went on); frames it already had are not
    // fed again.
    while (firstFrame > nextFrame_) {
        const int64_t n = std::min(kBlockFrames, firstFrame - nextFrame_);
        std::fill_n(mono_.begin(), n, 0.0f);
        Feed(n);
    }
    const int64_t skip = std::min(frames, nextFrame_ - firstFrame);
    for (int64_t at = skip; at < frames;) {
        const int64_t n = std::min(kBlockFrames, frames - at);
        TakeToMono(interleaved + at * channels_, channels_, n, mono_.data());
        Feed(n);
        at += n;
    }
}

void LiveTrace::Feed(int64_t frames) {
    if (music_ != nullptr) MusicToMono(*music_, musicFirst_, rate_, nextFrame_, frames, musicMono_.data());
    tracker_->Push(mono_.data(), music_ != nullptr ? musicMono_.data() : nullptr, frames, *sink_);
    nextFrame_ += frames;
}

void LiveTrace::TakeMended(int64_t atFrame, int64_t frames) {
    static_cast<void>(atFrame);
    static_cast<void>(frames);
    const std::lock_guard<std::mutex> hold(lock_);
    mended_ = true;
}

void LiveTrace::TakeEnded(int64_t totalFrames) {
    if (tracker_ != nullptr) tracker_->Finish(*sink_);
    // A song the singer left stays no longer in memory for the trace's sake.
    music_.reset();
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

std::shared_ptr<const PcmBuffer> LiveTrace::Music() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return musicSeen_.lock();
}

int64_t LiveTrace::MusicFirstFrame() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return musicFirst_;
}

}  // namespace sonavel::pitch
