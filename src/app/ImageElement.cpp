// TImage: drawing of a skin bitmap and the mouse event order the handlers rely on.
#include "app/ImageElement.h"

#include <QEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <stdexcept>

#include "app/ErrorBox.h"

namespace sonavel {

TImage::TImage(QWidget* parent) : QWidget(parent) {
    // Moves are reported without a held button too, as the title drag needs.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

namespace {

// The picture as drawn: with keyed on, every pixel of the bottom-left pixel's colour is clear.
QImage KeyOut(const QImage& picture, bool keyed) {
    QImage drawn = picture;
    if (!keyed || drawn.isNull()) return drawn;
    const QRgb key = picture.pixel(0, picture.height() - 1);
    for (int y = 0; y < drawn.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(drawn.scanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            if (line[x] == key) line[x] = 0;
        }
    }
    return drawn;
}

}  // namespace

void TImage::LoadFromFile(const QString& path) {
    // Read from the file every time: the skin may change on disk while the studio runs.
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw std::runtime_error(
            QStringLiteral("Cannot load the bitmap \"%1\": %2").arg(path, reader.errorString()).toStdString());
    }
    picture_ = image.convertToFormat(QImage::Format_ARGB32);
    picturePath_ = path;
    drawn_ = KeyOut(picture_, transparent_);
    update();
    emit pictureChanged();
}

void TImage::SetStretch(bool on) {
    stretch_ = on;
    update();
}

void TImage::SetTransparent(bool on) {
    if (transparent_ == on) return;
    transparent_ = on;
    if (picture_.isNull()) return;
    drawn_ = KeyOut(picture_, transparent_);
    update();
    emit pictureChanged();
}

void TImage::SetHandCursor(bool on) {
    if (on) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void TImage::SetHint(const QString& hint) { setToolTip(hint); }

void TImage::SetLeft(int v) { move(v, y()); }
void TImage::SetTop(int v) { move(x(), v); }
void TImage::SetWidth(int v) { resize(v, height()); }
void TImage::SetHeight(int v) { resize(width(), v); }

void TImage::SetEnabled(bool on) { setEnabled(on); }

void TImage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A disabled element is not there for the mouse: presses reach what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        if (!isEnabled()) {
            held_ = {};
            secondOfDouble_ = false;
        }
    }
    QWidget::changeEvent(event);
}

bool TImage::IsOpaqueAt(int x, int y) const {
    if (drawn_.isNull() || !rect().contains(x, y)) return false;
    int px = x;
    int py = y;
    if (stretch_) {
        px = x * drawn_.width() / qMax(1, width());
        py = y * drawn_.height() / qMax(1, height());
    }
    if (px >= drawn_.width() || py >= drawn_.height()) return false;
    return qAlpha(drawn_.pixel(px, py)) != 0;
}

void TImage::paintEvent(QPaintEvent*) {
    if (drawn_.isNull()) return;
    QPainter painter(this);
    if (stretch_) {
        painter.drawImage(rect(), drawn_);
    } else {
        painter.drawImage(QPoint(0, 0), drawn_);
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    held_ |= event->button();
    if (event->button() == Qt::LeftButton) secondOfDouble_ = false;
    const QPoint p = event->position().toPoint();
    if (OnMouseDown) RunHandler([&] { OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y()); });
}

// The second press of a double click is a press like any other, but its release does not
// click again: a double click runs the click action once.
void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    held_ |= event->button();
    if (event->button() == Qt::LeftButton) secondOfDouble_ = true;
    const QPoint p = event->position().toPoint();
    if (OnMouseDown) RunHandler([&] { OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y()); });
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (OnMouseMove) RunHandler([&] { OnMouseMove(this, event->modifiers(), p.x(), p.y()); });
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    const bool wasHeld = held_.testFlag(button);
    held_ &= ~Qt::MouseButtons(button);
    const QPoint p = event->position().toPoint();
    const Qt::KeyboardModifiers shift = event->modifiers();
    if (button == Qt::LeftButton) {
        const bool click = wasHeld && !secondOfDouble_ && rect().contains(p);
        secondOfDouble_ = false;
        if (click && OnClick) RunHandler([&] { OnClick(this); });
    }
    // The release handler runs after the click action has returned, whatever it did.
    if (OnMouseUp) RunHandler([&] { OnMouseUp(this, button, shift, p.x(), p.y()); });
}

}  // namespace sonavel
