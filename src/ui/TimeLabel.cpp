// Time labels: their text and their look.
#include "ui/TimeLabel.h"

#include "skin/SkinTable.h"

namespace sonavel {

// Formats millisecond counts as label text and builds the labels that show it; a new label starts
// with the text TimeText gives for 0.
QString TimeText(int32_t ms) {
    // Clamped before dividing: -61000 would otherwise give -1 minutes and -1 seconds.
    if (ms < 0) ms = 0;
    const int32_t seconds = ms / 1000;
    // Width 2 only pads: 754999 gives "12:34", 6000000 gives "100:00".
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0'));
}

QLabel* MakeTimeLabel(const skin::Element& element, QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("00:00"), parent);
    label->setObjectName(QString::fromLatin1(element.name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    label->setGeometry(element.rect);
    // Fixes minimum and maximum size, so longer text cannot resize it.
    label->setFixedSize(element.rect.size());
    if (element.hint != nullptr) label->setToolTip(QString::fromUtf8(element.hint));
    return label;
}

}  // namespace sonavel
