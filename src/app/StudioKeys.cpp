// Keys of the studio, mapped onto the rows' own actions.
#include "app/StudioKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "rows/MixRow.h"
#include "rows/MusicRow.h"
#include "rows/StudioModel.h"
#include "rows/VoiceRow.h"
#include "ui/ErrorReport.h"
#include "ui/SkinImage.h"

namespace sonavel {

namespace {
// How far an arrow key moves a knob.
constexpr int32_t kArrowStepMs = 1000;
}  // namespace

StudioKeys::StudioKeys(QWidget* window, VoiceRow& voice, MusicRow& music, MixRow& mix, const StudioModel& model,
                       ErrorReport& errors)
    : QObject(window), window_(window), voice_(voice), music_(music), mix_(mix), model_(model), errors_(errors) {
    // Keys reach the widget that has the focus, which after a list, a menu or a dialog closed may be any child
    // of the window (a list's button that eats the arrows): the studio looks at every key press meant for its
    // window, whichever child it was sent to.
    qApp->installEventFilter(this);
    // The row Space plays or pauses: the one that played or recorded last.
    for (PlaybackRow* row :
         {static_cast<PlaybackRow*>(&voice_), static_cast<PlaybackRow*>(&music_), static_cast<PlaybackRow*>(&mix_)}) {
        connect(row, &Row::stateChanged, this, [this, row](RowState state) {
            if (state == RowState::kPlaying || state == RowState::kRecording) lastUsed_ = row;
        });
    }
    // The arrows move the position knob pressed last (a click or the start of a drag).
    for (SkinImage* knob : {voice_.Knob(), music_.StartKnob(), music_.EndKnob()}) {
        connect(knob, &SkinImage::pressed, this, [this, knob](Qt::MouseButton button, QPoint) {
            if (button == Qt::LeftButton) focusedKnob_ = knob;
        });
    }
}

void StudioKeys::MoveFocusedKnob(int32_t deltaMs) {
    if (focusedKnob_ == voice_.Knob()) {
        voice_.MoveKnobBy(deltaMs);
    } else if (focusedKnob_ == music_.StartKnob() || focusedKnob_ == music_.EndKnob()) {
        music_.MoveClipEdge(focusedKnob_ == music_.EndKnob(), deltaMs);
    }
}

void StudioKeys::PlayOrPause() {
    PlaybackRow* row = lastUsed_;
    if (row == nullptr) row = music_.State() != RowState::kEmpty ? static_cast<PlaybackRow*>(&music_) : &voice_;
    // A take is ended by R (or Esc), not paused.
    if (row->Locked() || row->State() == RowState::kRecording) return;
    if (row->State() == RowState::kPlaying) {
        row->Pause();
    } else {
        row->Play();
    }
}

void StudioKeys::StopAll() {
    if (voice_.State() == RowState::kRecording) voice_.Record();
    for (PlaybackRow* row :
         {static_cast<PlaybackRow*>(&voice_), static_cast<PlaybackRow*>(&music_), static_cast<PlaybackRow*>(&mix_)}) {
        if (row->State() == RowState::kPlaying || row->State() == RowState::kPaused) row->Stop();
    }
    mix_.CancelSave();
    music_.CancelRender();
}

bool StudioKeys::OwnKeyFor(QObject* receiver) const {
    if (receiver == window_) return true;
    if (!receiver->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(receiver);
    // A menu or a dialog of the window is a window of its own: its keys are its own.
    if (widget->window() != window_) return false;
    // An open panel's controls first; what they leave comes up to the window.
    return panel_ == nullptr || !panel_->isVisible() || !panel_->isAncestorOf(widget);
}

bool StudioKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && OwnKeyFor(watched)) {
        // A key that failed is told once: the press is taken, so it does not come again from the parents.
        bool used = true;
        errors_.Run([&] { used = Press(*static_cast<QKeyEvent*>(event)); });
        if (used) return true;
    }
    return QObject::eventFilter(watched, event);
}

bool StudioKeys::Press(const QKeyEvent& key) {
    const bool control = key.modifiers().testFlag(Qt::ControlModifier);
    const int semitones = model_.GetClipSound().keySemitones;
    switch (key.key()) {
        case Qt::Key_Escape:
            StopAll();
            return true;
        case Qt::Key_Space:
            PlayOrPause();
            return true;
        case Qt::Key_R:
            if (control || voice_.Locked()) return false;
            voice_.Record();
            return true;
        case Qt::Key_O:
            if (!control || music_.Locked() || !music_.OpenButton()->isEnabled()) return false;
            music_.Open();
            return true;
        case Qt::Key_S:
            if (!control || mix_.Locked() || !mix_.SaveButton()->isEnabled()) return false;
            mix_.Save();
            return true;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            music_.SetKey(semitones + 1);
            return true;
        case Qt::Key_Minus:
            music_.SetKey(semitones - 1);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (focusedKnob_ == nullptr) return false;
            MoveFocusedKnob(key.key() == Qt::Key_Left ? -kArrowStepMs : kArrowStepMs);
            return true;
        default:
            return false;
    }
}

}  // namespace sonavel
