// The window as the skin lays it out: geometry, drawing modes, fonts, stacking, the
// colour-key mask and a start without the "img" folder.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "app/testing/WindowFixture.h"
#include "skin/MainData.h"

using sonavel::TImage;
using sonavel::TMainForm;
using sonavel::guitest::WindowFixture;
using sonavel::guitest::WindowOptions;

namespace {

struct Placed {
    const char* name;
    QRect geometry;  // in the parent's coordinates
    const char* parent;
};

// Where every element must be after the skin is applied.
std::vector<Placed> ExpectedLayout() {
    return {
        {"ImgClient", {0, 35, 540, 330}, "window"},      {"HeaderPanel", {0, 0, 540, 35}, "window"},
        {"ImgHeader", {0, 0, 540, 35}, "HeaderPanel"},   {"MinimizeBtn", {460, 6, 17, 17}, "HeaderPanel"},
        {"CloseBtn", {480, 6, 17, 17}, "HeaderPanel"},   {"HelpBtn", {500, 6, 17, 17}, "HeaderPanel"},
        {"NewsPanel", {149, 48, 240, 40}, "window"},     {"ImgNews", {0, 0, 240, 40}, "NewsPanel"},
        {"CurTime1", {50, 97, 41, 13}, "window"},        {"TotalTime1", {460, 97, 41, 13}, "window"},
        {"CurTime2", {50, 220, 41, 13}, "window"},       {"TotalTime2", {460, 220, 41, 13}, "window"},
        {"Track1", {55, 123, 430, 2}, "window"},         {"Track2", {55, 247, 430, 2}, "window"},
        {"Slider1", {55, 107, 35, 35}, "window"},        {"LeftSlider2", {55, 231, 35, 35}, "window"},
        {"RightSlider2", {450, 231, 35, 35}, "window"},  {"RecordBtn1", {184, 162, 45, 35}, "window"},
        {"PlayBtn1", {241, 165, 30, 35}, "window"},      {"PauseBtn1", {271, 165, 30, 35}, "window"},
        {"StopBtn1", {301, 165, 30, 35}, "window"},      {"VolumeBtn1", {402, 63, 20, 25}, "window"},
        {"VolumeTrack1", {440, 63, 60, 25}, "window"},   {"VolumeSlider1", {490, 73, 20, 20}, "window"},
        {"OpenBtn2", {182, 289, 45, 35}, "window"},      {"PlayBtn2", {241, 289, 30, 35}, "window"},
        {"PauseBtn2", {271, 289, 30, 35}, "window"},     {"StopBtn2", {301, 289, 30, 35}, "window"},
        {"VolumeBtn2", {402, 188, 20, 25}, "window"},    {"VolumeTrack2", {440, 188, 60, 25}, "window"},
        {"VolumeSlider2", {490, 198, 20, 20}, "window"}, {"PlayBtn3", {372, 315, 30, 35}, "window"},
        {"PauseBtn3", {402, 315, 30, 35}, "window"},     {"StopBtn3", {432, 315, 30, 35}, "window"},
        {"OKBtn3", {460, 315, 65, 35}, "window"},
    };
}

void ExpectPlaced(TMainForm& form) {
    EXPECT_EQ(form.size(), QSize(540, 365));
    for (const Placed& p : ExpectedLayout()) {
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->geometry(), p.geometry) << p.name;
        const QString parent = w->parentWidget() == &form ? QStringLiteral("window") : w->parentWidget()->objectName();
        EXPECT_EQ(parent, QString::fromLatin1(p.parent)) << p.name;
    }
    EXPECT_EQ(form.NewsLabel->pos(), QPoint(80, 10));
}

struct Mode {
    TImage* TMainForm::*image;
    bool transparent;
    bool hand;
    const char* hint;
};

}  // namespace

TEST(Window, ElementsArePlacedAsTheLayoutSays) {
    WindowFixture w;
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join('\n').toStdString();
    ExpectPlaced(w.Form());

    // Centred on the screen from its first appearance, frameless, titled.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(w.Form().geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(w.Form().geometry().center().y() - screen.center().y()), 1);
    EXPECT_TRUE(w.Form().windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.Form().windowTitle(), QStringLiteral("Sonavel"));

    // Every image element shows its start picture.
    for (TImage* image : w.Form().findChildren<TImage*>()) {
        EXPECT_FALSE(image->Picture().isNull()) << image->objectName().toStdString();
    }
    EXPECT_EQ(w.Form().VolumeBtn1->PicturePath(), QStringLiteral("img/MVolumeOpen1.bmp"));
    EXPECT_EQ(w.Form().OKBtn3->PicturePath(), QStringLiteral("img/MOK3.bmp"));
}

TEST(Window, DrawingModesFontsAndHints) {
    WindowFixture w(WindowOptions().Hidden());
    TMainForm& f = w.Form();
    const Mode modes[] = {
        {&TMainForm::ImgClient, false, false, ""},
        {&TMainForm::VolumeTrack2, true, false, ""},
        {&TMainForm::VolumeTrack1, true, false, ""},
        {&TMainForm::VolumeBtn2, true, true, "静音"},
        {&TMainForm::VolumeBtn1, true, true, "静音"},
        {&TMainForm::Track2, true, false, ""},
        {&TMainForm::Track1, true, false, ""},
        {&TMainForm::StopBtn3, true, true, "停止"},
        {&TMainForm::StopBtn2, true, true, "停止"},
        {&TMainForm::StopBtn1, true, true, "停止"},
        {&TMainForm::RecordBtn1, true, true, "录音"},
        {&TMainForm::PlayBtn3, true, true, "播放合成音频"},
        {&TMainForm::PlayBtn2, true, true, "播放背景音乐"},
        {&TMainForm::PlayBtn1, true, true, "播放录音"},
        {&TMainForm::PauseBtn3, true, true, "暂停"},
        {&TMainForm::PauseBtn2, true, true, "暂停"},
        {&TMainForm::PauseBtn1, true, true, "暂停"},
        {&TMainForm::OpenBtn2, true, true, "打开背景音乐"},
        {&TMainForm::OKBtn3, true, true, "保存"},
        {&TMainForm::VolumeSlider2, true, true, "音量"},
        {&TMainForm::LeftSlider2, true, true, "选择"},
        {&TMainForm::RightSlider2, true, true, "选择"},
        {&TMainForm::VolumeSlider1, true, true, "音量"},
        {&TMainForm::Slider1, true, true, ""},
        {&TMainForm::ImgHeader, false, false, ""},
        {&TMainForm::MinimizeBtn, true, true, "最小化"},
        {&TMainForm::CloseBtn, true, true, "关闭"},
        {&TMainForm::HelpBtn, true, true, "帮助"},
        {&TMainForm::ImgNews, false, false, ""},
    };
    for (const Mode& m : modes) {
        TImage* image = f.*m.image;
        const std::string name = image->objectName().toStdString();
        EXPECT_EQ(image->Transparent(), m.transparent) << name;
        EXPECT_EQ(image->Stretch(), image != f.ImgNews) << name;
        EXPECT_EQ(image->cursor().shape() == Qt::PointingHandCursor, m.hand) << name;
        EXPECT_EQ(image->toolTip(), QString::fromUtf8(m.hint)) << name;
    }
    for (QLabel* label : {f.TotalTime2, f.TotalTime1, f.CurTime2, f.CurTime1}) {
        EXPECT_EQ(label->text(), QStringLiteral("00:00"));
        EXPECT_EQ(label->font().family(), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(label->font().pixelSize(), 11);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_EQ(label->minimumSize(), QSize(41, 13));
        EXPECT_EQ(label->maximumSize(), QSize(41, 13));
    }
    EXPECT_EQ(f.NewsLabel->text(), QStringLiteral("Sonavel Studio"));
    EXPECT_EQ(f.NewsLabel->font().family(), QStringLiteral("新宋体"));
    EXPECT_TRUE(f.NewsLabel->font().bold());
    EXPECT_EQ(f.NewsLabel->font().pixelSize(), 16);
    EXPECT_EQ(f.NewsLabel->size(), f.NewsLabel->sizeHint());
    EXPECT_EQ(f.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(f.font().pixelSize(), 11);
}

// Later parts lie above earlier ones; panels above every image; knobs above their tracks.
TEST(Window, StackingFollowsTheFormOrder) {
    WindowFixture w;
    TMainForm& f = w.Form();
    // Knobs take the mouse only while enabled; the row states may have disabled them.
    for (TImage* knob : {f.Slider1, f.LeftSlider2, f.RightSlider2}) knob->SetEnabled(true);
    const struct {
        QWidget* expected;
        QPoint at;  // window coordinates
    } hits[] = {
        {f.Slider1, {72, 124}},        // knob over Track1 and ImgClient
        {f.RightSlider2, {467, 248}},  // knob over Track2
        {f.VolumeSlider1, {500, 83}},  // knob over its volume track
        {f.ImgNews, {160, 55}},        // banner panel over ImgClient
        {f.CloseBtn, {488, 14}},       // title buttons over the header image
        {f.ImgHeader, {100, 10}},     {f.ImgClient, {20, 340}},
    };
    for (const auto& h : hits) {
        QWidget* hit = f.childAt(h.at);
        EXPECT_EQ(hit, h.expected) << h.expected->objectName().toStdString() << " at " << h.at.x() << "," << h.at.y()
                                   << " is " << (hit ? hit->objectName().toStdString() : "nothing");
    }
    // Where the two clip knobs overlap, the right one is on top.
    f.LeftSlider2->SetLeft(f.RightSlider2->Left() - 10);
    EXPECT_EQ(f.childAt(f.RightSlider2->geometry().center() - QPoint(12, 0)), f.RightSlider2);
}

TEST(Window, WithoutImgFolderTheErrorBoxShowsAndEveryElementIsPlaced) {
    WindowFixture w(WindowOptions().WithoutImg());
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_TRUE(w.Errors()[0].contains(QStringLiteral("img/MHeader.bmp"))) << w.Errors()[0].toStdString();
    ExpectPlaced(w.Form());
    for (TImage* image : w.Form().findChildren<TImage*>()) {
        EXPECT_TRUE(image->Picture().isNull()) << image->objectName().toStdString();
    }
    // The workspace was prepared before the skin failed.
    EXPECT_TRUE(QDir(w.Temp()).exists());
}

// Pure white in the composed window is cut out of the window mask, also after a change.
TEST(Window, ColourKeyMaskCutsOutThePureWhite) {
    WindowFixture w;
    TMainForm& f = w.Form();
    w.ProcessEvents();
    QRegion mask = f.ColourKeyRegion();
    EXPECT_FALSE(mask.isEmpty());
    for (QPoint corner : {QPoint(0, 0), QPoint(539, 0), QPoint(0, 364), QPoint(539, 364)}) {
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    }
    for (QPoint inside : {QPoint(270, 180), QPoint(12, 12), QPoint(100, 10), QPoint(488, 14)}) {
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
    }
    // The mask is exactly the non-white part of the composed window.
    const QImage composed = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int mismatches = 0;
    for (int y = 0; y < composed.height(); ++y) {
        for (int x = 0; x < composed.width(); ++x) {
            const bool white = composed.pixel(x, y) == qRgb(255, 255, 255);
            if (white == mask.contains(QPoint(x, y))) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);

    // A picture with a white block makes a new hole once the event loop has turned.
    QImage picture(65, 35, QImage::Format_RGB32);
    picture.fill(qRgb(40, 40, 60));
    picture.setPixel(0, 34, qRgb(255, 0, 255));
    for (int y = 10; y < 20; ++y) {
        for (int x = 20; x < 40; ++x) picture.setPixel(x, y, qRgb(255, 255, 255));
    }
    ASSERT_TRUE(picture.save(QDir(w.WorkDir()).filePath(QStringLiteral("hole.bmp")), "BMP"));
    f.OKBtn3->LoadFromFile(QStringLiteral("hole.bmp"));
    w.ProcessEvents();
    mask = f.ColourKeyRegion();
    EXPECT_FALSE(mask.contains(f.OKBtn3->geometry().topLeft() + QPoint(25, 15)));
    EXPECT_TRUE(mask.contains(f.OKBtn3->geometry().topLeft() + QPoint(5, 5)));
}
