// The skin table against the committed bitmaps in "img", and finding and reading the skin folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "skin/SkinLibrary.h"
#include "skin/SkinTable.h"

using namespace sonavel::skin;

namespace {

QString SkinFolder() { return QStringLiteral(SONAVEL_SOURCE_DIR "/img"); }

QImage Bitmap(const char* file) {
    return QImage(QDir(SkinFolder()).filePath(QString::fromLatin1(file)), "BMP").convertToFormat(QImage::Format_RGB32);
}

int DifferingPixels(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    }
    return changed;
}

}  // namespace

// Every bitmap has its element's size; keyed ones have a key that is neither white nor everything, and
// only the window's background pictures have white (its see-through corners).
TEST(SkinArt, EveryBitmapFitsItsElementAndKeysAsTheSkinNeeds) {
    const QRgb white = qRgb(255, 255, 255);
    int bitmaps = 0;
    for (const Element& e : kElements) {
        for (const char* file : {e.picture, e.pressed, e.alternate}) {
            if (file == nullptr) continue;
            ++bitmaps;
            SCOPED_TRACE(file);
            const QImage image = Bitmap(file);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), e.rect.size());
            const QRgb key = image.pixel(0, image.height() - 1);
            int whites = 0;
            int keyed = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    whites += image.pixel(x, y) == white;
                    keyed += image.pixel(x, y) == key;
                }
            }
            if ((e.drawing & kTransparent) != 0) {
                EXPECT_NE(key, white);
                EXPECT_LT(keyed, image.width() * image.height());
            }
            if (e.id != Id::kHeaderImage && e.id != Id::kClient) {
                EXPECT_EQ(whites, 0);
            }
        }
    }
    EXPECT_EQ(bitmaps, 46);
}

// Pure white only in the rounded outline of the window: the four corners.
TEST(SkinArt, WhiteOnlyInTheWindowsCorners) {
    const QImage header = Bitmap(Of(Id::kHeaderImage).picture);
    const QImage client = Bitmap(Of(Id::kClient).picture);
    const QRgb white = qRgb(255, 255, 255);
    int whites = 0;
    for (int y = 0; y < kWindowSize.height(); ++y) {
        for (int x = 0; x < kWindowSize.width(); ++x) {
            const QRgb pixel = y < kHeaderHeight ? header.pixel(x, y) : client.pixel(x, y - kHeaderHeight);
            if (pixel != white) continue;
            ++whites;
            const bool nearCorner = (x < 12 || x >= 528) && (y < 12 || y >= 353);
            EXPECT_TRUE(nearCorner) << "white at " << x << "," << y;
        }
    }
    EXPECT_EQ(header.pixel(0, 0), white);
    EXPECT_EQ(client.pixel(539, 329), white);
    EXPECT_GT(whites, 4 * 4);
}

// The pressed and second-state pictures are visibly different from the normal ones.
TEST(SkinArt, PressedAndMutedPicturesDiffer) {
    int pairs = 0;
    for (const Element& e : kElements) {
        for (const char* other : {e.pressed, e.alternate}) {
            if (other == nullptr) continue;
            ++pairs;
            const QImage a = Bitmap(e.picture);
            const QImage b = Bitmap(other);
            ASSERT_EQ(a.size(), b.size()) << other;
            EXPECT_GT(DifferingPixels(a, b), a.width() * a.height() / 5) << e.picture << " vs " << other;
        }
    }
    EXPECT_EQ(pairs, 17);
}

// The first folder that holds the skin is read whole; a folder without it is passed over.
TEST(SkinLibrary, ReadsTheFirstFolderThatHoldsTheSkin) {
    QTemporaryDir empty;
    const SkinLibrary library = SkinLibrary::Load({empty.filePath("img"), SkinFolder()});
    EXPECT_EQ(library.Folder(), SkinFolder());
    EXPECT_TRUE(library.Problem().isEmpty()) << library.Problem().toStdString();
    for (const Element& e : kElements) {
        if (e.picture != nullptr) {
            EXPECT_FALSE(library.Picture(e.picture).isNull()) << e.picture;
        }
    }
    EXPECT_TRUE(library.Picture("MNotInTheSkin.bmp").isNull());
}

TEST(SkinLibrary, ASkinFoundNowhereOrUnreadableIsOneClearProblem) {
    QTemporaryDir dir;
    const QString nowhere = dir.filePath("img");
    const SkinLibrary missing = SkinLibrary::Load({nowhere, dir.filePath("share/sonavel/img")});
    EXPECT_TRUE(missing.Folder().isEmpty());
    EXPECT_TRUE(missing.Problem().contains(nowhere)) << missing.Problem().toStdString();
    EXPECT_TRUE(missing.Problem().contains(dir.filePath("share/sonavel/img"))) << missing.Problem().toStdString();
    EXPECT_TRUE(missing.Picture(Of(Id::kRecord).picture).isNull());

    // A copy of the skin with one bitmap broken: that one is named, the others are read.
    ASSERT_TRUE(QDir().mkpath(nowhere));
    for (const QString& file : QDir(SkinFolder()).entryList({"*.bmp"}, QDir::Files)) {
        ASSERT_TRUE(QFile::copy(QDir(SkinFolder()).filePath(file), QDir(nowhere).filePath(file)));
    }
    const QString broken = QDir(nowhere).filePath("MPlayD1.bmp");
    QFile::remove(broken);
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BM but not a bitmap");
    file.close();
    const SkinLibrary damaged = SkinLibrary::Load({nowhere});
    EXPECT_EQ(damaged.Folder(), nowhere);
    EXPECT_TRUE(damaged.Problem().contains("MPlayD1.bmp")) << damaged.Problem().toStdString();
    EXPECT_FALSE(damaged.Problem().contains("MPlay1.bmp")) << damaged.Problem().toStdString();
    EXPECT_TRUE(damaged.Picture("MPlayD1.bmp").isNull());
    EXPECT_FALSE(damaged.Picture("MPlay1.bmp").isNull());
}

// "img" in the current directory first, then the installed skin beside the program, then the source tree's
// when the program runs from its build tree.
TEST(SkinLibrary, TheFoldersAreLookedForInTheirOrder) {
    int argc = 1;
    char name[] = "skin_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QStringList folders = SkinFolderCandidates();
    ASSERT_GE(folders.size(), 3);
    EXPECT_EQ(folders[0], QDir::current().filePath("img"));
    EXPECT_EQ(folders[1], QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/sonavel/img"));
    EXPECT_EQ(folders[2], SkinFolder());
}
