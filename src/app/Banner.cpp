// The banner's picture, caption, status, meter and notices.
#include "app/Banner.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "skin/SkinTable.h"
#include "ui/SkinImage.h"

namespace sonavel {

namespace {

QColor Colour(QRgb rgb) { return QColor::fromRgba(rgb); }

}  // namespace

BannerView::BannerView(QWidget* panel) : QWidget(panel) {
    setObjectName(QStringLiteral("banner.view"));
    setGeometry(panel->rect());
    setCursor(Qt::PointingHandCursor);
}

void BannerView::Show(const BannerContent& content) {
    content_ = content;
    update();
}

// The press is the banner's (a right one opens the window's menu instead), so that its release comes here.
void BannerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
    } else {
        event->ignore();
    }
}

void BannerView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// The caption mode leaves the picture and the studio's name alone. The song mode writes over the picture's
// free lane; the running mode takes the whole banner for what runs and, when there is one, the meter: peak
// above RMS, the peak hold as a tick, the clip light at the right.
QFont BannerView::Font1() const {
    QFont font = this->font();
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

QFont BannerView::Font2() const {
    QFont font = this->font();
    font.setPixelSize(11);
    return font;
}

// Over the meter both lines share the top row: the elapsed time keeps its place at the right, and what runs is
// cut before it rather than drawn over it.
BannerView::Lines BannerView::LayOut(const BannerContent& content) const {
    constexpr int kGapPx = 6;
    const int left = content.mode == BannerContent::Mode::kSong ? 80 : 8;
    const int textWidth = width() - left - 6;
    const QFontMetrics first(Font1());
    const QFontMetrics second(Font2());
    Lines lines;
    lines.shown2 = second.elidedText(content.line2, Qt::ElideRight, textWidth);
    lines.width2 = second.horizontalAdvance(lines.shown2);
    int width1 = textWidth;
    if (content.meter) {
        lines.box2 = QRect(left + textWidth - lines.width2, 2, lines.width2, 16);
        width1 = std::max(0, textWidth - lines.width2 - kGapPx);
    } else {
        lines.box2 = QRect(left, 20, textWidth, 16);
    }
    lines.shown1 = first.elidedText(content.line1, Qt::ElideRight, width1);
    lines.width1 = first.horizontalAdvance(lines.shown1);
    lines.box1 = QRect(left, 2, width1, 16);
    return lines;
}

void BannerView::paintEvent(QPaintEvent*) {
    if (content_.mode == BannerContent::Mode::kCaption) return;
    namespace p = skin::palette;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    const int left = content_.mode == BannerContent::Mode::kSong ? 80 : 8;
    if (content_.mode == BannerContent::Mode::kRunning) {
        painter.fillRect(rect(), Colour(p::kLane));
    } else {
        painter.fillRect(QRect(left - 4, 2, width() - left + 2, height() - 4), Colour(p::kLane));
    }
    const Lines lines = LayOut(content_);
    painter.setFont(Font1());
    painter.setPen(Colour(p::kText));
    painter.drawText(lines.box1, Qt::AlignLeft | Qt::AlignVCenter, lines.shown1);
    painter.setFont(Font2());
    painter.setPen(Colour(p::kAmberSoft));
    painter.drawText(lines.box2, (content_.meter ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, lines.shown2);
    if (!content_.meter) return;

    // Bars from -60 dBFS (empty) to full scale, amber turning red in the top 6 dB.
    const QRect lane(left, 20, width() - left - 36, 16);
    painter.fillRect(lane, QColor(0x20, 0x28, 0x38));
    auto bar = [&](double db, int top, int height) {
        const int length = int(LevelMeter::BarFraction(db) * lane.width());
        const int redFrom = int(LevelMeter::BarFraction(-6.0) * lane.width());
        painter.fillRect(QRect(lane.left(), top, std::min(length, redFrom), height), Colour(p::kAmber));
        if (length > redFrom)
            painter.fillRect(QRect(lane.left() + redFrom, top, length - redFrom, height), Colour(p::kRecord));
    };
    bar(content_.levels.peakDb, lane.top() + 1, 6);
    bar(content_.levels.rmsDb, lane.top() + 9, 6);
    const int hold = lane.left() + int(LevelMeter::BarFraction(content_.levels.holdDb) * lane.width());
    if (content_.levels.holdDb > kSilenceDb)
        painter.fillRect(QRect(hold - 1, lane.top(), 2, lane.height()), Colour(p::kText));
    const QRectF light(width() - 30, lane.top() + 1, 24, 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(content_.levels.clipLit ? Colour(p::kRecord) : QColor(0x3a, 0x22, 0x26));
    painter.drawRoundedRect(light, 3, 3);
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(content_.levels.clipLit ? QColor(Qt::white) : QColor(0x8a, 0x6a, 0x70));
    painter.drawText(light, Qt::AlignCenter, QStringLiteral("CLIP"));
}

StudioBanner::StudioBanner(QWidget* window, const skin::SkinLibrary& skin)
    : QObject(window), panel_(new QWidget(window)) {
    const skin::Element& panel = skin::Of(skin::Id::kBanner);
    panel_->setObjectName(QString::fromLatin1(panel.name));
    panel_->setGeometry(panel.rect);
    // The banner's picture is drawn at its own size from the corner and cut at the panel's edges.
    image_ = new SkinImage(skin::Of(skin::Id::kBannerImage), skin, panel_);

    const skin::Element& caption = skin::Of(skin::Id::kBannerLabel);
    label_ = new QLabel(QStringLiteral("Sonavel 录音室"), panel_);
    label_->setObjectName(QString::fromLatin1(caption.name));
    label_->setAttribute(Qt::WA_TranslucentBackground);
    QFont font(QStringLiteral("新宋体"));
    font.setBold(true);
    font.setPixelSize(16);
    label_->setFont(font);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label_->setPalette(palette);
    label_->adjustSize();
    label_->move(caption.rect.topLeft());

    view_ = new BannerView(panel_);
    view_->setToolTip(QStringLiteral("点击测试麦克风：几秒钟内显示麦克风的音量，不录音。"));

    // A notice is longer than the caption: it takes the banner's width, in a smaller type, over a dark lane.
    notice_ = new QLabel(panel_);
    notice_->setObjectName(QStringLiteral("banner.notice"));
    notice_->setGeometry(panel_->rect());
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-size: 12px; padding: 2px 6px; }")
                               .arg(Colour(skin::palette::kLane).name(), Colour(skin::palette::kAmberSoft).name()));
    notice_->hide();
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, notice_, &QWidget::hide);
}

void StudioBanner::Show(const BannerContent& content) {
    label_->setVisible(content.mode == BannerContent::Mode::kCaption);
    view_->Show(content);
}

void StudioBanner::ShowNotice(const QString& text, int ms) {
    notice_->setText(text);
    notice_->setToolTip(text);
    notice_->show();
    notice_->raise();
    noticeTimer_->start(ms);
}

}  // namespace sonavel
