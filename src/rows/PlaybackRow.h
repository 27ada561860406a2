// What the three rows share: an editor and its play, pause and stop buttons, the way a playback starts,
// pauses, resumes and stops, and how its end gives the other rows back.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "rows/Row.h"
#include "rows/RowContext.h"
#include "rows/TransportRule.h"
#include "skin/SkinTable.h"

namespace sonavel {

class SkinImage;
class AudioEditor;

class PlaybackRow : public Row {
    Q_OBJECT
public:
    // What the row's activity is and how far it got, for the banner.
    struct Progress {
        QString what;  // 录音中, 播放人声, ...
        int32_t elapsedMs = 0;
        int32_t totalMs = 0;
    };
    virtual Progress CurrentProgress() const = 0;

    ~PlaybackRow() override;

    SkinImage* PlayButton() const { return play_; }
    SkinImage* PauseButton() const { return pause_; }
    SkinImage* StopButton() const { return stop_; }
    // What the row holds and plays, for reading.
    const AudioEditor& Editor() const { return *editor_; }
    // The editor the mix takes this row's audio from; the window hands it to the mix row.
    AudioEditor& SourceForMix() { return *editor_; }

    QString ActivityReason() const override;

    // The buttons' actions (what their clicks run). GUI thread; never wait for the audio: a row whose audio is
    // not ready to start enters its activity at once and starts the audio later (Starting()).
    void Play();
    void Pause();
    void Stop();

    // The row's activity runs (its state says playing, paused or recording) but its audio waits to start
    // until what it plays is ready.
    bool Starting() const { return starting_; }
    // A start that waits is given up: nothing starts afterwards, the activity ends and the rows are given
    // back. Nothing when no start waits. GUI thread.
    virtual void AbandonStart();

signals:
    // The row's editor reported where it plays or records (what follows the music follows it).
    void positionReported();

protected:
    // workingFile: where the editor keeps the row's audio.
    PlaybackRow(RowContext& context, skin::Id play, skin::Id pause, skin::Id stop, const QString& workingFile);

    // Makes an element of the skin table on the row's surface; its clicks run action through the error report.
    SkinImage* MakeButton(skin::Id id, void (PlaybackRow::*action)());
    SkinImage* MakeImage(skin::Id id);

    AudioEditor& editor() { return *editor_; }
    // The editor the transport buttons play: the row's own, unless the row plays something made from it.
    virtual AudioEditor& Playing() { return *editor_; }
    // Its position reports and the end of its playback reach this row.
    void WireEvents(AudioEditor& editor);

    // Before a playback starts: the device volume (and for the mix, a mix that is not stale).
    virtual void BeforePlay() = 0;
    // Runs start once what the row plays can start without a wait: at once by default. A row whose audio is
    // made on the side runs it later from the event loop, or runs abandoned instead when it never can be
    // (the failure is reported after it). DropStart drops both. GUI thread.
    virtual void WhenReadyToStart(std::function<void()> start, std::function<void()> abandoned) {
        static_cast<void>(abandoned);
        start();
    }
    virtual void DropStart() {}
    // After a stop and at the end of a playback: back to where the next playback starts.
    virtual void Rewind() = 0;
    // The editor reports where it plays or records (about every 50 ms).
    virtual void PositionReported() {}
    // What the row plays, as the hints name it (e.g. 播放录音), and why it has nothing to play yet.
    virtual QString PlayingWhat() const = 0;
    virtual QString EmptyReason() const = 0;
    QString WhyDisabled(size_t control) const override;

    RowContext& context_;
    // The activity of this row while it plays, is paused or records.
    TransportRule::Activity activity_;
    // The activity began and its audio waits to start (see Starting()).
    bool starting_ = false;
    // The row's activity begins in state for a start whose audio may wait: Starting() is true from before the
    // other rows lock. Throws (and nothing began) when the transport refuses. GUI thread.
    void BeginStart(RowState state);

private:
    void PlaybackEnded();
    // Asks for the playback's start once the row's audio is ready; a failure to ask ends the activity.
    void AwaitStart();
    // The playback's audio starts now (what the row waited for is ready).
    void StartPlayback();

    std::unique_ptr<AudioEditor> editor_;
    SkinImage* play_ = nullptr;
    SkinImage* pause_ = nullptr;
    SkinImage* stop_ = nullptr;
};

}  // namespace sonavel
