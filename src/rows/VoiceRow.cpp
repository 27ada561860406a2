// Row 1: the take, its playback and its knob.
#include "rows/VoiceRow.h"

#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "codec/Codec.h"
#include "engine/AudioEditor.h"
#include "rows/Messages.h"
#include "rows/PlayAlong.h"
#include "rows/StudioModel.h"
#include "rows/VolumeControl.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReport.h"
#include "ui/KnobDrag.h"
#include "ui/SkinImage.h"
#include "ui/TimeLabel.h"

namespace sonavel {

VoiceRow::VoiceRow(RowContext& context, PlayAlong& music)
    : PlaybackRow(context, skin::Id::kVoicePlay, skin::Id::kVoicePause, skin::Id::kVoiceStop, context.files.takeFile),
      music_(music) {
    record_ = MakeImage(skin::Id::kRecord);
    connect(record_, &SkinImage::clicked, this, context.errors.Guarded([this] { Record(); }));
    // The record button is lit while a take runs.
    connect(this, &Row::stateChanged, record_,
            [this](RowState state) { record_->ShowAlternate(state == RowState::kRecording); });
    onAir_ = MakeImage(skin::Id::kOnAir);
    onAir_->hide();
    // The take runs from its first recorded sample (the sound card takes a moment to start): the lamp says
    // when to sing, and the row's time counts from there.
    editor().OnStartRecord = [this](AudioEditor*) { onAir_->show(); };
    editor().OnEndRecord = [this](AudioEditor*) { onAir_->hide(); };
    track_ = MakeImage(skin::Id::kVoiceTrack);
    knob_ = MakeImage(skin::Id::kVoiceKnob);
    timeLabel_ = MakeTimeLabel(skin::Of(skin::Id::kVoiceTimeLabel), context.surface);
    lengthLabel_ = MakeTimeLabel(skin::Of(skin::Id::kVoiceLengthLabel), context.surface);
    volume_ = std::make_unique<VolumeControl>(
        context, Source::kVoice,
        VolumeControl::Elements{skin::Id::kVoiceMute, skin::Id::kVoiceVolumeTrack, skin::Id::kVoiceVolumeKnob},
        std::vector<AudioEditor*>{&editor()});

    minLeft_ = track_->x();
    maxLeft_ = track_->x() + track_->width() - knob_->width();
    travel_ = track_->width() - knob_->width();
    drag_ = new KnobDrag(knob_, [this] { return std::pair{minLeft_, maxLeft_}; });
    connect(drag_, &KnobDrag::released, this, [this](int left) { context_.errors.Run([this, left] { Seek(left); }); });

    editor().NewFile(44100, 2);
    // Until the first take the track stands for the longest take.
    samplesPerPixel_ = PixelScale(editor().Position.MsToSamples(context.model.RecordLimitMs()), travel_);

    Govern({record_, PlayButton(), PauseButton(), StopButton(), knob_}, {
                                                                            {RowState::kEmpty, "10000"},
                                                                            {RowState::kRecording, "10000"},
                                                                            {RowState::kReady, "11001"},
                                                                            {RowState::kPlaying, "00110"},
                                                                            {RowState::kPaused, "01010"},
                                                                        });
}

// A take that still waits for its music is forgotten by the music (the song's row, also behind a punch-in):
// nothing calls back into a row that went.
VoiceRow::~VoiceRow() {
    if (starting_) music_.CancelPrepare();
}

void VoiceRow::Record() {
    if (State() == RowState::kEmpty || State() == RowState::kReady) {
        along_ = &music_;
        StartTake();
    } else if (State() == RowState::kRecording) {
        EndTake();
    }
}

void VoiceRow::RecordAlong(PlayAlong& along) {
    if (State() != RowState::kEmpty && State() != RowState::kReady) return;
    along_ = &along;
    try {
        StartTake();
    } catch (...) {
        along_ = nullptr;
        throw;
    }
}

void VoiceRow::StartTake() {
    if (along_ == nullptr) along_ = &music_;
    PlayAlong& along = *along_;
    const bool alongSong = along.CanPlayAlong();
    // The take begins at the click; its recording and music start together once the music is ready, which
    // may be right here or a moment later, while the window goes on.
    BeginStart(RowState::kRecording);
    try {
        if (alongSong) {
            along.PrepareAlong(
                0, [this] { BeginTake(true); }, [this] { AbandonTake(); });
        } else {
            BeginTake(false);
        }
    } catch (...) {
        if (starting_) AbandonTake();
        throw;
    }
}

void VoiceRow::BeginTake(bool alongSong) {
    starting_ = false;
    PlayAlong& along = *along_;
    // Every take is made at the full recording level, whatever the row's volume shows.
    editor().RecordDevice.SetVolume(StudioModel::kMaxVolume);
    emit takeStarting(alongSong ? along.MusicFrom(0) : HeardMusic{});
    // The editor drops the previous take only once its input is open: a take that cannot start leaves the
    // last one, its times and a mix built from it as they were.
    try {
        Explain(QStringLiteral("无法录音"), [this, alongSong, &along] {
            editor().Record();
            playsAlong_ = alongSong;
            if (!playsAlong_) return;
            try {
                along.StartAlong();
            } catch (...) {
                playsAlong_ = false;
                editor().Stop();
                throw;
            }
        });
    } catch (...) {
        along.CancelPrepare();
        along_ = &music_;
        activity_.End();
        throw;
    }
    activity_.Started();

    // While recording, the track stands for the longest take.
    timeLabel_->setText(TimeText(0));
    lengthLabel_->setText(TimeText(0));
    samplesPerPixel_ = PixelScale(editor().Position.MsToSamples(context_.model.RecordLimitMs()), travel_);
    PlaceKnob(0);
    emit takeStarted();
}

void VoiceRow::AbandonTake() {
    starting_ = false;
    PlayAlong* along = std::exchange(along_, &music_);
    along->CancelPrepare();
    activity_.End();
}

void VoiceRow::AbandonStart() {
    if (starting_ && State() == RowState::kRecording) {
        AbandonTake();
        return;
    }
    PlaybackRow::AbandonStart();
}

void VoiceRow::RestoreTake(const QString& file) {
    LoadTakeAs(QStringLiteral("正在恢复上次录音"), QStringLiteral("无法恢复上次录音"), file, {});
}

void VoiceRow::LoadTake(const QString& file, std::function<void(bool loaded, std::exception_ptr failure)> then) {
    LoadTakeAs(QStringLiteral("正在载入录音"), QStringLiteral("无法载入录音%1").arg(Quoted(file)), file,
               std::move(then));
}

// The take decodes by a job while every row is locked; the row holds what it held until the take is in.
void VoiceRow::LoadTakeAs(const QString& task, const QString& what, const QString& file,
                          std::function<void(bool loaded, std::exception_ptr failure)> then) {
    if (State() != RowState::kEmpty && State() != RowState::kReady) {
        if (then) then(false, nullptr);
        return;
    }
    auto activity = std::make_shared<TransportRule::Activity>(context_.transport.BeginAll(task + "，请稍候"));
    struct Decoded {
        PcmBuffer pcm;
        LoadReport report;
    };
    auto decoded = std::make_shared<Decoded>();
    const std::string path = file.toStdString();
    context_.busy.Start(
        task, [decoded, path] { decoded->pcm = DecodeFile(path, &decoded->report); },
        [this, what, activity, decoded, then = std::move(then)](const BusyWork::Outcome& outcome) {
            activity->End();
            bool loaded = false;
            std::exception_ptr failure;
            try {
                Explain(what, [&outcome] { outcome.Rethrow(); });
                if (outcome.Succeeded()) {
                    editor().LoadDecoded(std::move(decoded->pcm), std::move(decoded->report));
                    SetState(RowState::kReady);
                    ShowTake();
                    context_.model.TakeChanged();
                    loaded = true;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (then) {
                then(loaded, failure);
            } else if (failure) {
                context_.errors.Run([&failure] { std::rethrow_exception(failure); });
            }
        });
}

int32_t VoiceRow::KnobPosition() const { return Editor().Position.PlayPosition(); }

void VoiceRow::ReplaceTake(PcmBuffer pcm) {
    if (State() != RowState::kReady) return;
    editor().LoadContent(std::move(pcm));
    Explain(QStringLiteral("无法保存补录的录音"), [this] {
        editor().Save(QDir::toNativeSeparators(context_.files.takeFile).toStdString(), FileFormat::Wav);
    });
    ShowTake();
    context_.model.TakeChanged();
}

// Run by a second click on the record button and by the first position report at or after the limit.
void VoiceRow::EndTake() {
    if (starting_) {
        AbandonTake();
        return;
    }
    editor().Stop();
    SetState(RowState::kReady);
    ShowTake();
    if (playsAlong_) {
        playsAlong_ = false;
        along_->StopAlong();
        TellIfNotLinedUp();
    }
    along_ = &music_;
    context_.model.TakeChanged();
    activity_.End();
    emit takeEnded();
}

void VoiceRow::TellIfNotLinedUp() {
    const TakeSync sync = Editor().LastTakeSync();
    if (sync.confident || sync.source == TakeSync::Source::kNone) return;
    QString why;
    switch (sync.doubt) {
        case TakeSync::Doubt::kProbeNotHeard:
            why = QStringLiteral("麦克风没有听到声卡放出的声音（戴着耳机？），只能按声卡报告的延迟对齐");
            break;
        case TakeSync::Doubt::kNoClock:
            why = QStringLiteral("无法测出声卡的延迟");
            break;
        case TakeSync::Doubt::kTooShort:
            why = QStringLiteral("录音太短，来不及测出声卡的延迟");
            break;
        case TakeSync::Doubt::kStreamRanDry:
            why = QStringLiteral("录音时声音断了一下（电脑太忙），伴奏可能移动了");
            break;
        case TakeSync::Doubt::kDelayMoved:
            why = QStringLiteral("录音时声卡的延迟变了，后面的部分可能对不齐");
            break;
        case TakeSync::Doubt::kNone:
            break;
    }
    context_.model.Notify(QStringLiteral("这次录音可能和伴奏没有对齐：%1").arg(why));
}

void VoiceRow::ShowTake() {
    const int32_t length = editor().Position.Length();
    lengthLabel_->setText(TimeText(editor().Position.SamplesToMs(length)));
    timeLabel_->setText(TimeText(0));
    samplesPerPixel_ = PixelScale(length, travel_);
    PlaceKnob(0);
}

void VoiceRow::PlaceKnob(int32_t positionFrames) {
    // A zero scale (a span shorter than the knob's travel in samples) keeps the knob at the start; a position
    // beyond the span may put the knob past the track's end, as a take running over its limit does.
    const int32_t offset = samplesPerPixel_ > 0 ? positionFrames / samplesPerPixel_ : 0;
    knob_->move(minLeft_ + offset, knob_->y());
}

void VoiceRow::Seek(int left) {
    // The product is kept in range so that a knob standing past the end of its track cannot overflow it.
    const int64_t position = int64_t{left - minLeft_} * samplesPerPixel_;
    editor().Position.SetPlayPosition(static_cast<int32_t>(
        std::clamp<int64_t>(position, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
    timeLabel_->setText(TimeText(editor().Position.SamplesToMs(editor().Position.PlayPosition())));
}

void VoiceRow::MoveKnobBy(int32_t deltaMs) {
    if (Locked() || !knob_->isEnabled()) return;
    const int64_t delta = int64_t(editor().Position.MsToSamples(std::abs(deltaMs))) * (deltaMs < 0 ? -1 : 1);
    const int64_t position =
        std::clamp<int64_t>(int64_t{editor().Position.PlayPosition()} + delta, 0, editor().Position.Length());
    editor().Position.SetPlayPosition(static_cast<int32_t>(position));
    PlaceKnob(static_cast<int32_t>(position));
    timeLabel_->setText(TimeText(editor().Position.SamplesToMs(static_cast<int32_t>(position))));
}

void VoiceRow::BeforePlay() { editor().PlayDevice.SetVolume(volume_->DeviceVolume()); }

void VoiceRow::Rewind() {
    editor().Position.SetPlayPosition(0);
    timeLabel_->setText(TimeText(0));
    PlaceKnob(0);
}

void VoiceRow::PositionReported() {
    const int32_t position = editor().Position.PlayPosition();
    const int32_t positionMs = editor().Position.SamplesToMs(position);
    PlaceKnob(position);
    timeLabel_->setText(TimeText(positionMs));
    if (State() == RowState::kRecording && !starting_ && positionMs >= context_.model.RecordLimitMs()) EndTake();
}

PlaybackRow::Progress VoiceRow::CurrentProgress() const {
    const AudioEditor& take = Editor();
    if (State() == RowState::kRecording) {
        const QString punch = along_ != nullptr ? along_->TakeWhat() : QString();
        return {punch.isEmpty() ? QStringLiteral("录音中") : punch, take.Position.SamplesToMs(take.Position.Length()),
                context_.model.RecordLimitMs()};
    }
    return {State() == RowState::kPaused ? QStringLiteral("已暂停") : QStringLiteral("播放人声"),
            take.Position.SamplesToMs(take.Position.PlayPosition()), take.Position.SamplesToMs(take.Position.Length())};
}

}  // namespace sonavel
