// The window as the skin lays it out: its size and place, derived knob places, fonts, hints, stacking, the
// colour-key mask, and a start without a skin.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <cmath>

#include "app/Banner.h"
#include "app/TitleBar.h"
#include "device/VirtualDevice.h"
#include "skin/SkinLibrary.h"
#include "skin/SkinTable.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using guitest::WindowOptions;

// Where the window puts what it derives from the tracks and panels.
void ExpectPlaced(WindowFixture& w) {
    StudioWindow& window = w.Window();
    EXPECT_EQ(window.size(), QSize(540, 365));
    const struct {
        QWidget* element = nullptr;
        QRect geometry;  // in the parent's coordinates
        QWidget* parent = nullptr;
    } placed[] = {
        {w.Window().Client(), {0, 35, 540, 330}, &window},
        {window.Title().Panel(), {0, 0, 540, 35}, &window},
        {window.Title().Image(), {0, 0, 540, 35}, window.Title().Panel()},
        {window.Title().CloseButton(), {480, 6, 17, 17}, window.Title().Panel()},
        {window.Banner().Panel(), {149, 48, 240, 40}, &window},
        {window.Banner().Image(), {0, 0, 240, 40}, window.Banner().Panel()},
        // Knobs centred on their tracks: the position knobs at the track's start, the clip's end knob with its
        // right edge on the track's end, the volume knobs' centres on their track's right end.
        {w.Voice().Knob(), {55, 107, 35, 35}, &window},
        {w.Music().StartKnob(), {55, 231, 35, 35}, &window},
        {w.Music().EndKnob(), {450, 231, 35, 35}, &window},
        {w.Voice().Volume().Knob(), {490, 73, 20, 20}, &window},
        {w.Music().Volume().Knob(), {490, 198, 20, 20}, &window},
        {w.Voice().TimeLabel(), {50, 97, 41, 13}, &window},
        {w.Music().ClipStartLabel(), {50, 220, 48, 13}, &window},
        {w.Music().ClipEndLabel(), {453, 220, 48, 13}, &window},
        // The switches above the tracks: the key and vocal reduction in the music row, the monitor in the voice
        // row, on the plates between the labels.
        {w.Music().KeyDownButton(), {196, 217, 24, 18}, &window},
        {w.Music().KeyLabel(), {222, 217, 40, 18}, &window},
        {w.Music().KeyUpButton(), {264, 217, 24, 18}, &window},
        {w.Music().VocalsSwitch(), {300, 217, 84, 18}, &window},
        {w.Window().MonitorSwitch(), {300, 91, 84, 18}, &window},
    };
    for (const auto& p : placed) {
        const std::string name = p.element->objectName().toStdString();
        EXPECT_EQ(p.element->geometry(), p.geometry) << name;
        EXPECT_EQ(p.element->parentWidget(), p.parent) << name;
    }
    EXPECT_EQ(window.Banner().Label()->pos(), QPoint(80, 10));
}

TEST(Window, ElementsArePlacedAndShowTheirPictures) {
    WindowFixture w;
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    ExpectPlaced(w);

    // Centred on the screen from its first appearance, frameless, titled.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(w.Window().geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(w.Window().geometry().center().y() - screen.center().y()), 1);
    EXPECT_TRUE(w.Window().windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.Window().windowTitle(), QStringLiteral("Sonavel"));

    for (SkinImage* image : w.Window().findChildren<SkinImage*>()) {
        EXPECT_FALSE(image->ShownPicture().isNull()) << image->objectName().toStdString();
    }
    EXPECT_EQ(w.Voice().Volume().MuteButton()->ShownName(), "MVolumeOpen1.bmp");
    EXPECT_EQ(w.Mix().SaveButton()->ShownName(), "MOK3.bmp");
}

TEST(Window, FontsHintsAndDrawing) {
    WindowFixture w(WindowOptions().Hidden());
    const struct {
        QWidget* element;
        const char* hint;
    } hints[] = {
        {w.Voice().RecordButton(), "录音"},
        {w.Voice().PlayButton(), "播放录音"},
        {w.Music().OpenButton(), "打开背景音乐"},
        {w.Music().PlayButton(), "播放背景音乐"},
        {w.Mix().PlayButton(), "播放合成音频"},
        {w.Mix().SaveButton(), "保存"},
        {w.Mix().StopButton(), "停止"},
        {w.Voice().PauseButton(), "暂停"},
        {w.Music().StartKnob(), "选择"},
        {w.Voice().Volume().Knob(), "音量"},
        {w.Music().Volume().MuteButton(), "静音"},
        {w.Window().Title().MinimizeButton(), "最小化"},
        {w.Window().Title().CloseButton(), "关闭"},
        {w.Window().Title().HelpButton(), "帮助"},
    };
    // Every hint begins with the control's name and goes on with one sentence on what it does.
    for (const auto& h : hints) {
        const QString tip = h.element->toolTip();
        EXPECT_TRUE(tip.startsWith(QString::fromUtf8(h.hint) + "：")) << tip.toStdString();
        EXPECT_GT(tip.size(), QString::fromUtf8(h.hint).size() + 4) << tip.toStdString();
        EXPECT_EQ(h.element->cursor().shape(), Qt::PointingHandCursor) << h.element->objectName().toStdString();
    }
    // Every control, knob, track and time has one.
    for (SkinImage* image : w.Window().findChildren<SkinImage*>()) {
        const bool decoration =
            image == w.Window().Client() || image == w.Window().Title().Image() || image == w.Window().Banner().Image();
        EXPECT_EQ(image->toolTip().isEmpty(), decoration) << image->objectName().toStdString();
    }
    for (QLabel* label : {w.Voice().TimeLabel(), w.Voice().LengthLabel(), w.Music().ClipStartLabel(),
                          w.Music().ClipEndLabel(), w.Music().KeyLabel()}) {
        EXPECT_FALSE(label->toolTip().isEmpty()) << label->objectName().toStdString();
    }
    EXPECT_TRUE(w.Window().testAttribute(Qt::WA_AlwaysShowToolTips)) << "hints show while another window is active";
    // The banner's picture is cut at its own size; everything else is stretched.
    EXPECT_FALSE(w.Window().Banner().Image()->Stretch());
    EXPECT_TRUE(w.Voice().Track()->Stretch());
    EXPECT_TRUE(w.Voice().Track()->Transparent());
    EXPECT_FALSE(w.Window().Client()->Transparent());

    // The clip's labels read tenths of a second, the take's whole seconds.
    for (QLabel* label : {w.Music().ClipStartLabel(), w.Music().ClipEndLabel()}) {
        EXPECT_EQ(label->text(), QStringLiteral("00:00.0"));
        EXPECT_EQ(label->size(), QSize(48, 13));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    }
    for (QLabel* label : {w.Voice().TimeLabel(), w.Voice().LengthLabel()}) {
        EXPECT_EQ(label->text(), QStringLiteral("00:00"));
        EXPECT_EQ(label->font().family(), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(label->font().pixelSize(), 11);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_EQ(label->size(), QSize(41, 13));
    }
    QLabel* banner = w.Window().Banner().Label();
    EXPECT_EQ(banner->text(), QStringLiteral("Sonavel 录音室"));
    EXPECT_EQ(banner->font().family(), QStringLiteral("新宋体"));
    EXPECT_TRUE(banner->font().bold());
    EXPECT_EQ(banner->font().pixelSize(), 16);
    EXPECT_EQ(banner->size(), banner->sizeHint());
}

// A control that takes no input is drawn dimmed, from its own picture, and its hint says why; the hint shows
// when the pointer rests on it although the mouse passes through it.
TEST(Window, DisabledControlsLookDisabledAndSayWhy) {
    WindowFixture w;
    SkinImage* play = w.Music().PlayButton();
    ASSERT_FALSE(play->isEnabled());
    const QImage disabled = play->grab().toImage();
    play->setEnabled(true);
    const QImage enabled = play->grab().toImage();
    play->setEnabled(false);
    auto brightness = [](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
        }
        return sum / (image.width() * image.height());
    };
    EXPECT_LT(brightness(disabled), brightness(enabled) - 5) << "dimmed";

    const struct {
        QWidget* control;
        const char* why;
    } cases[] = {
        {w.Music().PlayButton(), "请先打开背景音乐"},
        {w.Music().StartKnob(), "请先打开背景音乐"},
        {w.Voice().PlayButton(), "还没有录音：请先点击录音按钮"},
        {w.Mix().SaveButton(), "请先录音或打开背景音乐"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.control->toolTip().endsWith(QString::fromUtf8(c.why))) << c.control->toolTip().toStdString();
    }
    // During a take every other row says what runs, and the take's own stop says how to end it.
    w.Device().SetCapture(std::vector<float>(size_t{44100} * 2, 0.1f));
    w.Click(w.Voice().RecordButton());
    for (QWidget* control :
         {static_cast<QWidget*>(w.Voice().StopButton()), static_cast<QWidget*>(w.Music().OpenButton()),
          static_cast<QWidget*>(w.Mix().PlayButton())}) {
        EXPECT_TRUE(control->toolTip().endsWith("录音中：再次点击录音按钮结束")) << control->toolTip().toStdString();
    }
    // The hint of a disabled control shows where the pointer rests, though the mouse passes through it.
    SkinImage* open = w.Music().OpenButton();
    QWidget* beneath = w.Window().childAt(w.Centre(open));
    ASSERT_NE(beneath, open);
    QHelpEvent hover(QEvent::ToolTip, beneath->mapFrom(&w.Window(), w.Centre(open)),
                     open->mapToGlobal(open->rect().center()));
    QCoreApplication::sendEvent(beneath, &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), open->toolTip());
    w.Click(w.Voice().RecordButton());
    EXPECT_FALSE(w.Music().OpenButton()->toolTip().contains("\n"));
}

// Later elements lie above earlier ones, whichever row made them; panels above every image; knobs above their
// tracks.
TEST(Window, StackingFollowsTheSkinTable) {
    WindowFixture w;
    StudioWindow& window = w.Window();
    // Knobs take the mouse only while enabled; the row states may have disabled them.
    for (QWidget* knob : {static_cast<QWidget*>(w.Voice().Knob()), static_cast<QWidget*>(w.Music().StartKnob()),
                          static_cast<QWidget*>(w.Music().EndKnob())}) {
        knob->setEnabled(true);
    }
    const struct {
        QWidget* expected = nullptr;
        QPoint at;  // window coordinates
    } hits[] = {
        {w.Voice().Knob(), {72, 124}},              // knob over its track and the background
        {w.Music().EndKnob(), {467, 248}},          // knob over its track
        {w.Voice().Volume().Knob(), {500, 83}},     // knob over its volume track
        {window.Banner().View(), {160, 55}},        // banner over the background
        {window.Title().CloseButton(), {488, 14}},  // title buttons over the header picture
        {window.Title().Image(), {100, 10}},
        {window.Client(), {20, 340}},
    };
    for (const auto& h : hits) {
        QWidget* hit = window.childAt(h.at);
        EXPECT_EQ(hit, h.expected) << h.expected->objectName().toStdString() << " at " << h.at.x() << "," << h.at.y()
                                   << " is " << (hit ? hit->objectName().toStdString() : "nothing");
    }
    // Where the two clip knobs overlap, the end knob is on top.
    w.Music().StartKnob()->move(w.Music().EndKnob()->x() - 10, w.Music().StartKnob()->y());
    EXPECT_EQ(window.childAt(w.Music().EndKnob()->geometry().center() - QPoint(12, 0)), w.Music().EndKnob());
}

TEST(Window, WithoutASkinOneErrorSaysWhereItLookedAndEveryElementIsPlaced) {
    WindowFixture w(WindowOptions().WithoutSkin());
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_TRUE(w.Errors()[0].contains(QDir(w.WorkDir()).filePath("img"))) << w.ErrorText();
    ExpectPlaced(w);
    for (SkinImage* image : w.Window().findChildren<SkinImage*>()) {
        EXPECT_TRUE(image->ShownPicture().isNull()) << image->objectName().toStdString();
    }
    // The rows work without pictures.
    EXPECT_EQ(w.Enables(), "10000 100000 0000");
    EXPECT_TRUE(QDir(w.Temp()).exists());
}

// Pure white in the composed window is cut out of the window mask, also after a change. The mask is the same
// at every screen density (the tests also run at QT_SCALE_FACTOR=2): the 1x skin's white, and on the screen
// the white of the @2x art falls exactly on it.
TEST(Window, ColourKeyMaskCutsOutThePureWhite) {
    WindowFixture w;
    StudioWindow& window = w.Window();
    w.ProcessEvents();
    QRegion mask = window.ColourKeyRegion();
    EXPECT_FALSE(mask.isEmpty());
    for (QPoint corner : {QPoint(0, 0), QPoint(539, 0), QPoint(0, 364), QPoint(539, 364)}) {
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    }
    for (QPoint inside : {QPoint(270, 180), QPoint(12, 12), QPoint(100, 10), QPoint(488, 14)}) {
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
    }
    // The mask is exactly the non-white part of the window's 1x background pictures...
    const skin::SkinLibrary skin = skin::SkinLibrary::Load(skin::SkinFolderCandidates());
    const QImage& header = skin.Picture(skin::Of(skin::Id::kHeaderImage).picture);
    const QImage& client = skin.Picture(skin::Of(skin::Id::kClient).picture);
    ASSERT_FALSE(header.isNull() || client.isNull());
    int mismatches = 0;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            const QRgb pixel = y < skin::kHeaderHeight ? header.pixel(x, y) : client.pixel(x, y - skin::kHeaderHeight);
            if ((qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) == qRgb(255, 255, 255)) ==
                mask.contains(QPoint(x, y))) {
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // ...and of the window as the screen shows it, at its density.
    const QImage composed = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int scale = int(std::lround(composed.devicePixelRatio()));
    EXPECT_EQ(composed.size(), window.size() * scale);
    mismatches = 0;
    for (int y = 0; y < composed.height(); ++y) {
        for (int x = 0; x < composed.width(); ++x) {
            const bool white = composed.pixel(x, y) == qRgb(255, 255, 255);
            if (white == mask.contains(QPoint(x / scale, y / scale))) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << "at " << scale << "x";

    // A picture with a white block makes a new hole once the event loop has turned.
    QImage picture(65, 35, QImage::Format_RGB32);
    picture.fill(qRgb(40, 40, 60));
    picture.setPixel(0, 34, qRgb(255, 0, 255));
    for (int y = 10; y < 20; ++y) {
        for (int x = 20; x < 40; ++x) picture.setPixel(x, y, qRgb(255, 255, 255));
    }
    w.Model().TakeChanged();  // the save button takes input: drawn as it is, not dimmed
    SkinImage* save = w.Mix().SaveButton();
    ASSERT_TRUE(save->isEnabled());
    save->SetPicture(picture);
    w.ProcessEvents();
    mask = window.ColourKeyRegion();
    EXPECT_FALSE(mask.contains(save->geometry().topLeft() + QPoint(25, 15)));
    EXPECT_TRUE(mask.contains(save->geometry().topLeft() + QPoint(5, 5)));
}

}  // namespace
}  // namespace sonavel
