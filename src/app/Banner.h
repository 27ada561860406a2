// The banner under the title strip: its picture and the studio's name.
#pragma once

#include <QObject>

class QLabel;
class QWidget;

namespace sonavel {

class SkinImage;
namespace skin {
class SkinLibrary;
}

class StudioBanner : public QObject {
    Q_OBJECT
public:
    StudioBanner(QWidget* window, const skin::SkinLibrary& skin);

    QWidget* Panel() const { return panel_; }
    SkinImage* Image() const { return image_; }
    QLabel* Label() const { return label_; }

private:
    QWidget* panel_;
    SkinImage* image_;
    QLabel* label_;
};

}  // namespace sonavel
