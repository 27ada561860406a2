// Play, pause, resume and stop of a row's editor under the transport rule.
#include "rows/PlaybackRow.h"

#include <QDir>

#include "engine/AudioEditor.h"
#include "rows/Messages.h"
#include "ui/ErrorReport.h"
#include "ui/SkinImage.h"

namespace sonavel {

PlaybackRow::PlaybackRow(RowContext& context, skin::Id play, skin::Id pause, skin::Id stop, const QString& workingFile)
    : context_(context), editor_(std::make_unique<TAudioEditor2>(context.hub)) {
    editor_->TempDirectory = QDir::toNativeSeparators(context.files.tempFolder).toStdString();
    editor_->TempFileName = QDir::toNativeSeparators(workingFile).toStdString();
    ErrorReport& errors = context.errors;
    editor_->OnChangePlayPosition = [this, &errors](TAudioEditor2*) { errors.Run([this] { PositionReported(); }); };
    editor_->OnEndPlay = [this, &errors](TAudioEditor2*) { errors.Run([this] { PlaybackEnded(); }); };
    play_ = MakeButton(play, &PlaybackRow::Play);
    pause_ = MakeButton(pause, &PlaybackRow::Pause);
    stop_ = MakeButton(stop, &PlaybackRow::Stop);
}

PlaybackRow::~PlaybackRow() = default;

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
        Explain(QStringLiteral("无法播放"), [this] { editor_->Play(); });
        activity.Started();
        activity_ = std::move(activity);
    } else if (State() == RowState::kPaused) {
        Explain(QStringLiteral("无法继续播放"), [this] { editor_->Resume(); });
        SetState(RowState::kPlaying);
    }
}

void PlaybackRow::Pause() {
    if (State() != RowState::kPlaying) return;
    editor_->Pause();
    SetState(RowState::kPaused);
}

// The other rows stay locked until the end of the playback, which the editor reports after the stop.
void PlaybackRow::Stop() {
    if (State() != RowState::kPlaying && State() != RowState::kPaused) return;
    if (State() == RowState::kPaused) editor_->Resume();
    editor_->Stop();
    SetState(RowState::kReady);
    Rewind();
}

void PlaybackRow::PlaybackEnded() {
    // The end of a playback that a newer playback or a take has already replaced.
    if (editor_->IsPlaying() || editor_->IsRecording()) return;
    if (activity_.Active()) {
        SetState(RowState::kReady);
        activity_.End();
    }
    Rewind();
}

}  // namespace sonavel
