// Title strip: drag, minimise, close and help.
#include "app/TitleBar.h"

#include <QWidget>

#include "skin/SkinTable.h"
#include "ui/ErrorReport.h"
#include "ui/SkinImage.h"

namespace sonavel {

TitleBar::TitleBar(QWidget* window, const skin::SkinLibrary& skin, ErrorReport& errors)
    : QObject(window), window_(window), panel_(new QWidget(window)) {
    const skin::Element& strip = skin::Of(skin::Id::kHeader);
    panel_->setObjectName(QString::fromLatin1(strip.name));
    panel_->setGeometry(strip.rect);
    image_ = new SkinImage(skin::Of(skin::Id::kHeaderImage), skin, panel_);
    minimize_ = new SkinImage(skin::Of(skin::Id::kMinimize), skin, panel_);
    close_ = new SkinImage(skin::Of(skin::Id::kClose), skin, panel_);
    help_ = new SkinImage(skin::Of(skin::Id::kHelp), skin, panel_);

    connect(minimize_, &SkinImage::clicked, this, [this] { window_->showMinimized(); });
    connect(close_, &SkinImage::clicked, this, [this] { window_->close(); });
    connect(help_, &SkinImage::clicked, this, errors.Guarded([this] { emit helpRequested(); }));

    // Any button starts and ends a drag; the window follows every move in between, held button or not, as
    // the strip holds the mouse from a left press until its release.
    connect(image_, &SkinImage::pressed, this, [this](Qt::MouseButton, QPoint at) {
        grab_ = at;
        dragging_ = true;
    });
    connect(image_, &SkinImage::moved, this, [this](QPoint at) {
        if (!dragging_) return;
        window_->move(window_->x() + at.x() - grab_.x(), window_->y());
        window_->move(window_->x(), window_->y() + at.y() - grab_.y());
    });
    connect(image_, &SkinImage::released, this, [this](Qt::MouseButton, QPoint) {
        grab_ = {};
        dragging_ = false;
    });
}

}  // namespace sonavel
