// The knob label's look and place.
#include "ui/KnobLabel.h"

#include "skin/SkinTable.h"
#include "ui/SkinImage.h"

namespace sonavel {

KnobLabel::KnobLabel(SkinImage* knob, QWidget* surface) : QLabel(surface), knob_(knob) {
    // Derived from the knob's name, which must be set before the label is made.
    setObjectName(knob->objectName() + QStringLiteral(".label"));
    namespace p = skin::palette;
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 3px;"
                                 " padding: 0px 3px; font-size: 11px; }")
                      .arg(QColor(p::kLane).name(), QColor(p::kAmber).name(), QColor(p::kPanelEdge).name()));
    // The label may lie over other controls; the mouse passes through to them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void KnobLabel::Show(const QString& text) {
    setText(text);
    // The size must fit the new text before width() and height() place the label below.
    adjustSize();
    const QWidget* surface = parentWidget();
    int x = knob_->x() + knob_->width() / 2 - width() / 2;
    x = std::clamp(x, 0, surface->width() - width());
    // One pixel of gap above the knob; near the top edge the label stops at 0 and may cover the
    // knob.
    const int y = std::max(0, knob_->y() - height() - 1);
    move(x, y);
    show();
    raise();
}

// Truncates, never rounds up: 83456 ms are 834 tenths, shown as "01:23.4". Minutes are not wrapped
// into hours.
QString TimeTextTenths(int32_t ms) {
    if (ms < 0) ms = 0;
    const int32_t tenths = ms / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600, 2, 10, QChar('0'))
        .arg(tenths / 10 % 60, 2, 10, QChar('0'))
        .arg(tenths % 10);
}

}  // namespace sonavel
