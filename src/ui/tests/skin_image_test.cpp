// A skinned image on its own: colour-key transparency, stretched and cut drawing, and the order of press,
// click and release with the pressed picture, driven by real mouse events.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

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
    QImage shown = image.grab().toImage();
    EXPECT_EQ(shown.pixel(15, 10), qRgb(0, 0, 200));
    EXPECT_EQ(shown.pixel(25, 10), qRgb(0, 200, 0));

    image.SetStretch(false);
    image.setGeometry(0, 0, 15, 20);
    shown = image.grab().toImage();
    EXPECT_EQ(shown.pixel(5, 5), qRgb(0, 0, 200));
    EXPECT_EQ(shown.pixel(12, 5), qRgb(0, 200, 0));
    EXPECT_NE(shown.pixel(12, 15), qRgb(0, 200, 0));  // below the picture: not drawn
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
        const char* name;
        Qt::MouseButton button;
        bool releaseInside;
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
