// TImage on its own: colour-key transparency, stretched and cut drawing, and loading.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/ImageElement.h"
#include "app/testing/WindowFixture.h"

using sonavel::TImage;

namespace {

// 8x6 picture: bottom-left black; a black pixel and a white pixel inside; red elsewhere.
QString WritePicture(const QTemporaryDir& dir, const QString& name, QRgb fill) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(fill);
    image.setPixel(0, 5, qRgb(0, 0, 0));
    image.setPixel(4, 2, qRgb(0, 0, 0));
    image.setPixel(6, 1, qRgb(255, 255, 255));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
}

}  // namespace

// Every pixel of the bottom-left colour is clear when transparent, none otherwise.
TEST(ImageElement, TransparencyByTheBottomLeftColour) {
    QTemporaryDir dir;
    const QString path = WritePicture(dir, QStringLiteral("a.bmp"), qRgb(200, 0, 0));
    QWidget parent;
    TImage image(&parent);
    image.setGeometry(0, 0, 8, 6);
    image.SetTransparent(true);
    image.LoadFromFile(path);
    EXPECT_FALSE(image.IsOpaqueAt(0, 5));
    EXPECT_FALSE(image.IsOpaqueAt(4, 2));
    EXPECT_TRUE(image.IsOpaqueAt(6, 1));
    EXPECT_TRUE(image.IsOpaqueAt(1, 1));

    image.SetTransparent(false);
    EXPECT_TRUE(image.IsOpaqueAt(0, 5));
    EXPECT_TRUE(image.IsOpaqueAt(4, 2));
}

// Stretched pictures scale to the bounds; the banner's is drawn at its size and cut.
TEST(ImageElement, StretchedOrCutAtItsOwnSize) {
    QTemporaryDir dir;
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 200));
    for (int y = 0; y < 10; ++y) {
        for (int x = 10; x < 20; ++x) picture.setPixel(x, y, qRgb(0, 200, 0));
    }
    const QString path = dir.filePath(QStringLiteral("b.bmp"));
    ASSERT_TRUE(picture.save(path, "BMP"));
    QWidget parent;
    parent.resize(60, 20);
    TImage image(&parent);
    image.setGeometry(0, 0, 40, 20);
    image.LoadFromFile(path);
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

// Each load reads the file again; a failed load names the file and keeps the old picture.
TEST(ImageElement, LoadReadsTheFileEachTimeAndFailsCleanly) {
    QTemporaryDir dir;
    const QString path = WritePicture(dir, QStringLiteral("c.bmp"), qRgb(200, 0, 0));
    QWidget parent;
    TImage image(&parent);
    image.LoadFromFile(path);
    EXPECT_EQ(image.Picture().pixel(1, 1), qRgb(200, 0, 0));
    WritePicture(dir, QStringLiteral("c.bmp"), qRgb(0, 0, 200));
    image.LoadFromFile(path);
    EXPECT_EQ(image.Picture().pixel(1, 1), qRgb(0, 0, 200));

    QFile broken(dir.filePath(QStringLiteral("broken.bmp")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("BM but not really");
    broken.close();
    for (const QString& bad : {dir.filePath(QStringLiteral("missing.bmp")), broken.fileName()}) {
        try {
            image.LoadFromFile(bad);
            ADD_FAILURE() << "no error for " << bad.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(bad.toStdString()), std::string::npos) << e.what();
        }
        EXPECT_EQ(image.PicturePath(), path);
        EXPECT_EQ(image.Picture().pixel(1, 1), qRgb(0, 0, 200));
    }
}
