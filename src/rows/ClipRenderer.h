// The clip as it sounds with another key or without the song's voice: its renders (kept, running, retiring),
// the editor that plays it as it grows, the watch that follows a running render, and the starts and mixes
// that wait for it.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/ClipRender.h"
#include "dsp/ClipStream.h"

class QTimer;

namespace sonavel {

class AudioEditor;
class AudioHub;
class ErrorReport;

class ClipRenderer : public QObject {
    Q_OBJECT
public:
    // What is to be heard: frames [clipStart, clipEnd) of song (a snapshot) with settings (not plain).
    struct Request {
        std::shared_ptr<const PcmBuffer> song;
        uint64_t songId = 0;
        int32_t clipStart = 0;
        int32_t clipEnd = 0;
        dsp::ClipSettings settings;
    };

    // source: where renders come from (it outlives the renderer); errors: where a failure of what the watch runs
    // (a start that waited) is told. The player's working files are set by the row.
    ClipRenderer(AudioHub& hub, const dsp::ClipRenderSource& source, ErrorReport& errors, QObject* parent = nullptr);
    ~ClipRenderer() override;

    // The editor the rendered clip plays from: the finished render, or the running one as it grows.
    AudioEditor& Player() { return *player_; }
    const AudioEditor& Player() const { return *player_; }

    // The clip's render as request asks starts now, unless a kept render or the running one is it (a kept one
    // is loaded into the player at once). Throws when the render cannot start. GUI thread; never blocks.
    void Render(const Request& request);
    // The running render stops (its threads finish their block elsewhere); a start or a mix waiting for it is
    // given up. A render that already finished is kept. GUI thread; never blocks.
    void Cancel();
    // A new song: no kept render is of use any more. GUI thread.
    void Forget();

    bool Rendering() const;
    // Whether the player plays a running render that has not reached msAhead beyond where it plays.
    bool Behind(int msAhead) const;
    // The finished render of request's clip and settings, else nullptr.
    std::shared_ptr<const dsp::RenderedClip> Finished(const Request& request) const;

    // Runs start once the render is ready from fromFrames of the clip on (with what playback needs first), at
    // once when it already is or no render runs; abandoned instead when the render fails or stops first. One
    // start waits at a time: a new one replaces it (the old one is dropped, not told). GUI thread.
    void WhenAudible(int64_t fromFrames, std::function<void()> start, std::function<void()> abandoned);
    // The waiting start is dropped (neither run nor told). GUI thread.
    void DropWaitingStart();
    bool StartWaiting() const { return waiter_.has_value(); }

    // Hands ready the finished render of request's clip (rendering it first when needed) from the event loop,
    // or failed the reason it never comes (the render failed or was stopped). One such wait at a time; a new
    // one replaces it. GUI thread; never blocks.
    void WhenFinished(const Request& request, std::function<void(std::shared_ptr<const dsp::RenderedClip>)> ready,
                      std::function<void(const std::string& why)> failed);
    void DropFinishWait();
    bool FinishWaiting() const { return finishWaiter_.has_value(); }

signals:
    // How far the running render got (0..1), or -1 once none runs.
    void progress(double fraction);
    // The player was given new content (its volume may need setting again).
    void playerLoaded();
    // What the finished render has to say to the singer (the song's voice could not be taken out, ...).
    void notice(const QString& text);
    // A running render failed: why, in technical words (the waiting start was abandoned first).
    void failed(const std::string& why);

private:
    void Watch();
    bool LeadReady(int64_t fromFrames) const;
    void LoadStream();
    void LoadFinished(std::shared_ptr<const dsp::RenderedClip> rendered, std::pair<int32_t, int32_t> span);
    bool Matches(const dsp::ClipStream& stream, const Request& request) const;
    void RunWaiter();
    void AbandonWaiters(const std::string& why);
    void GiveFinished();

    const dsp::ClipRenderSource& source_;
    std::unique_ptr<AudioEditor> player_;
    dsp::ClipCache cache_;
    std::shared_ptr<const dsp::RenderedClip> rendered_;  // what the player holds once finished
    std::pair<int32_t, int32_t> renderedFor_;            // the clip rendered_ was made of
    // The render that streams into the player while it runs; watch_ follows it.
    std::unique_ptr<dsp::ClipStream> stream_;
    bool streamLoaded_ = false;  // the player holds the stream's buffer
    // Cancelled renders whose threads still finish their block; dropped once they did.
    std::vector<std::unique_ptr<dsp::ClipStream>> retiring_;
    QTimer* watch_ = nullptr;
    struct Waiter {
        int64_t fromFrames = 0;
        std::function<void()> start;
        std::function<void()> abandoned;
    };
    std::optional<Waiter> waiter_;
    struct FinishWaiter {
        Request request;
        std::function<void(std::shared_ptr<const dsp::RenderedClip>)> ready;
        std::function<void(const std::string&)> failed;
    };
    std::optional<FinishWaiter> finishWaiter_;
};

}  // namespace sonavel
