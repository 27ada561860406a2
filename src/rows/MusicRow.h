// Row 2: opens the song, plays its clip, and picks the clip with two knobs; the clip plays along with a take.
#pragma once

#include <QLabel>
#include <memory>
#include <optional>

#include "dsp/ClipRender.h"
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
    QLabel* TimeLabel() const { return timeLabel_; }
    QLabel* LengthLabel() const { return lengthLabel_; }
    VolumeControl& Volume() { return *volume_; }

    // The open button's action: the open dialog, then the chosen song. GUI thread; blocks (the window keeps
    // painting) while the song decodes.
    void Open();

    // PlayAlong.
    bool CanPlayAlong() const override;
    void PrepareAlong() override;
    void StartAlong() override;
    void StopAlong() override;
    void StartAlongAt(int32_t clipOffsetMs) override;

    // A song opened without the dialog (the session coming back). GUI thread; blocks while it decodes.
    void OpenFile(const QString& path) { Load(path); }
    // The clip as [startFrames, endFrames) of the song, placed on the knobs as a drag would; kept within the
    // song. Only while the row is ready.
    void SetClipFrames(int32_t startFrames, int32_t endFrames);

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

protected:
    AudioEditor& Playing() override;
    QString PlayingWhat() const override { return QStringLiteral("播放伴奏"); }
    QString EmptyReason() const override { return QStringLiteral("请先打开背景音乐"); }
    void BeforePlay() override;
    void Rewind() override;
    void PositionReported() override;

private:
    void ChangeSound(const dsp::ClipSettings& sound);
    void Load(const QString& path);
    // Renders the clip as it sounds, unless the kept render is it; shows what could not be carried out.
    void Render();
    bool Processed() const;
    // Both knobs from the clip's ends in samples of the song.
    void PlaceKnobs(int32_t startFrames, int32_t endFrames);
    // The clip from both knobs' offsets, written into the editor's selection.
    void ApplyKnobs();
    int32_t OffsetOf(int32_t frames) const;
    int32_t FramesOf(int32_t offset) const;
    // Wires a clip knob's drag: its label follows it, its release applies the clip.
    void FollowKnob(KnobDrag* drag, KnobLabel* label, int* offset);

    SkinImage* open_;
    SkinImage* track_;
    SkinImage* startKnob_;
    SkinImage* endKnob_;
    QLabel* timeLabel_;
    QLabel* lengthLabel_;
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
};

}  // namespace sonavel
