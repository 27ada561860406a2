// The studio's keys: what a key pressed anywhere in the window does to the rows.
#pragma once

#include <QObject>
#include <cstdint>

class QKeyEvent;
class QWidget;

namespace sonavel {

class ErrorReport;
class MixRow;
class PlaybackRow;
class SkinImage;
class StudioModel;
class MusicRow;
class VoiceRow;

class StudioKeys : public QObject {
    Q_OBJECT
public:
    // Watches the window's key presses. Space plays or pauses, R starts and ends a take, Esc stops, Ctrl+O opens
    // a song, Ctrl+S saves the mix, + and - change the clip's key, Left and Right move the focused knob by a
    // second. GUI thread.
    StudioKeys(QWidget* window, VoiceRow& voice, MusicRow& music, MixRow& mix, const StudioModel& model,
               ErrorReport& errors);

    // Esc: whatever runs stops (a take ends and is kept), and the clip's render is cancelled.
    void StopAll();
    // Space: plays, pauses or resumes the row that played or recorded last (the music row at first).
    void PlayOrPause();
    // The knob the arrow keys move: the position knob (the voice row's, or either end of the clip) pressed
    // last; none until one was.
    SkinImage* FocusedKnob() const { return focusedKnob_; }
    // Left and Right: the focused knob one second back or on.
    void MoveFocusedKnob(int32_t deltaMs);
    // A panel over the rows whose own controls take the keys first while it shows (the take list: arrows
    // move through its rows); closed, the keys are the studio's again.
    void KeepKeysIn(QWidget* panel) { panel_ = panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the key did something.
    bool Press(const QKeyEvent& key);
    // Whether a key press sent to receiver is the studio's to take.
    bool OwnKeyFor(QObject* receiver) const;

    QWidget* window_;
    VoiceRow& voice_;
    MusicRow& music_;
    MixRow& mix_;
    const StudioModel& model_;
    ErrorReport& errors_;
    PlaybackRow* lastUsed_ = nullptr;
    SkinImage* focusedKnob_ = nullptr;
    QWidget* panel_ = nullptr;
};

}  // namespace sonavel
