// Row 1: records the singer's take with the clip playing along, plays it back, seeks with its knob.
#pragma once

#include <QLabel>
#include <functional>
#include <memory>

#include "audio/AudioTypes.h"
#include "rows/PlayAlong.h"
#include "rows/PlaybackRow.h"

namespace sonavel {

class KnobDrag;
class PlayAlong;
class VolumeControl;

class VoiceRow : public PlaybackRow {
    Q_OBJECT
public:
    VoiceRow(RowContext& context, PlayAlong& music);
    ~VoiceRow() override;

    SkinImage* RecordButton() const { return record_; }
    // The lit "on air" lamp: shown from the take's first recorded sample until the take ends.
    SkinImage* OnAirLamp() const { return onAir_; }
    SkinImage* Knob() const { return knob_; }
    SkinImage* Track() const { return track_; }
    QLabel* TimeLabel() const { return timeLabel_; }
    QLabel* LengthLabel() const { return lengthLabel_; }
    VolumeControl& Volume() { return *volume_; }

    // The record button's action: a new take, or the end of the running one. GUI thread; never waits for the
    // music: a take whose music is not ready yet begins (the row records, the others are locked) and its
    // recording and music start together once it is (Starting()). Its end before then records nothing and
    // keeps the last take.
    void Record();
    // Brings back a take an earlier run kept on disk, as if it had just been recorded. Decoded by a job, every
    // row locked meanwhile. GUI thread; never blocks.
    void RestoreTake(const QString& file);
    // A kept take becomes the row's take (the take list's choice), decoded by a job with every row locked;
    // then runs afterwards with whether it did and the failure (null when none), which it tells itself.
    // GUI thread; never blocks.
    void LoadTake(const QString& file, std::function<void(bool loaded, std::exception_ptr failure)> then);
    // The record button's take sung over what along plays instead of the song alone (a punch-in: the song
    // and the old take from a pre-roll). GUI thread.
    void RecordAlong(PlayAlong& along);
    // The row's take becomes pcm (a punch-in put together), written to the row's working file as a take is.
    // GUI thread; blocks while the file is written.
    void ReplaceTake(PcmBuffer pcm);
    // Where playback starts, as the knob set it (samples of the take).
    int32_t KnobPosition() const;
    // Moves the knob (where playback starts) by deltaMs within the take, as a drag there would. Only while the
    // knob takes input. GUI thread.
    void MoveKnobBy(int32_t deltaMs);

signals:
    // A take's recording is about to start over music (lined up with it; null when it has none, or a render
    // still streams it): said before the take's audio reaches anything fed on the writer's thread (a take that
    // then fails to start says no more).
    void takeStarting(const HeardMusic& music);
    // A take's recording started (its music with it); a take given up before then never says so.
    void takeStarted();
    // A take made with the record button ended; the row's working file holds it whole.
    void takeEnded();

public:
    Progress CurrentProgress() const override;
    void AbandonStart() override;

protected:
    QString PlayingWhat() const override { return QStringLiteral("播放录音"); }
    QString EmptyReason() const override { return QStringLiteral("还没有录音：请先点击录音按钮"); }
    void BeforePlay() override;
    void Rewind() override;
    void PositionReported() override;

private:
    // The take in file decodes by a job (task, in the banner) and becomes the row's; what: the action a failure
    // names.
    // then, when given, gets the failure instead of the error box.
    void LoadTakeAs(const QString& task, const QString& what, const QString& file,
                    std::function<void(bool loaded, std::exception_ptr failure)> then);
    void StartTake();
    // The take's recording and its music start, on one frame of the sound card.
    void BeginTake(bool alongSong);
    // A take whose start waited ends before it began: nothing was recorded, the last take stays.
    void AbandonTake();
    void EndTake();
    // The take held by the editor: its length, the position at its start, the track standing for it.
    void ShowTake();
    void PlaceKnob(int32_t positionFrames);
    // A take that could not be lined up with the music with confidence says so, with why.
    void TellIfNotLinedUp();
    void Seek(int left);

    PlayAlong& music_;
    SkinImage* record_;
    SkinImage* onAir_;
    SkinImage* track_;
    SkinImage* knob_;
    QLabel* timeLabel_;
    QLabel* lengthLabel_;
    std::unique_ptr<VolumeControl> volume_;
    KnobDrag* drag_ = nullptr;
    bool playsAlong_ = false;
    PlayAlong* along_ = nullptr;  // what plays with the running take
    int minLeft_ = 0;
    int maxLeft_ = 0;
    int travel_ = 0;
    int32_t samplesPerPixel_ = 0;
};

}  // namespace sonavel
