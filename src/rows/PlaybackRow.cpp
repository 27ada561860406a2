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

PlaybackRow::~PlaybackRow() = default;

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
        TransportRule::Activity activity = context_.transport.Begin(*this, RowState::kPlaying);
        Explain(QStringLiteral("无法播放"), [this] { Playing().Play(); });
        activity.Started();
        activity_ = std::move(activity);
    } else if (State() == RowState::kPaused) {
        Explain(QStringLiteral("无法继续播放"), [this] { Playing().Resume(); });
        SetState(RowState::kPlaying);
    }
}

void PlaybackRow::Pause() {
    if (State() != RowState::kPlaying) return;
    Playing().Pause();
    SetState(RowState::kPaused);
}

// The other rows stay locked until the end of the playback, which the editor reports after the stop.
void PlaybackRow::Stop() {
    if (State() != RowState::kPlaying && State() != RowState::kPaused) return;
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
    // The end of a playback that a newer playback or a take has already replaced.
    if (Playing().IsPlaying() || Playing().IsRecording()) return;
    if (activity_.Active()) {
        SetState(RowState::kReady);
        activity_.End();
    }
    Rewind();
}

}  // namespace sonavel
