// Row 2: opens the song, plays its clip, and picks the clip with two knobs; the clip plays along with a take.
#pragma once

#include <QLabel>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/ClipRender.h"
#include "dsp/ClipStream.h"
#include "rows/PlayAlong.h"
#include "rows/PlaybackRow.h"
#include "ui/FileDialogs.h"

namespace sonavel {

class KnobDrag;
class KnobLabel;
class VolumeControl;

class MusicRow : public PlaybackRow, public PlayAlong, public ProcessedClip {
    Q_OBJECT
public:
    explicit MusicRow(RowContext& context);
    ~MusicRow() override;

    SkinImage* OpenButton() const { return open_; }
    SkinImage* StartKnob() const { return startKnob_; }
    SkinImage* EndKnob() const { return endKnob_; }
    SkinImage* Track() const { return track_; }
    // Where the clip's two knobs stand in the song (mm:ss.d), under either end of the track.
    QLabel* ClipStartLabel() const { return startTimeLabel_; }
    QLabel* ClipEndLabel() const { return endTimeLabel_; }
    // The switches above the track: the key down and up with the key between them, and vocal reduction.
    SkinImage* KeyDownButton() const { return keyDown_; }
    SkinImage* KeyUpButton() const { return keyUp_; }
    QLabel* KeyLabel() const { return keyLabel_; }
    SkinImage* VocalsSwitch() const { return vocals_; }
    VolumeControl& Volume() { return *volume_; }

    // The open button's action: the open dialog, then the chosen song. GUI thread; blocks (the window keeps
    // painting) while the song decodes.
    void Open();
    // Where the open dialog starts: the folder a song was last chosen from (kept in the settings), else the
    // user's Music folder, else home.
    static QString OpenFolder();

    // PlayAlong.
    bool CanPlayAlong() const override;
    void PrepareAlong(int32_t fromClipMs, std::function<void()> ready, std::function<void()> abandoned) override;
    void CancelPrepare() override;
    void StartAlong() override;
    void StopAlong() override;
    void StartAlongAt(int32_t clipOffsetMs) override;
    // The clip as it sounds now, from fromClipMs into it: the song from there, or its finished render (null
    // while the render runs).
    HeardMusic MusicFrom(int32_t fromClipMs) const override;

    // A song opened without the dialog (the session coming back). GUI thread; blocks while it decodes.
    void OpenFile(const QString& path) { Load(path); }
    // The clip as [startFrames, endFrames) of the song, placed on the knobs as a drag would; kept within the
    // song. Only while the row is ready.
    void SetClipFrames(int32_t startFrames, int32_t endFrames);
    // Moves the clip's start (or end) knob by deltaMs in the song, kept within the song and the other knob,
    // as a drag to that place would (the clip's render starts). Only while the row is ready. GUI thread.
    void MoveClipEdge(bool end, int32_t deltaMs);

    // ProcessedClip: the clip with its key and voice settings, rendered now when needed.
    std::shared_ptr<const PcmBuffer> ClipForMix() override;

    // The clip's key (-6..+6 semitones) and the song's lead voice: how the clip sounds from the next play,
    // take or mix on. Only while the row is ready and nothing runs. GUI thread.
    void SetKey(int semitones);
    void SetReduceVocals(bool on);

    Progress CurrentProgress() const override;

    // Where in the song the music plays now, alone or along a take (a clip with its key or voice changed counts
    // from the clip's start: it keeps the song's tempo); nullopt while it does not play. GUI thread.
    std::optional<int32_t> PlayingSongMs() const;
    // The render of the clip's sound that runs ahead of its playback: stopped (what it rendered is dropped;
    // the next play starts it again). GUI thread.
    void CancelRender();
    bool Rendering() const;
    // Whether the clip plays from a render that has not yet reached msAhead beyond the playing position (a
    // test's virtual sound card waits for it, as a real one never has to). GUI thread.
    bool RenderBehind(int msAhead) const;
    // Whether a start (this row's playback, or a take's music) waits for the render to get ahead. GUI thread.
    bool StartWaiting() const { return waiter_.has_value(); }
    // The running render is taken as failed for why at the watch's next look, as one that fails on its own
    // (for tests: a real render hardly ever fails). GUI thread.
    void FailRenderForTest(const std::string& why);
    // While held, a start waits however far the render got, as on a machine slower than the test's (for tests:
    // the wait is then certain). A release lets it start at the watch's next look. GUI thread.
    void HoldStartsForTest(bool held);

protected:
    AudioEditor& Playing() override;
    QString PlayingWhat() const override { return QStringLiteral("播放伴奏"); }
    QString EmptyReason() const override { return QStringLiteral("请先打开背景音乐"); }
    void BeforePlay() override;
    void WhenReadyToStart(std::function<void()> start, std::function<void()> abandoned) override;
    void DropStart() override { CancelPrepare(); }
    void Rewind() override;
    void Applied() override;

private:
    // The key and vocal reduction as the switches show them.
    void ShowSound();
    // Where the knobs stand, in the labels under the track.
    void ShowClip();
    // The clip becomes [startFrames, endFrames) of the song: the editor's selection, the model, the labels.
    void SetClip(int32_t startFrames, int32_t endFrames);
    void ChangeSound(const dsp::ClipSettings& sound);
    // Starts rendering the clip as it sounds now (unless a kept render or the running one is it).
    void StartRender();
    // Follows the running render: its progress for the banner, its end into the cache.
    void WatchRender();
    // Runs start once the clip's sound is ready from fromFrames of the clip on: at once when no render runs or
    // the running one is ahead of it by what a playback needs first, else from the render's watch. abandoned
    // runs instead when the render fails or stops first.
    void WhenAudible(int64_t fromFrames, std::function<void()> start, std::function<void()> abandoned);
    bool LeadReady(int64_t fromFrames) const;
    // The waiting start runs (or is abandoned); the watch goes back to its pace.
    void RunWaiter();
    void AbandonWaiter();
    void LoadStream();
    void Load(const QString& path);
    bool Processed() const;
    // The editor the clip is heard from: the song's, or the rendered clip's.
    const AudioEditor& Heard() const;
    // Both knobs from the clip's ends in samples of the song.
    void PlaceKnobs(int32_t startFrames, int32_t endFrames);
    // The clip with one end from its knob's offset; the other end stays where it was.
    void ApplyKnob(bool end, int offset);
    int32_t OffsetOf(int32_t frames) const;
    int32_t FramesOf(int32_t offset) const;
    // Wires a clip knob's drag: its labels follow it, its release applies the clip.
    void FollowKnob(KnobDrag* drag, KnobLabel* label, bool end);

    SkinImage* open_;
    SkinImage* track_;
    SkinImage* startKnob_;
    SkinImage* endKnob_;
    QLabel* startTimeLabel_;
    QLabel* endTimeLabel_;
    SkinImage* keyDown_;
    SkinImage* keyUp_;
    SkinImage* vocals_;
    QLabel* keyLabel_;
    std::unique_ptr<VolumeControl> volume_;
    KnobDrag* startDrag_ = nullptr;
    KnobDrag* endDrag_ = nullptr;
    KnobLabel* startLabel_ = nullptr;
    KnobLabel* endLabel_ = nullptr;
    FileDialogData openDialog_;
    int minLeft_ = 0;
    int maxLeft_ = 0;
    int travel_ = 0;
    int startOffset_ = 0;  // as last applied, in pixels from the track's start
    int endOffset_ = 0;
    int32_t samplesPerPixel_ = 0;
    // The clip as it sounds when it does not sound as the song does: rendered, kept, and played by an editor
    // of its own.
    std::unique_ptr<dsp::ClipCache> renders_;
    std::shared_ptr<const dsp::RenderedClip> rendered_;
    std::unique_ptr<AudioEditor> processed_;
    uint64_t songId_ = 0;
    std::pair<int32_t, int32_t> renderedFor_;  // the clip rendered_ was made of
    // The render that streams into processed_ while it runs; renderWatch_ follows it.
    std::unique_ptr<dsp::ClipStream> stream_;
    QTimer* renderWatch_ = nullptr;
    // Cancelled renders whose threads still finish their block; dropped once they did.
    std::vector<std::unique_ptr<dsp::ClipStream>> retiring_;
    bool streamLoaded_ = false;  // processed_ holds the stream's buffer
    // The start that waits for the render: from where in the clip, and what runs when it is ready or never is.
    struct Waiter {
        int64_t fromFrames = 0;
        std::function<void()> start;
        std::function<void()> abandoned;
    };
    std::optional<Waiter> waiter_;
    // Takes the waiting start out (none when no start waits); the watch goes back to its pace.
    std::optional<Waiter> TakeWaiter();
    std::string failForTest_;   // a failure the next look at the render finds (see FailRenderForTest)
    bool holdForTest_ = false;  // see HoldStartsForTest
};

}  // namespace sonavel
