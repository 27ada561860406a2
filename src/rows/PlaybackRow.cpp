// Play, pause, resume and stop of a row's editor under the transport rule.
#include "rows/PlaybackRow.h"

#include <QDir>

#include "engine/AudioEditor.h"
#include "rows/Messages.h"
#include "ui/ErrorReport.h"
#include "ui/SkinImage.h"

namespace sonavel {

PlaybackRow::PlaybackRow(RowContext& context, skin::Id play, skin::Id pause, skin::Id stop, const QString& workingFile)
    : context_(context), editor_(std::make_unique<AudioEditor>(context.hub)) {
    editor_->TempDirectory = QDir::toNativeSeparators(context.files.tempFolder).toStdString();
    editor_->TempFileName = QDir::toNativeSeparators(workingFile).toStdString();
    WireEvents(*editor_);
    play_ = MakeButton(play, &PlaybackRow::Play);
    pause_ = MakeButton(pause, &PlaybackRow::Pause);
    stop_ = MakeButton(stop, &PlaybackRow::Stop);
}

// An activity still held ends here without putting this row's state back: what would show it (the derived row's
// reasons) is already gone.
PlaybackRow::~PlaybackRow() {
    activity_.Started();
    activity_.End();
}

void PlaybackRow::WireEvents(AudioEditor& editor) {
    ErrorReport& errors = context_.errors;
    editor.OnChangePlayPosition = [this, &errors](AudioEditor*) {
        errors.Run([this] {
            PositionReported();
            emit positionReported();
        });
    };
    editor.OnEndPlay = [this, &errors](AudioEditor* which) {
        errors.Run([this, which] {
            // The end of a playback of an editor the row no longer plays (it switched after a stop).
            if (which == &Playing()) PlaybackEnded();
        });
    };
}

SkinImage* PlaybackRow::MakeImage(skin::Id id) { return new SkinImage(skin::Of(id), context_.skin, context_.surface); }

SkinImage* PlaybackRow::MakeButton(skin::Id id, void (PlaybackRow::*action)()) {
    SkinImage* button = MakeImage(id);
    connect(button, &SkinImage::clicked, this, context_.errors.Guarded([this, action] { (this->*action)(); }));
    return button;
}

void PlaybackRow::Play() {
    if (State() == RowState::kReady) {
        BeforePlay();
        // The click returns at once: the activity begins now, the audio when the row is ready for it.
        BeginStart(RowState::kPlaying);
        AwaitStart();
    } else if (State() == RowState::kPaused) {
        if (starting_) {
            SetState(RowState::kPlaying);
            AwaitStart();
            return;
        }
        Explain(QStringLiteral("无法继续播放"), [this] { Playing().Resume(); });
        SetState(RowState::kPlaying);
    }
}

// What follows the activity's start (the other rows locking, the banner) sees a start that waits.
void PlaybackRow::BeginStart(RowState state) {
    starting_ = true;
    try {
        activity_ = context_.transport.Begin(*this, state);
    } catch (...) {
        starting_ = false;
        throw;
    }
}

// The start may come later from the event loop (a render or a mix ready): a failure then is told there.
void PlaybackRow::AwaitStart() {
    try {
        WhenReadyToStart([this] { context_.errors.Run([this] { StartPlayback(); }); },
                         [this] { context_.errors.Run([this] { AbandonStart(); }); });
    } catch (...) {
        AbandonStart();
        throw;
    }
}

void PlaybackRow::StartPlayback() {
    starting_ = false;
    try {
        Explain(QStringLiteral("无法播放"), [this] { Playing().Play(); });
    } catch (...) {
        activity_.End();
        throw;
    }
    activity_.Started();
}

// The activity never started its audio: ending it puts the row back as it was and gives the others back.
void PlaybackRow::AbandonStart() {
    if (!starting_) return;
    starting_ = false;
    DropStart();
    activity_.End();
    Rewind();
}

// A pause before the audio started holds the start back until the next play.
void PlaybackRow::Pause() {
    if (State() != RowState::kPlaying) return;
    if (starting_) {
        DropStart();
        SetState(RowState::kPaused);
        return;
    }
    Playing().Pause();
    SetState(RowState::kPaused);
}

// The other rows stay locked until the end of the playback, which the editor reports after the stop.
void PlaybackRow::Stop() {
    if (State() != RowState::kPlaying && State() != RowState::kPaused) return;
    if (starting_) {
        AbandonStart();
        return;
    }
    if (State() == RowState::kPaused) Playing().Resume();
    Playing().Stop();
    SetState(RowState::kReady);
    Rewind();
}

QString PlaybackRow::ActivityReason() const {
    switch (State()) {
        case RowState::kRecording:
            return QStringLiteral("录音中：再次点击录音按钮结束");
        case RowState::kLoading:
            return QStringLiteral("正在打开背景音乐，请稍候");
        default:
            return QStringLiteral("正在%1：请先停止").arg(PlayingWhat());
    }
}

QString PlaybackRow::WhyDisabled(size_t control) const {
    const SkinImage* which = Governed(control);
    switch (State()) {
        case RowState::kEmpty:
            return EmptyReason();
        case RowState::kRecording:
        case RowState::kLoading:
            return ActivityReason();
        case RowState::kReady:
            return QStringLiteral("没有在播放");
        case RowState::kPlaying:
            return which == play_ ? QStringLiteral("正在播放") : QStringLiteral("正在%1：请先停止").arg(PlayingWhat());
        case RowState::kPaused:
            return which == pause_ ? QStringLiteral("已暂停：点击播放继续") : QStringLiteral("已暂停：请先停止");
    }
    return {};
}

void PlaybackRow::PlaybackEnded() {
    // The end of a playback that a newer playback or a take has already replaced (whose audio may still wait
    // to start).
    if (starting_ || Playing().IsPlaying() || Playing().IsRecording()) return;
    if (activity_.Active()) {
        SetState(RowState::kReady);
        activity_.End();
    }
    Rewind();
}

}  // namespace sonavel
