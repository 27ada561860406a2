// Drawing the lyrics strip: two lines over the skin's lane, the sung part in the studio's amber.
#include "app/LyricsStrip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "skin/SkinLibrary.h"
#include "skin/SkinTable.h"

namespace sonavel {

namespace {

QFont LyricsFont(int px) {
    // A face with every CJK character; Latin letters come from it too, so both stand on one baseline.
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(px);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The largest size from px down to the smallest readable one at which text fits width.
QFont Fitting(const QString& text, int px, double width) {
    QFont font = LyricsFont(px);
    while (px > LyricsStrip::kSmallestTextPx && QFontMetricsF(font).horizontalAdvance(text) > width) {
        font = LyricsFont(--px);
    }
    return font;
}

}  // namespace

LyricsStrip::LyricsStrip(const skin::SkinLibrary& skin, QWidget* window)
    : SkinImage(skin::Of(skin::Id::kLyrics), skin, window) {
    hide();
}

void LyricsStrip::SetLyrics(std::shared_ptr<const lyrics::Lyrics> lyrics) {
    lyrics_ = std::move(lyrics);
    ShowAt(songMs_);
    update();
}

void LyricsStrip::ShowAt(int32_t songMs) {
    songMs_ = songMs;
    const lyrics::StripMoment moment = lyrics_ ? lyrics::MomentAt(*lyrics_, songMs) : lyrics::StripMoment{};
    const bool changed = moment.current != moment_.current || moment.next != moment_.next ||
                         std::abs(moment.sungChars - moment_.sungChars) > 1e-6 || moment.countInMs != moment_.countInMs;
    moment_ = moment;
    // The fill edge is measured now, so that it can be read without a paint.
    fillEdge_ = -1;
    if (lyrics_ && moment_.current >= 0) {
        const QString text = CurrentText();
        const QRectF lane = Lane().adjusted(56, 0, -12, 0);
        const QFontMetricsF metrics(Fitting(text, kCurrentTextPx, lane.width()));
        const auto whole = static_cast<qsizetype>(std::floor(moment_.sungChars));
        const double partial = moment_.sungChars - double(whole);
        const double sung = metrics.horizontalAdvance(text.left(whole)) +
                            (whole < text.size() ? partial * metrics.horizontalAdvance(text.mid(whole, 1)) : 0.0);
        const double width = metrics.horizontalAdvance(text);
        // A line wider than the lane keeps its sung edge in sight.
        double left = lane.left() + std::max(0.0, (lane.width() - width) / 2);
        if (width > lane.width())
            left = std::clamp(lane.left() + lane.width() * 0.6 - sung, lane.right() - width, lane.left());
        lineLeft_ = left;
        fillEdge_ = left + sung;
    }
    if (changed) update();
}

QString LyricsStrip::CurrentText() const {
    if (!lyrics_ || moment_.current < 0) return {};
    return lyrics_->lines[size_t(moment_.current)].text;
}

QString LyricsStrip::SecondText() const {
    if (!lyrics_) return {};
    if (moment_.current >= 0 && !lyrics_->lines[size_t(moment_.current)].translation.isEmpty()) {
        return lyrics_->lines[size_t(moment_.current)].translation;
    }
    return moment_.next >= 0 ? lyrics_->lines[size_t(moment_.next)].text : QString();
}

QRectF LyricsStrip::Lane() const {
    // Where the skin paints the lane, in window coordinates, moved into the strip's.
    return QRectF(14.5, 361.5, 511, 56).translated(-x(), -y());
}

void LyricsStrip::paintEvent(QPaintEvent* event) {
    SkinImage::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    DrawUnder(painter);
    if (!lyrics_) return;
    DrawCountIn(painter);
    DrawLines(painter);
}

// The lamps at the lane's left light up three seconds before the words and go out one a second.
void LyricsStrip::DrawCountIn(QPainter& painter) {
    if (moment_.countInMs < 0) return;
    const int lit = std::clamp(int(std::ceil(moment_.countInMs / 1000.0)), 0, 3);
    const QRectF lane = Lane();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < lit; ++i) {
        const QPointF centre(lane.left() + 15.5 + i * 12, lane.top() + 16);
        QRadialGradient glow(centre, 7);
        glow.setColorAt(0, QColor(skin::palette::kAmberSoft));
        glow.setColorAt(0.5, QColor(skin::palette::kAmber));
        glow.setColorAt(1, QColor(0xff, 0xb3, 0x47, 0));
        painter.setBrush(glow);
        painter.drawEllipse(centre, 7, 7);
    }
}

void LyricsStrip::DrawLines(QPainter& painter) {
    const QRectF lane = Lane().adjusted(56, 0, -12, 0);
    const QRectF top(lane.left(), lane.top() + 2, lane.width(), 28);
    const QRectF bottom(lane.left(), lane.top() + 31, lane.width(), 24);
    painter.save();
    painter.setClipRect(lane);
    const QString current = CurrentText();
    if (!current.isEmpty()) {
        const QFont font = Fitting(current, kCurrentTextPx, lane.width());
        const QFontMetricsF metrics(font);
        const double left = lineLeft_;
        const double sung = fillEdge_;
        const double baseline = top.center().y() + (metrics.ascent() - metrics.descent()) / 2;
        painter.setFont(font);
        painter.setPen(QColor(skin::palette::kText));
        painter.drawText(QPointF(left, baseline), current);
        // The sung part over it, in the studio's light.
        painter.save();
        painter.setClipRect(QRectF(left - 2, top.top(), std::max(0.0, sung - left + 2), top.height()),
                            Qt::IntersectClip);
        painter.setPen(QColor(skin::palette::kAmber));
        painter.drawText(QPointF(left, baseline), current);
        painter.restore();
    }
    const QString second = SecondText();
    if (!second.isEmpty()) {
        const QFont font = Fitting(second, kNextTextPx, lane.width());
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(second);
        const double left = lane.left() + std::max(0.0, (lane.width() - width) / 2);
        const double baseline = bottom.center().y() + (metrics.ascent() - metrics.descent()) / 2;
        painter.setFont(font);
        painter.setPen(QColor(0x9a, 0xa6, 0xba));
        painter.drawText(QPointF(left, baseline), second);
    }
    painter.restore();
}

}  // namespace sonavel
