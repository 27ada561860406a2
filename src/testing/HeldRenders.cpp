// A real clip render behind observers that a test holds back or makes fail.
#include "testing/HeldRenders.h"

#include <algorithm>
#include <utility>

namespace sonavel::guitest {

namespace {
// Wraps real clip renders in streams that can misreport their progress while the real work goes on
// underneath. A source and its streams share one control block: the hold is an atomic flag read at
// every query, so it covers streams already running and later ones alike, while a failure is
// pushed into each stream registered as live. The block's mutex guards that registry and the
// failure texts.
class HeldStream;
}  // namespace

struct HeldRenders::Control {
    std::atomic<bool> held{false};
    std::mutex mutex;               // guards live
    std::vector<HeldStream*> live;  // the streams that exist now
};

namespace {

class HeldStream : public dsp::ClipStream {
public:
    HeldStream(std::shared_ptr<HeldRenders::Control> control, std::shared_ptr<const PcmBuffer> song, uint64_t songId,
               int64_t clipStart, int64_t clipEnd, dsp::ClipSettings settings,
               std::shared_ptr<const dsp::RenderedClip> reduced)
        : ClipStream(std::move(song), songId, clipStart, clipEnd, settings, std::move(reduced)),
          control_(std::move(control)) {
        const std::lock_guard lock(control_->mutex);
        control_->live.push_back(this);
    }
    // Runs before the ClipStream part is destroyed and waits for the mutex, so FailRunning never
    // reaches a stream that is half gone.
    ~HeldStream() override {
        const std::lock_guard lock(control_->mutex);
        std::erase(control_->live, this);
    }

    Status State() const override {
        // Checked first, so a failure shows even during a hold and is not masked by the cancel
        // that Fail also makes.
        if (failing_.load(std::memory_order_acquire)) return Status::kFailed;
        const Status real = ClipStream::State();
        // A cancel shows through the hold; a real finish or failure reads as still running.
        if (control_->held.load(std::memory_order_acquire) && real != Status::kCancelled) return Status::kRunning;
        return real;
    }
    int64_t ReadyFrames() const override {
        return control_->held.load(std::memory_order_acquire) ? 0 : ClipStream::ReadyFrames();
    }
    std::string Failure() const override {
        if (!failing_.load(std::memory_order_acquire)) return ClipStream::Failure();
        const std::lock_guard lock(control_->mutex);
        return failure_;
    }

    // Called with the control's mutex held.
    void Fail(const std::string& why) {
        failure_ = why;
        // Stored after the text and before Cancel, so State already answers kFailed when the work
        // is told to stop.
        failing_.store(true, std::memory_order_release);
        Cancel();
    }

private:
    // Shared, so the mutex and list outlive the HeldRenders if a stream does.
    std::shared_ptr<HeldRenders::Control> control_;
    std::atomic<bool> failing_{false};
    std::string failure_;
};

}  // namespace

HeldRenders::HeldRenders() : control_(std::make_shared<Control>()) {}

HeldRenders::~HeldRenders() = default;

void HeldRenders::Hold(bool held) { control_->held.store(held, std::memory_order_release); }

bool HeldRenders::Held() const { return control_->held.load(std::memory_order_acquire); }

void HeldRenders::FailRunning(const std::string& why) {
    const std::lock_guard lock(control_->mutex);
    for (HeldStream* stream : control_->live) {
        // The qualified call skips the override and asks for the real state: a render that
        // finished while held still looks running, and fails too.
        if (stream->ClipStream::State() != dsp::ClipStream::Status::kCancelled) stream->Fail(why);
    }
}

std::unique_ptr<dsp::ClipStream> HeldRenders::Start(std::shared_ptr<const PcmBuffer> song, uint64_t songId,
                                                    int64_t clipStart, int64_t clipEnd, dsp::ClipSettings settings,
                                                    std::shared_ptr<const dsp::RenderedClip> reduced) const {
    return std::make_unique<HeldStream>(control_, std::move(song), songId, clipStart, clipEnd, settings,
                                        std::move(reduced));
}

}  // namespace sonavel::guitest
