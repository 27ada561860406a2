// The title strip: the header picture that drags the frameless window, and minimise, close and help.
#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

namespace sonavel {

class ErrorReport;
class SkinImage;
namespace skin {
class SkinLibrary;
}

class TitleBar : public QObject {
    Q_OBJECT
public:
    TitleBar(QWidget* window, const skin::SkinLibrary& skin, ErrorReport& errors);

    QWidget* Panel() const { return panel_; }
    SkinImage* Image() const { return image_; }
    SkinImage* MinimizeButton() const { return minimize_; }
    SkinImage* CloseButton() const { return close_; }
    SkinImage* HelpButton() const { return help_; }

signals:
    void helpRequested();

private:
    QWidget* window_;
    QWidget* panel_;
    SkinImage* image_;
    SkinImage* minimize_;
    SkinImage* close_;
    SkinImage* help_;
    // Where on the strip the drag took hold; the window moves so that this point stays under the pointer.
    QPoint grab_;
    bool dragging_ = false;
};

}  // namespace sonavel
