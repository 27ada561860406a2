// The small label that shows where a knob stands while it is dragged.
#pragma once

#include <QLabel>

namespace sonavel {

class SkinImage;

class KnobLabel : public QLabel {
    Q_OBJECT
public:
    // Shown over knob on the window surface; hidden until Show.
    KnobLabel(SkinImage* knob, QWidget* surface);

    // Shows text centred above the knob, kept inside the window.
    void Show(const QString& text);

private:
    SkinImage* knob_;
};

// ms as "mm:ss.d" (tenths of a second), for a place in the song.
QString TimeTextTenths(int32_t ms);

}  // namespace sonavel
