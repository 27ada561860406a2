// Drawing of cached skin pictures and the order of press, click and release.
#include "ui/SkinImage.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "skin/SkinLibrary.h"
#include "skin/SkinTable.h"

namespace sonavel {

namespace {

// The picture as drawn: every pixel of the bottom-left pixel's colour clear when keyed.
QImage KeyOut(const QImage& picture, bool keyed) {
    QImage drawn = picture.convertToFormat(QImage::Format_ARGB32);
    if (!keyed || drawn.isNull()) return drawn;
    const QRgb key = drawn.pixel(0, drawn.height() - 1);
    for (int y = 0; y < drawn.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(drawn.scanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            if (line[x] == key) line[x] = 0;
        }
    }
    return drawn;
}

// A disabled control's look, derived from its own picture: its colours pulled towards grey and faded, so that
// it reads as unavailable on any skin without art of its own.
QImage Dimmed(const QImage& drawn) {
    QImage dimmed = drawn;
    for (int y = 0; y < dimmed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(dimmed.scanLine(y));
        for (int x = 0; x < dimmed.width(); ++x) {
            const QRgb c = line[x];
            if (qAlpha(c) == 0) continue;
            const int grey = qGray(c);
            auto toward = [grey](int v) { return (v + 3 * grey) / 4; };
            line[x] = qRgba(toward(qRed(c)), toward(qGreen(c)), toward(qBlue(c)), qAlpha(c) * 2 / 5);
        }
    }
    return dimmed;
}

}  // namespace

SkinImage::SkinImage(QWidget* parent) : QWidget(parent) {
    // Moves are reported without a held button too: the title strip's drag needs them.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

SkinImage::SkinImage(const skin::Element& element, const skin::SkinLibrary& library, QWidget* parent)
    : SkinImage(parent) {
    setObjectName(QString::fromLatin1(element.name));
    setGeometry(element.rect);
    stretch_ = (element.drawing & skin::kStretched) != 0;
    transparent_ = (element.drawing & skin::kTransparent) != 0;
    SetHandCursor((element.drawing & skin::kHandCursor) != 0);
    if (element.hint != nullptr) setToolTip(QString::fromUtf8(element.hint));
    auto set = [&library, this](Picture& slot, const char* file) {
        Set(slot, library.Picture(file), file != nullptr ? QString::fromLatin1(file) : QString(),
            library.Picture2x(file));
    };
    set(normal_, element.picture);
    set(pressed_, element.pressed);
    set(alternate_, element.alternate);
}

SkinImage::Drawn SkinImage::Prepare(const QImage& picture) const {
    Drawn drawn;
    drawn.original = picture;
    drawn.keyed = KeyOut(picture, transparent_);
    return drawn;
}

const QImage& SkinImage::Drawn::Disabled() const {
    if (dimmed_.isNull() && !keyed.isNull()) dimmed_ = Dimmed(keyed);
    return dimmed_;
}

void SkinImage::Set(Picture& slot, const QImage& picture, const QString& name, const QImage& picture2x) {
    slot.at1x = Prepare(picture);
    // A twin of another size would be drawn out of place: the 1x picture serves alone then.
    const bool twin = !picture.isNull() && picture2x.size() == picture.size() * 2;
    slot.at2x = twin ? Prepare(picture2x) : Drawn{};
    slot.name = picture.isNull() ? QString() : name;
}

void SkinImage::SetPicture(const QImage& picture, const QString& name, const QImage& picture2x) {
    Set(normal_, picture, name, picture2x);
    update();
    emit pictureChanged();
}

void SkinImage::SetPressedPicture(const QImage& picture, const QString& name, const QImage& picture2x) {
    Set(pressed_, picture, name, picture2x);
}

void SkinImage::ShowAlternate(bool on) {
    if (alternateOn_ == on) return;
    alternateOn_ = on;
    update();
    emit pictureChanged();
}

const SkinImage::Picture& SkinImage::Shown() const {
    if (held_ != Qt::NoButton && !pressed_.at1x.original.isNull()) return pressed_;
    if (alternateOn_ && !alternate_.at1x.original.isNull()) return alternate_;
    return normal_;
}

const QImage& SkinImage::ShownPicture() const { return Shown().at1x.original; }
QString SkinImage::ShownName() const { return Shown().name; }

void SkinImage::SetStretch(bool on) {
    stretch_ = on;
    update();
}

void SkinImage::Rekey() {
    for (Picture* slot : {&normal_, &pressed_, &alternate_}) {
        slot->at1x = Prepare(slot->at1x.original);
        slot->at2x = Prepare(slot->at2x.original);
    }
}

void SkinImage::SetTransparent(bool on) {
    if (transparent_ == on) return;
    transparent_ = on;
    Rekey();
    update();
    emit pictureChanged();
}

void SkinImage::SetHandCursor(bool on) {
    if (on) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void SkinImage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A disabled element is not there for the mouse: presses reach what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents, !isEnabled());
        update();
        emit pictureChanged();
        if (!isEnabled() && held_ != Qt::NoButton) {
            held_ = {};
            secondOfDouble_ = false;
            update();
            emit pictureChanged();
        }
    }
    QWidget::changeEvent(event);
}

// A right click on something to click or drag is that element's press and release; elsewhere (a background,
// a track) the window offers its menu.
void SkinImage::contextMenuEvent(QContextMenuEvent* event) {
    if (cursor().shape() == Qt::PointingHandCursor) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool SkinImage::IsOpaqueAt(int x, int y) const {
    const QImage& drawn = Shown().at1x.keyed;
    if (drawn.isNull() || !rect().contains(x, y)) return false;
    int px = x;
    int py = y;
    if (stretch_) {
        px = x * drawn.width() / qMax(1, width());
        py = y * drawn.height() / qMax(1, height());
    }
    if (px >= drawn.width() || py >= drawn.height()) return false;
    return qAlpha(drawn.pixel(px, py)) != 0;
}

void SkinImage::SetFilled(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == filled_) return;
    filled_ = fraction;
    update();
    emit pictureChanged();
}

void SkinImage::paintEvent(QPaintEvent*) {
    const Picture& shown = Shown();
    const bool enabled = isEnabled();
    const QImage& drawn1x = enabled ? shown.at1x.keyed : shown.at1x.Disabled();
    if (drawn1x.isNull()) return;
    QPainter painter(this);
    const QRect target = stretch_ ? rect() : QRect(QPoint(0, 0), drawn1x.size());
    // Device pixels to one of this element's pixels where the painting lands: 2 on a screen of twice the
    // density, 1 when the window composes itself into an image for its colour key (which so stays the same at
    // every scale).
    const QTransform device = painter.deviceTransform();
    const double deviceScale = std::hypot(device.m11(), device.m12());
    const QImage& drawn2x = enabled ? shown.at2x.keyed : shown.at2x.Disabled();
    const bool sharp = deviceScale > 1.0 && !drawn2x.isNull();
    const QImage& drawn = sharp ? drawn2x : drawn1x;
    // The twin lands pixel for pixel at twice the density; at other densities it is resampled smoothly.
    if (sharp && std::abs(target.width() * deviceScale - drawn.width()) > 0.5) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    if (filled_ >= 1.0) {
        painter.drawImage(target, drawn);
        return;
    }
    // The filled part as it is, the rest faded.
    const int split = int(std::lround(filled_ * target.width()));
    // The twin is split where the drawn part ends, to the device pixel.
    const int sourceSplit =
        sharp ? split * drawn.width() / std::max(1, target.width()) : int(std::lround(filled_ * drawn.width()));
    painter.drawImage(QRect(target.left(), target.top(), split, target.height()), drawn,
                      QRect(0, 0, sourceSplit, drawn.height()));
    painter.setOpacity(0.3);
    painter.drawImage(QRect(target.left() + split, target.top(), target.width() - split, target.height()), drawn,
                      QRect(sourceSplit, 0, drawn.width() - sourceSplit, drawn.height()));
}

void SkinImage::Press(QMouseEvent* event, bool secondOfDouble) {
    const bool wasHeld = held_ != Qt::NoButton;
    held_ |= event->button();
    if (event->button() == Qt::LeftButton) secondOfDouble_ = secondOfDouble && !everyClickCounts_;
    if (!wasHeld && !pressed_.at1x.original.isNull()) {
        update();
        emit pictureChanged();
    }
    emit pressed(event->button(), event->position().toPoint());
}

void SkinImage::mousePressEvent(QMouseEvent* event) { Press(event, false); }

// The second press of a double click is a press like any other, but its release does not click again:
// a double click runs the click action once.
void SkinImage::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, true); }

void SkinImage::mouseMoveEvent(QMouseEvent* event) { emit moved(event->position().toPoint()); }

void SkinImage::mouseReleaseEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    const bool wasHeld = held_.testFlag(button);
    const QPoint at = event->position().toPoint();
    // The click action runs while the pressed picture still shows: a button that opens a dialog stays
    // pressed until the dialog closes.
    if (button == Qt::LeftButton) {
        const bool click = wasHeld && !secondOfDouble_ && rect().contains(at);
        secondOfDouble_ = false;
        if (click) emit clicked();
    }
    // The normal picture comes back whatever the click did, also to a button its own action disabled.
    const bool showedPressed = held_ != Qt::NoButton && !pressed_.at1x.original.isNull();
    held_ &= ~Qt::MouseButtons(button);
    if (showedPressed && held_ == Qt::NoButton) {
        update();
        emit pictureChanged();
    }
    emit released(button, at);
}

}  // namespace sonavel
