// The studio's keys: what a key pressed anywhere in the window does to the rows.
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace sonavel {

class ErrorReport;
class MixRow;
class MusicRow;
class VoiceRow;

class StudioKeys : public QObject {
    Q_OBJECT
public:
    // Watches the window's key presses (and its children's). GUI thread.
    StudioKeys(QWidget* window, VoiceRow& voice, MusicRow& music, MixRow& mix, ErrorReport& errors);

    // Esc: whatever runs stops (a take ends and is kept), and the clip's render is cancelled.
    void StopAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the key did something.
    bool Press(const QKeyEvent& key);

    QWidget* window_;
    VoiceRow& voice_;
    MusicRow& music_;
    MixRow& mix_;
    ErrorReport& errors_;
};

}  // namespace sonavel
