// The banner's picture and caption.
#include "app/Banner.h"

#include <QLabel>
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
}

}  // namespace sonavel
