// A clip render that can be heard while it runs: the voice taken out and the key shifted stretch by
// stretch from the clip's start on, published frame by frame into one buffer a player may read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dsp/ClipRender.h"

namespace sonavel::dsp {

class ClipStream {
public:
    enum class Status { kRunning, kDone, kFailed, kCancelled };

    // Starts rendering the clip [clipStart, clipEnd) of song (a snapshot nobody changes) as settings (not
    // plain) ask, on threads of its own: even the clip's copy is made there. songId names the song for the
    // cache. reduced: this clip with the voice already taken out (a kept render), so that only the key is
    // left to do; or nullptr. Any thread; returns at once.
    ClipStream(std::shared_ptr<const PcmBuffer> song, uint64_t songId, int64_t clipStart, int64_t clipEnd,
               ClipSettings settings, std::shared_ptr<const RenderedClip> reduced = nullptr);
    // Cancels what still runs and waits for the threads (a few milliseconds).
    virtual ~ClipStream();
    ClipStream(const ClipStream&) = delete;
    ClipStream& operator=(const ClipStream&) = delete;

    // Stops the render soon; the frames already published stay valid. Any thread.
    void Cancel();

    // The render: the clip's rate, channels and frame count; frames below ReadyFrames() are final, the rest
    // is being written. The buffer owns the counter ReadyCounter() points to. Its size is set on the
    // render's thread: read it only once ReadyFrames() is above 0 (or the render is done). Any thread.
    std::shared_ptr<PcmBuffer> Output() const;
    const std::atomic<int64_t>* ReadyCounter() const;
    virtual int64_t ReadyFrames() const;
    int64_t TotalFrames() const;
    double Fraction() const;  // 0..1 of the frames published

    virtual Status State() const { return status_.load(std::memory_order_acquire); }
    // Why the render failed (a technical line), once State() is kFailed.
    virtual std::string Failure() const;
    // Once State() is kDone: the whole render, and (when the voice was taken out here before a key
    // shift) the clip with its voice taken out alone, for the cache; else nullptr.
    std::shared_ptr<const RenderedClip> Result() const;
    std::shared_ptr<const RenderedClip> ReducedResult() const;
    // The song, clip and settings rendered (without the clip's samples). Any thread.
    const ClipJob& Job() const { return job_; }
    int SampleRate() const { return song_->sampleRate; }

private:
    struct Stages;
    void Run();

    std::shared_ptr<const PcmBuffer> song_;
    ClipJob job_;
    std::shared_ptr<const RenderedClip> reducedIn_;
    std::unique_ptr<Stages> stages_;
    std::atomic<bool> cancel_{false};
    std::atomic<Status> status_{Status::kRunning};
    mutable std::mutex resultMutex_;
    std::string failure_;
    std::shared_ptr<const RenderedClip> result_;
    std::shared_ptr<const RenderedClip> reducedOut_;
    std::thread conductor_;
};

// Where the studio's clip renders come from: a ClipStream of the real render, or, for a test, a render that is
// slower or fails (a stream whose observers say so). Any thread.
class ClipRenderSource {
public:
    virtual ~ClipRenderSource() = default;
    // Starts a render as ClipStream's constructor does.
    virtual std::unique_ptr<ClipStream> Start(std::shared_ptr<const PcmBuffer> song, uint64_t songId, int64_t clipStart,
                                              int64_t clipEnd, ClipSettings settings,
                                              std::shared_ptr<const RenderedClip> reduced) const;
};

}  // namespace sonavel::dsp
