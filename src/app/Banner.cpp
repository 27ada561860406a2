// The banner's picture and caption.
#include "app/Banner.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "skin/SkinTable.h"
#include "ui/SkinImage.h"

namespace sonavel {

StudioBanner::StudioBanner(QWidget* window, const skin::SkinLibrary& skin)
    : QObject(window), panel_(new QWidget(window)) {
    const skin::Element& panel = skin::Of(skin::Id::kBanner);
    panel_->setObjectName(QString::fromLatin1(panel.name));
    panel_->setGeometry(panel.rect);
    // The banner's picture is drawn at its own size from the corner and cut at the panel's edges.
    image_ = new SkinImage(skin::Of(skin::Id::kBannerImage), skin, panel_);

    const skin::Element& caption = skin::Of(skin::Id::kBannerLabel);
    label_ = new QLabel(QStringLiteral("Sonavel Studio"), panel_);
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

    // A notice is longer than the caption: it takes the banner's width, in a smaller type, over a dark lane.
    notice_ = new QLabel(panel_);
    notice_->setObjectName(QStringLiteral("banner.notice"));
    notice_->setGeometry(panel_->rect());
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-size: 12px; padding: 2px 6px; }")
                               .arg(QColor(skin::palette::kLane).name(), QColor(skin::palette::kAmberSoft).name()));
    notice_->hide();
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, notice_, &QWidget::hide);
}

void StudioBanner::ShowNotice(const QString& text, int ms) {
    notice_->setText(text);
    notice_->setToolTip(text);
    notice_->show();
    notice_->raise();
    noticeTimer_->start(ms);
}

}  // namespace sonavel
