// The banner under the title strip: its picture and the studio's name.
#pragma once

#include <QObject>

class QLabel;
class QTimer;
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
    QLabel* Notice() const { return notice_; }

    // Shows a one-line notice in the banner for a few seconds, then its usual caption again.
    void ShowNotice(const QString& text, int ms = 5000);

private:
    QWidget* panel_;
    SkinImage* image_;
    QLabel* label_;
    QLabel* notice_;
    QTimer* noticeTimer_;
};

}  // namespace sonavel
