// A skinned image on its own: colour-key transparency, stretched and cut drawing, the @2x twins drawn where
// the screen is twice as dense, and the order of press, click and release with the pressed picture, driven by
// real mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cmath>

#include "skin/SkinLibrary.h"
#include "skin/SkinTable.h"
#include "ui/SkinImage.h"

namespace sonavel {
namespace {

// 8x6 picture: bottom-left black; a black pixel and a white pixel inside; fill elsewhere.
QImage Picture(QRgb fill) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(fill);
    image.setPixel(0, 5, qRgb(0, 0, 0));
    image.setPixel(4, 2, qRgb(0, 0, 0));
    image.setPixel(6, 1, qRgb(255, 255, 255));
    return image;
}

// Every pixel of the bottom-left colour is clear when transparent, none otherwise.
TEST(SkinImage, TransparencyByTheBottomLeftColour) {
    QWidget parent;
    SkinImage image(&parent);
    image.setGeometry(0, 0, 8, 6);
    image.SetTransparent(true);
    image.SetPicture(Picture(qRgb(200, 0, 0)));
    EXPECT_FALSE(image.IsOpaqueAt(0, 5));
    EXPECT_FALSE(image.IsOpaqueAt(4, 2));
    EXPECT_TRUE(image.IsOpaqueAt(6, 1));
    EXPECT_TRUE(image.IsOpaqueAt(1, 1));

    image.SetTransparent(false);
    EXPECT_TRUE(image.IsOpaqueAt(0, 5));
    EXPECT_TRUE(image.IsOpaqueAt(4, 2));
}

// Stretched pictures scale to the bounds; the banner's is drawn at its size and cut.
TEST(SkinImage, StretchedOrCutAtItsOwnSize) {
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 200));
    for (int y = 0; y < 10; ++y) {
        for (int x = 10; x < 20; ++x) picture.setPixel(x, y, qRgb(0, 200, 0));
    }
    QWidget parent;
    parent.resize(60, 20);
    SkinImage image(&parent);
    image.setGeometry(0, 0, 40, 20);
    image.SetPicture(picture);
    // Read in the element's pixels, whatever the screen's density.
    QImage shown;
    auto at = [&shown](int x, int y) {
        return shown.pixel(QPointF(QPointF(x, y) * shown.devicePixelRatio()).toPoint());
    };
    shown = image.grab().toImage();
    EXPECT_EQ(at(15, 10), qRgb(0, 0, 200));
    EXPECT_EQ(at(25, 10), qRgb(0, 200, 0));

    image.SetStretch(false);
    image.setGeometry(0, 0, 15, 20);
    shown = image.grab().toImage();
    EXPECT_EQ(at(5, 5), qRgb(0, 0, 200));
    EXPECT_EQ(at(12, 5), qRgb(0, 200, 0));
    EXPECT_NE(at(12, 15), qRgb(0, 200, 0));  // below the picture: not drawn
}

// The element as it lands on a canvas of `scale` device pixels to a pixel, filled with `fill` beforehand.
QImage Shot(QWidget& widget, int scale, QRgb fill) {
    QImage canvas(widget.size() * scale, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(fill);
    widget.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    canvas.setDevicePixelRatio(1);
    return canvas;
}

// A picture keyed out over `fill`, as a transparent element over that colour shows it.
QImage KeyedOver(const QImage& picture, QRgb fill) {
    QImage expected = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb key = expected.pixel(0, expected.height() - 1);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) == key) expected.setPixel(x, y, fill);
        }
    }
    return expected;
}

int DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    }
    return differing;
}

// Mean difference per channel between a 2x image seen at 1x (each 2x2 block averaged) and a 1x image.
double DifferenceAt1x(const QImage& twice, const QImage& once) {
    double sum = 0;
    for (int y = 0; y < once.height(); ++y) {
        for (int x = 0; x < once.width(); ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                auto value = [channel](QRgb c) { return channel == 0 ? qRed(c) : channel == 1 ? qGreen(c) : qBlue(c); };
                const double mean = (value(twice.pixel(2 * x, 2 * y)) + value(twice.pixel(2 * x + 1, 2 * y)) +
                                     value(twice.pixel(2 * x, 2 * y + 1)) + value(twice.pixel(2 * x + 1, 2 * y + 1))) /
                                    4.0;
                sum += std::abs(mean - value(once.pixel(x, y)));
            }
        }
    }
    return sum / (once.width() * once.height() * 3);
}

// At 1x the picture, at 2x its twin pixel for pixel, keyed by the twin's own bottom-left colour; hit tests
// follow the 1x picture. A twin of the wrong size is ignored.
TEST(SkinImage, TheTwinIsDrawnWhereTheScreenIsTwiceAsDense) {
    const QRgb fill = qRgb(0, 90, 0);
    QImage twin(16, 12, QImage::Format_RGB32);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) twin.setPixel(x, y, (x + y) % 2 ? qRgb(250, 250, 0) : qRgb(0, 0, 250));
    }
    twin.setPixel(0, 11, qRgb(255, 0, 255));  // its key
    twin.setPixel(9, 5, qRgb(255, 0, 255));
    QWidget parent;
    SkinImage image(&parent);
    image.setGeometry(0, 0, 8, 6);
    image.SetTransparent(true);
    image.SetPicture(Picture(qRgb(200, 0, 0)), "normal", twin);
    EXPECT_EQ(Shot(image, 1, fill), KeyedOver(Picture(qRgb(200, 0, 0)), fill));
    EXPECT_EQ(Shot(image, 2, fill), KeyedOver(twin, fill));
    EXPECT_FALSE(image.IsOpaqueAt(4, 2));  // keyed in the 1x picture, not in the twin
    EXPECT_TRUE(image.IsOpaqueAt(4, 3));   // the other way round

    // Disabled: the twin dimmed, its keyed pixels still clear.
    image.setEnabled(false);
    const QImage dimmed = Shot(image, 2, fill);
    EXPECT_EQ(dimmed.pixel(0, 11), fill);
    EXPECT_EQ(dimmed.pixel(9, 5), fill);
    EXPECT_NE(dimmed.pixel(1, 0), twin.pixel(1, 0));
    EXPECT_NE(dimmed.pixel(2, 0), twin.pixel(2, 0));
    EXPECT_NE(dimmed.pixel(1, 0), dimmed.pixel(2, 0));  // the checkers still show
    image.setEnabled(true);

    // A volume ramp filled halfway: the twin's left half as it is, to the device pixel, the rest faded.
    image.SetFilled(0.5);
    const QImage half = Shot(image, 2, fill);
    const QImage whole = KeyedOver(twin, fill);
    EXPECT_EQ(half.copy(0, 0, 8, 12), whole.copy(0, 0, 8, 12));
    for (int x = 8; x < 16; ++x) EXPECT_NE(half.pixel(x, 0), whole.pixel(x, 0)) << x;
    image.SetFilled(1);

    image.SetPicture(Picture(qRgb(200, 0, 0)), "normal", twin.copy(0, 0, 15, 12));
    EXPECT_EQ(Shot(image, 2, fill), KeyedOver(Picture(qRgb(200, 0, 0)), fill).scaled(16, 12));
}

// The skin's own elements at 2x draw their committed @2x bitmaps pixel for pixel (keyed, stretched or cut as
// the element is), enabled and dimmed; dimmed at 2x looks as dimmed at 1x does.
TEST(SkinImage, SkinElementsDrawTheirTwinsAtTwiceTheDensity) {
    const QRgb fill = qRgb(0, 90, 0);
    const skin::SkinLibrary library = skin::SkinLibrary::Load({QStringLiteral(SONAVEL_SOURCE_DIR "/img")});
    ASSERT_TRUE(library.Problem().isEmpty()) << library.Problem().toStdString();
    QWidget parent;
    parent.resize(skin::kWindowSize);
    for (skin::Id id : {skin::Id::kRecord, skin::Id::kMusicVolumeTrack, skin::Id::kClipStartKnob, skin::Id::kSave,
                        skin::Id::kBannerImage, skin::Id::kClient}) {
        const skin::Element& e = skin::Of(id);
        SCOPED_TRACE(e.name);
        SkinImage image(e, library, &parent);
        const QImage& twin = library.Picture2x(e.picture);
        ASSERT_EQ(twin.size(), e.rect.size() * 2);
        const bool keyed = (e.drawing & skin::kTransparent) != 0;
        const QImage shot = Shot(image, 2, fill);
        EXPECT_EQ(DifferingPixels(shot, keyed ? KeyedOver(twin, fill) : twin.convertToFormat(QImage::Format_RGB32)), 0);

        image.setEnabled(false);
        const QImage dimmed = Shot(image, 2, fill);
        EXPECT_GT(DifferingPixels(dimmed, shot), shot.width() * shot.height() / 3);
        EXPECT_LT(DifferenceAt1x(dimmed, Shot(image, 1, fill)), 8.0);
        if (keyed) {
            EXPECT_EQ(dimmed.pixel(0, dimmed.height() - 1), fill);
        }
    }
}

// On the screen itself: a window grabbed at the screen's density shows the twin there (at 2x when the
// tests run with QT_SCALE_FACTOR=2), the 1x picture otherwise.
TEST(SkinImage, TheScreensDensityChoosesThePicture) {
    const skin::SkinLibrary library = skin::SkinLibrary::Load({QStringLiteral(SONAVEL_SOURCE_DIR "/img")});
    QWidget window;
    window.resize(200, 100);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0, 90, 0));
    window.setPalette(palette);
    const skin::Element& record = skin::Of(skin::Id::kRecord);
    auto* image = new SkinImage(record, library, &window);
    image->move(20, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage grabbed = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int scale = int(std::lround(grabbed.devicePixelRatio()));
    ASSERT_EQ(scale, int(std::lround(qApp->devicePixelRatio())));
    const QImage& picture = scale == 2 ? library.Picture2x(record.picture) : library.Picture(record.picture);
    const QImage shown = grabbed.copy(QRect(image->pos() * scale, record.rect.size() * scale));
    EXPECT_EQ(DifferingPixels(shown, KeyedOver(picture, qRgb(0, 90, 0))), 0) << "at " << scale << "x";
}

// A button in a window of its own, its events logged with the picture it shows at that moment.
struct LoggedButton {
    QWidget window;
    SkinImage* button;
    QStringList log;
    LoggedButton() : button(new SkinImage(&window)) {
        window.resize(200, 100);
        button->setGeometry(50, 30, 30, 35);
        button->SetPicture(Picture(qRgb(0, 0, 200)), "normal");
        button->SetPressedPicture(Picture(qRgb(0, 200, 0)), "pressed");
        QObject::connect(button, &SkinImage::pressed,
                         [this](Qt::MouseButton, QPoint) { log << "down " + button->ShownName(); });
        QObject::connect(button, &SkinImage::clicked, [this] { log << "click " + button->ShownName(); });
        QObject::connect(button, &SkinImage::released,
                         [this](Qt::MouseButton, QPoint) { log << "up " + button->ShownName(); });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPoint Centre() const { return button->geometry().center(); }
    void Press(QPoint at, Qt::MouseButton b) { QTest::mousePress(window.windowHandle(), b, Qt::NoModifier, at); }
    void Release(QPoint at, Qt::MouseButton b) { QTest::mouseRelease(window.windowHandle(), b, Qt::NoModifier, at); }
    void Move(QPoint at) { QTest::mouseMove(window.windowHandle(), at); }
};

TEST(SkinImage, EventOrderByButtonAndPlace) {
    const struct {
        const char* name = nullptr;
        Qt::MouseButton button = Qt::NoButton;
        bool releaseInside = false;
        QStringList expected;
    } cases[] = {
        {"left click", Qt::LeftButton, true, {"down pressed", "click pressed", "up normal"}},
        {"left released outside", Qt::LeftButton, false, {"down pressed", "up normal"}},
        {"right", Qt::RightButton, true, {"down pressed", "up normal"}},
        {"middle", Qt::MiddleButton, true, {"down pressed", "up normal"}},
    };
    LoggedButton b;
    for (const auto& c : cases) {
        b.log.clear();
        const QPoint end = c.releaseInside ? b.Centre() : b.Centre() + QPoint(40, 0);
        b.Move(b.Centre());
        b.Press(b.Centre(), c.button);
        b.Move(end);
        b.Release(end, c.button);
        EXPECT_EQ(b.log, c.expected) << c.name;
        EXPECT_EQ(b.button->ShownName(), "normal") << c.name;
    }
}

// A disabled button takes no mouse input and shows no pressed picture; a double click clicks once; a
// button its own click disables still gets its normal picture back.
TEST(SkinImage, DisabledDoubleAndSelfDisablingClicks) {
    LoggedButton b;
    b.button->setEnabled(false);
    b.Move(b.Centre());
    b.Press(b.Centre(), Qt::LeftButton);
    b.Release(b.Centre(), Qt::LeftButton);
    EXPECT_TRUE(b.log.isEmpty()) << b.log.join(", ").toStdString();

    b.button->setEnabled(true);
    QTest::mouseDClick(b.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, b.Centre());
    EXPECT_EQ(b.log, QStringList({"down pressed", "click pressed", "up normal", "down pressed", "up normal"}));

    b.log.clear();
    QObject::connect(b.button, &SkinImage::clicked, [&b] { b.button->setEnabled(false); });
    b.Press(b.Centre(), Qt::LeftButton);
    b.Release(b.Centre(), Qt::LeftButton);
    EXPECT_EQ(b.log, QStringList({"down pressed", "click pressed", "up normal"}));
    EXPECT_EQ(b.button->ShownName(), "normal");
}

}  // namespace
}  // namespace sonavel
