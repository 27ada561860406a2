// The banner under the title strip: its picture and the studio's name while nothing is loaded, the song and its
// clip while nothing runs, and what runs (with the level meter) while something does.
#pragma once

#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include "signal/LevelMeter.h"

class QLabel;
class QTimer;

namespace sonavel {

class SkinImage;
namespace skin {
class SkinLibrary;
}

// What the banner shows over its picture.
struct BannerContent {
    enum class Mode { kCaption, kSong, kRunning } mode = Mode::kCaption;
    QString line1;  // the song's title, or what runs
    QString line2;  // the clip in the song, or elapsed / total
    bool meter = false;
    LevelView levels;
};

// The status and meter drawn over the banner's picture.
class BannerView : public QWidget {
    Q_OBJECT
public:
    explicit BannerView(QWidget* panel);
    void Show(const BannerContent& content);
    const BannerContent& Content() const { return content_; }

    // Where the two lines go and what of them is drawn (a line that does not fit is cut with "…").
    struct Lines {
        QRect box1, box2;  // where each line is drawn
        QString shown1, shown2;
        int width1 = 0, width2 = 0;  // the drawn texts' widths
    };
    Lines LayOut(const BannerContent& content) const;
    // The fonts of the two lines.
    QFont Font1() const;
    QFont Font2() const;

signals:
    // A left click on the banner (it starts the input check while nothing runs).
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BannerContent content_;
};

class StudioBanner : public QObject {
    Q_OBJECT
public:
    StudioBanner(QWidget* window, const skin::SkinLibrary& skin);

    QWidget* Panel() const { return panel_; }
    SkinImage* Image() const { return image_; }
    QLabel* Label() const { return label_; }
    QLabel* Notice() const { return notice_; }
    BannerView* View() const { return view_; }

    void Show(const BannerContent& content);
    // Shows a one-line notice in the banner for a few seconds, over whatever it shows.
    void ShowNotice(const QString& text, int ms = 5000);

private:
    QWidget* panel_;
    SkinImage* image_;
    QLabel* label_;
    BannerView* view_;
    QLabel* notice_;
    QTimer* noticeTimer_;
};

}  // namespace sonavel
