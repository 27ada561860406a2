// The clip's renders, from the request to the player and the cache, followed from the event loop.
#include "rows/ClipRenderer.h"

#include <QTimer>
#include <algorithm>
#include <utility>

#include "engine/AudioEditor.h"
#include "ui/ErrorReport.h"

namespace sonavel {

namespace {

// A playback of a clip still being rendered starts once this much of it is ready: the render, several times
// faster than the playback, stays ahead from there.
constexpr int kRenderLeadMs = 300;
constexpr int kRenderWatchMs = 50;
// While a start waits for the render, the watch looks more often: the start follows the lead closely.
constexpr int kStartWatchMs = 10;

}  // namespace

ClipRenderer::ClipRenderer(AudioHub& hub, const dsp::ClipRenderSource& source, ErrorReport& errors, QObject* parent)
    : QObject(parent), source_(source), player_(std::make_unique<AudioEditor>(hub)) {
    watch_ = new QTimer(this);
    watch_->setInterval(kRenderWatchMs);
    connect(watch_, &QTimer::timeout, this, errors.Guarded([this] { Watch(); }));
}

// The renders' threads are waited for by their streams (a few milliseconds each).
ClipRenderer::~ClipRenderer() = default;

bool ClipRenderer::Matches(const dsp::ClipStream& stream, const Request& request) const {
    const dsp::ClipJob& job = stream.Job();
    return job.songId == request.songId && job.settings == request.settings && job.clipStart == request.clipStart &&
           job.clipEnd == request.clipEnd;
}

std::shared_ptr<const dsp::RenderedClip> ClipRenderer::Finished(const Request& request) const {
    const std::pair<int32_t, int32_t> span{request.clipStart, request.clipEnd};
    if (rendered_ == nullptr || rendered_->settings != request.settings || renderedFor_ != span) return nullptr;
    return rendered_;
}

void ClipRenderer::Render(const Request& request) {
    if (Finished(request) != nullptr) return;
    if (stream_ != nullptr && Matches(*stream_, request) && stream_->State() != dsp::ClipStream::Status::kCancelled) {
        return;
    }
    Cancel();
    rendered_.reset();
    // The clip's samples are copied for a render only: a kept one needs its key alone.
    const dsp::ClipJob wanted{request.songId, request.clipStart, request.clipEnd, request.settings, nullptr};
    if (std::shared_ptr<const dsp::RenderedClip> kept = cache_.Find(wanted)) {
        LoadFinished(std::move(kept), {request.clipStart, request.clipEnd});
        return;
    }
    // The voice taken out of this clip before serves every key.
    std::shared_ptr<const dsp::RenderedClip> reduced;
    if (request.settings.reduceVocals && request.settings.keySemitones != 0) {
        reduced = cache_.Find(dsp::ClipJob{request.songId, request.clipStart, request.clipEnd, {0, true}, nullptr});
    }
    // The song is shared with the render as it stands, not copied here: the window goes on at once.
    stream_ = source_.Start(request.song, request.songId, request.clipStart, request.clipEnd, request.settings,
                            std::move(reduced));
    streamLoaded_ = false;
    emit progress(0);
    watch_->start();
}

void ClipRenderer::LoadFinished(std::shared_ptr<const dsp::RenderedClip> rendered, std::pair<int32_t, int32_t> span) {
    rendered_ = std::move(rendered);
    renderedFor_ = span;
    player_->LoadContent(rendered_->pcm);
    emit playerLoaded();
    if (!rendered_->notice.empty()) emit notice(QString::fromStdString(rendered_->notice));
}

void ClipRenderer::Forget() {
    Cancel();
    cache_.Clear();
    rendered_.reset();
}

void ClipRenderer::Watch() {
    std::erase_if(retiring_, [](const auto& old) { return old->State() != dsp::ClipStream::Status::kRunning; });
    if (stream_ == nullptr) {
        if (retiring_.empty() && !waiter_ && !finishWaiter_) watch_->stop();
        emit progress(-1);
        // A render kept or finished before the start looked: nothing to wait for.
        RunWaiter();
        GiveFinished();
        return;
    }
    switch (stream_->State()) {
        case dsp::ClipStream::Status::kRunning:
            emit progress(stream_->Fraction());
            if (waiter_.has_value() && LeadReady(waiter_->fromFrames)) RunWaiter();
            return;
        case dsp::ClipStream::Status::kDone: {
            // The player goes on playing the streamed buffer; the cache keeps the render for the mix and for
            // coming back to this sound.
            LoadStream();
            const dsp::ClipJob& job = stream_->Job();
            cache_.Keep(job, stream_->ReducedResult());
            cache_.Keep(job, stream_->Result());
            rendered_ = stream_->Result();
            renderedFor_ = {int32_t(job.clipStart), int32_t(job.clipEnd)};
            stream_.reset();
            if (retiring_.empty()) watch_->stop();
            emit progress(-1);
            if (!rendered_->notice.empty()) emit notice(QString::fromStdString(rendered_->notice));
            RunWaiter();
            GiveFinished();
            return;
        }
        case dsp::ClipStream::Status::kFailed: {
            const std::string failure = stream_->Failure();
            // A mix that waited for it tells the failure itself; a start that waited is given up first, so the
            // rows are free when the singer reads why.
            const bool told = finishWaiter_.has_value();
            AbandonWaiters(failure);
            Cancel();
            if (!told) emit failed(failure);
            return;
        }
        case dsp::ClipStream::Status::kCancelled:
            Cancel();
            return;
    }
}

void ClipRenderer::WhenAudible(int64_t fromFrames, std::function<void()> start, std::function<void()> abandoned) {
    waiter_ = Waiter{fromFrames, std::move(start), std::move(abandoned)};
    // A render that ended before this look is taken in (or reported) as the watch would.
    if (stream_ != nullptr && !Rendering()) {
        Watch();
        return;
    }
    if (!Rendering() || LeadReady(fromFrames)) {
        RunWaiter();
        return;
    }
    watch_->setInterval(kStartWatchMs);
    watch_->start();
}

void ClipRenderer::DropWaitingStart() {
    waiter_.reset();
    watch_->setInterval(kRenderWatchMs);
}

// An empty clip waits for its (instant) end: its buffer has no frame to tell that it is ready.
bool ClipRenderer::LeadReady(int64_t fromFrames) const {
    if (stream_ == nullptr) return true;
    const int64_t total = stream_->TotalFrames();
    const int64_t wanted = std::min<int64_t>(
        total, std::max<int64_t>(fromFrames, 0) + int64_t(kRenderLeadMs) * stream_->SampleRate() / 1000);
    return wanted > 0 && stream_->ReadyFrames() >= wanted;
}

// The waiting start is taken out before it runs: what it calls may wait for the render anew.
void ClipRenderer::RunWaiter() {
    if (!waiter_.has_value()) return;
    LoadStream();
    Waiter waiter = std::move(*waiter_);
    DropWaitingStart();
    waiter.start();
}

void ClipRenderer::AbandonWaiters(const std::string& why) {
    if (waiter_.has_value()) {
        Waiter waiter = std::move(*waiter_);
        DropWaitingStart();
        if (waiter.abandoned) waiter.abandoned();
    }
    if (finishWaiter_.has_value()) {
        FinishWaiter waiter = std::move(*finishWaiter_);
        finishWaiter_.reset();
        if (waiter.failed) waiter.failed(why);
    }
}

void ClipRenderer::WhenFinished(const Request& request,
                                std::function<void(std::shared_ptr<const dsp::RenderedClip>)> ready,
                                std::function<void(const std::string& why)> failed) {
    finishWaiter_.reset();
    Render(request);
    if (std::shared_ptr<const dsp::RenderedClip> done = Finished(request)) {
        ready(std::move(done));
        return;
    }
    finishWaiter_ = FinishWaiter{request, std::move(ready), std::move(failed)};
    watch_->start();
}

void ClipRenderer::DropFinishWait() { finishWaiter_.reset(); }

void ClipRenderer::GiveFinished() {
    if (!finishWaiter_.has_value() || (stream_ != nullptr && Rendering())) return;
    FinishWaiter waiter = std::move(*finishWaiter_);
    finishWaiter_.reset();
    if (std::shared_ptr<const dsp::RenderedClip> done = Finished(waiter.request)) {
        waiter.ready(std::move(done));
    } else if (waiter.failed) {
        waiter.failed({});
    }
}

// The player plays the render's buffer as it grows, once the render made room for it.
void ClipRenderer::LoadStream() {
    if (stream_ == nullptr || streamLoaded_) return;
    if (stream_->ReadyFrames() <= 0 && stream_->State() != dsp::ClipStream::Status::kDone) return;
    player_->LoadGrowingContent(stream_->Output(), stream_->ReadyCounter());
    emit playerLoaded();
    streamLoaded_ = true;
}

void ClipRenderer::Cancel() {
    // What waited for this render is given up: a mix is told it never comes.
    AbandonWaiters({});
    if (stream_ == nullptr) return;
    // A render that finished is kept, even when its end was not yet noticed.
    if (stream_->State() == dsp::ClipStream::Status::kDone) {
        Watch();
        return;
    }
    // The render's threads stop at their next block; they are waited for later, not here.
    stream_->Cancel();
    retiring_.push_back(std::move(stream_));
    watch_->start();
    // What a stopped render made is of no use; a playback that still holds it ends with it.
    if (streamLoaded_ && !player_->IsPlaying()) player_->LoadContent({});
    streamLoaded_ = false;
    emit progress(-1);
}

bool ClipRenderer::Rendering() const {
    return stream_ != nullptr && stream_->State() == dsp::ClipStream::Status::kRunning;
}

bool ClipRenderer::Behind(int msAhead) const {
    if (!Rendering() || !player_->IsPlaying()) return false;
    const int64_t ahead = int64_t(msAhead) * player_->SampleRate() / 1000;
    const int64_t wanted = std::min<int64_t>(player_->Position.PlayPosition() + ahead, stream_->TotalFrames());
    return stream_->ReadyFrames() < wanted;
}

}  // namespace sonavel
