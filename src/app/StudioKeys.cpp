// Keys of the studio, mapped onto the rows' own actions.
#include "app/StudioKeys.h"

#include <QKeyEvent>
#include <QWidget>

#include "rows/MixRow.h"
#include "rows/MusicRow.h"
#include "rows/VoiceRow.h"
#include "ui/ErrorReport.h"

namespace sonavel {

StudioKeys::StudioKeys(QWidget* window, VoiceRow& voice, MusicRow& music, MixRow& mix, ErrorReport& errors)
    : QObject(window), window_(window), voice_(voice), music_(music), mix_(mix), errors_(errors) {
    window_->installEventFilter(this);
}

void StudioKeys::StopAll() {
    if (voice_.State() == RowState::kRecording) voice_.Record();
    for (PlaybackRow* row :
         {static_cast<PlaybackRow*>(&voice_), static_cast<PlaybackRow*>(&music_), static_cast<PlaybackRow*>(&mix_)}) {
        if (row->State() == RowState::kPlaying || row->State() == RowState::kPaused) row->Stop();
    }
    music_.CancelRender();
}

bool StudioKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::KeyPress) {
        bool used = false;
        errors_.Run([&] { used = Press(*static_cast<QKeyEvent*>(event)); });
        if (used) return true;
    }
    return QObject::eventFilter(watched, event);
}

bool StudioKeys::Press(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Escape:
            StopAll();
            return true;
        default:
            return false;
    }
}

}  // namespace sonavel
