// Row 2: opens the song, plays its clip, and picks the clip with two knobs; the clip plays along with a take.
#pragma once

#include <QLabel>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rows/ClipRenderer.h"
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

    // The open button's action: the open dialog, then the chosen song (decoded by a job). GUI thread; never
    // blocks.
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

    // A song opened without the dialog (the session coming back): decoded by a job, after which then runs with
    // the failure (null once the song is open), which it tells itself. GUI thread; never blocks.
    void OpenFile(const QString& path, std::function<void(std::exception_ptr failure)> then);
    // The clip as [startFrames, endFrames) of the song, placed on the knobs as a drag would; kept within the
    // song. Only while the row is ready.
    void SetClipFrames(int32_t startFrames, int32_t endFrames);
    // Moves the clip's start (or end) knob by deltaMs in the song, kept within the song and the other knob,
    // as a drag to that place would (the clip's render starts). Only while the row is ready. GUI thread.
    void MoveClipEdge(bool end, int32_t deltaMs);

    // ProcessedClip: the clip with its key and voice settings, rendered first when needed.
    void WhenClipForMix(std::function<void(std::shared_ptr<const PcmBuffer>)> ready,
                        std::function<void(std::exception_ptr)> failed) override;
    void DropClipForMix() override;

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
    bool StartWaiting() const;
    // Whether a mix waits for the clip's render. GUI thread.
    bool MixWaiting() const;

protected:
    AudioEditor& Playing() override;
    QString PlayingWhat() const override { return QStringLiteral("播放伴奏"); }
    QString EmptyReason() const override { return QStringLiteral("请先打开背景音乐"); }
    void BeforePlay() override;
    void RefuseEmptyClip(const QString& what) const;
    void WhenReadyToStart(std::function<void()> start, std::function<void()> abandoned) override;
    void DropStart() override { CancelPrepare(); }
    void Rewind() override;
    void Applied() override;

private:
    // The song's clip and sound as they stand now, kept for the next time it opens.
    void Remember() const;
    // The key and vocal reduction as the switches show them.
    void ShowSound();
    // Where the knobs stand, in the labels under the track.
    void ShowClip();
    // The clip becomes [startFrames, endFrames) of the song: the editor's selection, the model, the labels.
    void SetClip(int32_t startFrames, int32_t endFrames);
    void ChangeSound(const dsp::ClipSettings& sound);
    // Starts rendering the clip as it sounds now (unless a kept render or the running one is it).
    void StartRender();
    ClipRenderer::Request RenderRequest() const;
    // Runs start once the clip's sound is ready from fromFrames of the clip on; abandoned instead when the
    // render fails or stops first.
    void WhenAudible(int64_t fromFrames, std::function<void()> start, std::function<void()> abandoned);
    // The song decoded by a job goes into the row (or its failure is told). GUI thread.
    // then, when given, gets the failure instead of the error box.
    void Load(const QString& path, std::function<void(std::exception_ptr failure)> then);
    void Loaded(const QString& path, PcmBuffer pcm, LoadReport report);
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
    std::unique_ptr<ClipRenderer> renderer_;
    uint64_t songId_ = 0;
};

}  // namespace sonavel
