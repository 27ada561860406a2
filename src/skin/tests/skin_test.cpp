// The skin table against the committed bitmaps in "img" (at 1x and @2x, captions legible), and finding and
// reading the skin folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "skin/SkinLibrary.h"
#include "skin/SkinTable.h"

using namespace sonavel::skin;

namespace {

QString SkinFolder() { return QStringLiteral(SONAVEL_SOURCE_DIR "/img"); }

// A committed bitmap of the table at scale 1 or its @2x twin at scale 2.
QImage Bitmap(const char* file, int scale = 1) {
    QString name = QString::fromLatin1(file);
    if (scale == 2) name = At2x(name);
    return QImage(QDir(SkinFolder()).filePath(name), "BMP").convertToFormat(QImage::Format_RGB32);
}

// The whole window's background at a scale: the title strip above the client picture.
QImage WindowBackground(int scale) {
    const QImage header = Bitmap(Of(Id::kHeaderImage).picture, scale);
    const QImage client = Bitmap(Of(Id::kClient).picture, scale);
    QImage window(kWindowSize * scale, QImage::Format_RGB32);
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            const int headerRows = kHeaderHeight * scale;
            window.setPixel(x, y, y < headerRows ? header.pixel(x, y) : client.pixel(x, y - headerRows));
        }
    }
    return window;
}

int DifferingPixels(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    }
    return changed;
}

}  // namespace

// Every bitmap has its element's size and its @2x twin twice that; keyed ones have a key that is neither white
// nor everything, the same key at both scales, and only the window's background pictures have white (its
// see-through corners).
TEST(SkinArt, EveryBitmapFitsItsElementAndKeysAsTheSkinNeeds) {
    const QRgb white = qRgb(255, 255, 255);
    std::set<std::string> files;
    for (const Element& e : kElements) {
        for (const char* file : {e.picture, e.pressed, e.alternate}) {
            if (file == nullptr) continue;
            files.insert(file);
            QRgb keys[2] = {};
            double keyedShare[2] = {};
            for (int scale : {1, 2}) {
                SCOPED_TRACE(std::string(file) + " at " + std::to_string(scale) + "x");
                const QImage image = Bitmap(file, scale);
                ASSERT_FALSE(image.isNull());
                EXPECT_EQ(image.size(), e.rect.size() * scale);
                const QRgb key = image.pixel(0, image.height() - 1);
                int whites = 0;
                int keyed = 0;
                for (int y = 0; y < image.height(); ++y) {
                    for (int x = 0; x < image.width(); ++x) {
                        whites += image.pixel(x, y) == white;
                        keyed += image.pixel(x, y) == key;
                    }
                }
                keys[scale - 1] = key;
                keyedShare[scale - 1] = double(keyed) / (image.width() * image.height());
                if ((e.drawing & kTransparent) != 0) {
                    EXPECT_NE(key, white);
                    EXPECT_LT(keyed, image.width() * image.height());
                }
                // The lyrics strip ends in the window's rounded bottom corners when it shows.
                if (e.id != Id::kHeaderImage && e.id != Id::kClient && e.id != Id::kLyrics) {
                    EXPECT_EQ(whites, 0);
                }
            }
            if ((e.drawing & kTransparent) != 0) {
                // The same shape keyed out at both scales.
                EXPECT_EQ(keys[0], keys[1]) << file;
                EXPECT_NEAR(keyedShare[0], keyedShare[1], 0.08) << file;
            }
        }
    }
    EXPECT_EQ(files.size(), 59u);
}

// The @2x twins show the same art as the 1x bitmaps, painted at twice the resolution: seen at 1x (each 2x2
// block averaged) they match, yet they are no 1x bitmap blown up (their 2x2 blocks are not all flat).
TEST(SkinArt, TwinsAreTheSameArtPaintedAtTwiceTheResolution) {
    std::set<std::string> seen;
    for (const Element& e : kElements) {
        for (const char* file : {e.picture, e.pressed, e.alternate}) {
            if (file == nullptr || !seen.insert(file).second) continue;
            SCOPED_TRACE(file);
            const QImage one = Bitmap(file, 1);
            const QImage two = Bitmap(file, 2);
            ASSERT_EQ(two.size(), one.size() * 2);
            const QRgb key = one.pixel(0, one.height() - 1);
            const bool keyed = (e.drawing & kTransparent) != 0;
            double difference = 0;
            int compared = 0;
            int detailedBlocks = 0;
            for (int y = 0; y < one.height(); ++y) {
                for (int x = 0; x < one.width(); ++x) {
                    const QRgb block[4] = {two.pixel(2 * x, 2 * y), two.pixel(2 * x + 1, 2 * y),
                                           two.pixel(2 * x, 2 * y + 1), two.pixel(2 * x + 1, 2 * y + 1)};
                    detailedBlocks += !std::all_of(block, block + 4, [&](QRgb c) { return c == block[0]; });
                    const bool anyKey = std::any_of(block, block + 4, [&](QRgb c) { return c == key; });
                    if (keyed && (one.pixel(x, y) == key || anyKey)) continue;
                    int sum[3] = {};
                    for (QRgb c : block) {
                        sum[0] += qRed(c);
                        sum[1] += qGreen(c);
                        sum[2] += qBlue(c);
                    }
                    const QRgb c = one.pixel(x, y);
                    difference += std::abs(sum[0] / 4.0 - qRed(c)) + std::abs(sum[1] / 4.0 - qGreen(c)) +
                                  std::abs(sum[2] / 4.0 - qBlue(c));
                    ++compared;
                }
            }
            ASSERT_GT(compared, 0);
            EXPECT_LT(difference / compared / 3, 12.0) << "mean difference per channel";
            EXPECT_GT(detailedBlocks, one.width() * one.height() / 50) << "a 1x bitmap blown up";
        }
    }
}

// Pure white only in the rounded outline of the window: the four corners; at 2x exactly the 2x2 blocks of the
// 1x corners' white, so the window's see-through outline is the same at both scales.
TEST(SkinArt, WhiteOnlyInTheWindowsCorners) {
    const QImage window = WindowBackground(1);
    const QRgb white = qRgb(255, 255, 255);
    int whites = 0;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            if (window.pixel(x, y) != white) continue;
            ++whites;
            const bool nearCorner = (x < 12 || x >= 528) && (y < 12 || y >= 353);
            EXPECT_TRUE(nearCorner) << "white at " << x << "," << y;
        }
    }
    EXPECT_EQ(window.pixel(0, 0), white);
    EXPECT_EQ(window.pixel(539, 364), white);
    EXPECT_GT(whites, 4 * 4);

    const QImage window2x = WindowBackground(2);
    int mismatches = 0;
    for (int y = 0; y < window2x.height(); ++y) {
        for (int x = 0; x < window2x.width(); ++x) {
            mismatches += (window2x.pixel(x, y) == white) != (window.pixel(x / 2, y / 2) == white);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// WCAG relative luminance of a colour and the contrast ratio of two luminances.
double Luminance(QRgb c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

struct CaptionMeasure {
    int glyphs = 0;           // marks taller or wider than a separator dot
    int shortestGlyph = 0;    // px, from the top of its strokes to the bottom
    double strongShare = 0;   // share of the stroke pixels at 4.5:1 or more against the background
    double edgeContrast = 0;  // the most any pixel on the area's edge stands out: the area holds the caption
};

// The captions are light on the dark metal. Behind them: the mean luminance of the area's edge. Strokes: the
// pixels lighter than that by 3:1 or more (what reads as ink, not the faint antialiased fringe). Glyphs: runs
// of columns with strokes (a letter, a Chinese character or one of its halves).
CaptionMeasure MeasureCaption(const QImage& window, QRect area) {
    constexpr double kStroke = 3.0;
    double edgeSum = 0;
    int edgeCount = 0;
    auto onEdge = [&area](int x, int y) {
        return y == area.top() || y == area.bottom() || x == area.left() || x == area.right();
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!onEdge(x, y)) continue;
            edgeSum += Luminance(window.pixel(x, y));
            ++edgeCount;
        }
    }
    const double background = edgeSum / edgeCount;
    CaptionMeasure m;
    int strokes = 0;
    int strong = 0;
    std::vector<std::pair<int, int>> columns;  // per column: top and bottom row of its strokes, or (-1, -1)
    for (int x = area.left(); x <= area.right(); ++x) {
        int top = -1;
        int bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const double l = Luminance(window.pixel(x, y));
            if (onEdge(x, y)) m.edgeContrast = std::max(m.edgeContrast, Contrast(l, background));
            if (l <= background || Contrast(l, background) < kStroke) continue;
            ++strokes;
            strong += Contrast(l, background) >= 4.5;
            if (top < 0) top = y;
            bottom = y;
        }
        columns.emplace_back(top, bottom);
    }
    m.strongShare = strokes > 0 ? double(strong) / strokes : 0;
    m.shortestGlyph = area.height();
    for (size_t i = 0; i < columns.size();) {
        if (columns[i].first < 0) {
            ++i;
            continue;
        }
        int top = columns[i].first;
        int bottom = columns[i].second;
        size_t end = i;
        for (; end < columns.size() && columns[end].first >= 0; ++end) {
            top = std::min(top, columns[end].first);
            bottom = std::max(bottom, columns[end].second);
        }
        const int width = int(end - i);
        const int height = bottom - top + 1;
        if (width > 3 || height > 3) {  // not a separator dot
            ++m.glyphs;
            m.shortestGlyph = std::min(m.shortestGlyph, height);
        }
        i = end;
    }
    return m;
}

// Every caption painted into the art stands at least 9 px tall at 1x, glyph by glyph, and most of its strokes
// (the glyphs' cores; a 1 px stroke rarely covers a pixel whole) stand out at 4.5:1 or more from the metal.
TEST(SkinArt, CaptionsAreTallAndContrastedEnough) {
    const struct {
        const char* caption = nullptr;
        QRect area;      // in the window, around the caption with a margin of background
        int glyphs = 0;  // at least
    } cases[] = {
        {"Sonavel", {38, 8, 80, 19}, 7},
        {"卡拉OK录音棚", {125, 6, 118, 24}, 7},
        {"VOCAL", {38, 171, 55, 15}, 5},
        {"人声", {93, 169, 32, 19}, 2},
        {"录音 · 播放 · 暂停 · 停止", {27, 191, 133, 17}, 8},
        {"MUSIC", {38, 296, 53, 15}, 5},
        {"伴奏", {91, 295, 33, 19}, 2},
        {"打开 · 播放 · 暂停 · 停止", {27, 316, 133, 17}, 8},
        {"MIX", {381, 290, 31, 15}, 3},
        {"合成", {412, 288, 35, 19}, 2},
    };
    const QImage window = WindowBackground(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const CaptionMeasure m = MeasureCaption(window, c.area);
        EXPECT_LT(m.edgeContrast, 1.5) << "the area cuts through a caption";
        EXPECT_GE(m.glyphs, c.glyphs);
        EXPECT_GE(m.shortestGlyph, 9);
        EXPECT_GE(m.strongShare, 0.4);
    }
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
    EXPECT_EQ(pairs, 24);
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
            EXPECT_EQ(library.Picture2x(e.picture).size(), library.Picture(e.picture).size() * 2) << e.picture;
        }
    }
    EXPECT_TRUE(library.Picture("MNotInTheSkin.bmp").isNull());
    EXPECT_TRUE(library.Picture2x("MNotInTheSkin.bmp").isNull());
}

// A skin without @2x twins is whole (the 1x pictures are drawn); a twin that cannot be read or does not fit
// is left out and named, its 1x picture still drawn.
TEST(SkinLibrary, TwinsAreOptionalButMustFit) {
    EXPECT_EQ(At2x("MRecord1.bmp"), "MRecord1@2x.bmp");
    QTemporaryDir dir;
    const QString folder = dir.filePath("img");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& file : QDir(SkinFolder()).entryList({"*.bmp"}, QDir::Files)) {
        if (file.contains("@2x")) continue;
        ASSERT_TRUE(QFile::copy(QDir(SkinFolder()).filePath(file), QDir(folder).filePath(file)));
    }
    const SkinLibrary plain = SkinLibrary::Load({folder});
    EXPECT_TRUE(plain.Problem().isEmpty()) << plain.Problem().toStdString();
    EXPECT_FALSE(plain.Picture("MPlay1.bmp").isNull());
    EXPECT_TRUE(plain.Picture2x("MPlay1.bmp").isNull());

    // Three twins: one right, one the 1x bitmap under the @2x name, one not a bitmap at all.
    ASSERT_TRUE(QFile::copy(QDir(SkinFolder()).filePath("MStop1@2x.bmp"), QDir(folder).filePath("MStop1@2x.bmp")));
    ASSERT_TRUE(QFile::copy(QDir(SkinFolder()).filePath("MPlay1.bmp"), QDir(folder).filePath("MPlay1@2x.bmp")));
    QFile broken(QDir(folder).filePath("MPause1@2x.bmp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("BM but not a bitmap");
    broken.close();
    const SkinLibrary mixed = SkinLibrary::Load({folder});
    EXPECT_EQ(mixed.Picture2x("MStop1.bmp").size(), QSize(60, 70));
    for (const char* file : {"MPlay1.bmp", "MPause1.bmp"}) {
        EXPECT_FALSE(mixed.Picture(file).isNull()) << file;
        EXPECT_TRUE(mixed.Picture2x(file).isNull()) << file;
        EXPECT_TRUE(mixed.Problem().contains(At2x(file))) << mixed.Problem().toStdString();
    }
    EXPECT_FALSE(mixed.Problem().contains("MStop1")) << mixed.Problem().toStdString();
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
