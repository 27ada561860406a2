// The layout table and the 46 skin bitmaps in the project's "img" folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <map>
#include <string>

#include "skin/MainData.h"

using namespace sonavel;

namespace {

QString SkinPath(const char* relative) { return QDir(QStringLiteral(SONAVEL_SOURCE_DIR)).filePath(relative); }

struct Art {
    const char* path;
    QSize size;        // the size of the element that shows it
    bool transparent;  // keyed by its bottom-left colour
};

const Art kArt[] = {
    {BmpHeader, {540, 35}, false},      {BmpClient, {540, 330}, false},    {BmpMinimize, {17, 17}, true},
    {BmpMinimizeD, {17, 17}, true},     {BmpClose, {17, 17}, true},        {BmpCloseD, {17, 17}, true},
    {BmpHelp, {17, 17}, true},          {BmpHelpD, {17, 17}, true},        {BmpNews, {240, 40}, false},
    {BmpTrack1, {430, 2}, true},        {BmpTrack2, {430, 2}, true},       {BmpSlider1, {35, 35}, true},
    {BmpLeftSlider2, {35, 35}, true},   {BmpRightSlider2, {35, 35}, true}, {BmpVolumeOpen1, {20, 25}, true},
    {BmpVolumeClose1, {20, 25}, true},  {BmpVolumeTrack1, {60, 25}, true}, {BmpVolumeSlider1, {20, 20}, true},
    {BmpVolumeOpen2, {20, 25}, true},   {BmpVolumeClose2, {20, 25}, true}, {BmpVolumeTrack2, {60, 25}, true},
    {BmpVolumeSlider2, {20, 20}, true}, {BmpRecord1, {45, 35}, true},      {BmpRecordD1, {45, 35}, true},
    {BmpPlay1, {30, 35}, true},         {BmpPlayD1, {30, 35}, true},       {BmpPause1, {30, 35}, true},
    {BmpPauseD1, {30, 35}, true},       {BmpStop1, {30, 35}, true},        {BmpStopD1, {30, 35}, true},
    {BmpOpen2, {45, 35}, true},         {BmpOpenD2, {45, 35}, true},       {BmpPlay2, {30, 35}, true},
    {BmpPlayD2, {30, 35}, true},        {BmpPause2, {30, 35}, true},       {BmpPauseD2, {30, 35}, true},
    {BmpStop2, {30, 35}, true},         {BmpStopD2, {30, 35}, true},       {BmpPlay3, {30, 35}, true},
    {BmpPlayD3, {30, 35}, true},        {BmpPause3, {30, 35}, true},       {BmpPauseD3, {30, 35}, true},
    {BmpStop3, {30, 35}, true},         {BmpStopD3, {30, 35}, true},       {BmpOK3, {65, 35}, true},
    {BmpOKD3, {65, 35}, true},
};

}  // namespace

TEST(SkinLayout, ZeroUntilInitialisedThenTheTableValues) {
    for (const SkinLayoutEntry& e : kSkinLayout) EXPECT_EQ(*e.value, 0) << e.name;
    InitSkinLayout();
    QSet<QString> names;
    for (const SkinLayoutEntry& e : kSkinLayout) names.insert(QString::fromLatin1(e.name));
    EXPECT_EQ(names.size(), 110);
    const std::map<std::string, int32_t> samples = {
        {"FormClientWidth", 540}, {"FormClientHeight", 365}, {"HeaderPanelHeight", 35}, {"CloseBtnLeft", 480},
        {"NewsPanelLeft", 149},   {"TotalTime2Top", 220},    {"Track1Width", 430},      {"Track2Height", 2},
        {"Slider1Width", 35},     {"RecordBtn1Left", 184},   {"VolumeTrack1Left", 440}, {"OpenBtn2Left", 182},
        {"VolumeBtn2Top", 188},   {"OKBtn3Width", 65},       {"StopBtn3Left", 432},     {"VolumeSlider2Height", 20},
    };
    for (const SkinLayoutEntry& e : kSkinLayout) {
        auto it = samples.find(e.name);
        if (it != samples.end()) {
            EXPECT_EQ(*e.value, it->second) << e.name;
        }
        EXPECT_GT(*e.value, 0) << e.name;
    }
}

TEST(SkinArt, EveryBitmapFitsItsElementAndKeysAsTheSkinNeeds) {
    ASSERT_EQ(std::size(kArt), std::size(kSkinBitmaps));
    const QRgb white = qRgb(255, 255, 255);
    for (const Art& art : kArt) {
        const QString path = SkinPath(art.path);
        QImage image(path, "BMP");
        ASSERT_FALSE(image.isNull()) << art.path;
        EXPECT_EQ(image.size(), art.size) << art.path;
        image = image.convertToFormat(QImage::Format_RGB32);
        const QRgb key = image.pixel(0, image.height() - 1);
        int whites = 0;
        int keyed = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                whites += image.pixel(x, y) == white;
                keyed += image.pixel(x, y) == key;
            }
        }
        if (art.transparent) {
            // The key is neither white (a hole) nor the whole picture.
            EXPECT_NE(key, white) << art.path;
            EXPECT_LT(keyed, image.width() * image.height()) << art.path;
        }
        if (art.path != BmpHeader && art.path != BmpClient) {
            EXPECT_EQ(whites, 0) << art.path;
        }
    }
}

// Pure white only in the rounded outline of the window: the four corners.
TEST(SkinArt, WhiteOnlyInTheWindowsCorners) {
    QImage header = QImage(SkinPath(BmpHeader)).convertToFormat(QImage::Format_RGB32);
    QImage client = QImage(SkinPath(BmpClient)).convertToFormat(QImage::Format_RGB32);
    QImage window(540, 365, QImage::Format_RGB32);
    for (int y = 0; y < 365; ++y) {
        for (int x = 0; x < 540; ++x) window.setPixel(x, y, y < 35 ? header.pixel(x, y) : client.pixel(x, y - 35));
    }
    const QRgb white = qRgb(255, 255, 255);
    for (QPoint corner : {QPoint(0, 0), QPoint(539, 0), QPoint(0, 364), QPoint(539, 364)}) {
        EXPECT_EQ(window.pixel(corner), white) << corner.x() << "," << corner.y();
    }
    int whites = 0;
    for (int y = 0; y < 365; ++y) {
        for (int x = 0; x < 540; ++x) {
            if (window.pixel(x, y) != white) continue;
            ++whites;
            const bool nearCorner = (x < 12 || x >= 528) && (y < 12 || y >= 353);
            EXPECT_TRUE(nearCorner) << "white at " << x << "," << y;
        }
    }
    EXPECT_GT(whites, 4 * 4);
    EXPECT_NE(window.pixel(270, 180), white);
}

// The pressed and muted pictures are visibly different from the normal ones.
TEST(SkinArt, PressedAndMutedPicturesDiffer) {
    const std::pair<const char*, const char*> pairs[] = {
        {BmpMinimize, BmpMinimizeD},
        {BmpClose, BmpCloseD},
        {BmpHelp, BmpHelpD},
        {BmpRecord1, BmpRecordD1},
        {BmpPlay1, BmpPlayD1},
        {BmpPause1, BmpPauseD1},
        {BmpStop1, BmpStopD1},
        {BmpOpen2, BmpOpenD2},
        {BmpPlay2, BmpPlayD2},
        {BmpPause2, BmpPauseD2},
        {BmpStop2, BmpStopD2},
        {BmpPlay3, BmpPlayD3},
        {BmpPause3, BmpPauseD3},
        {BmpStop3, BmpStopD3},
        {BmpOK3, BmpOKD3},
        {BmpVolumeOpen1, BmpVolumeClose1},
        {BmpVolumeOpen2, BmpVolumeClose2},
    };
    for (const auto& [normal, other] : pairs) {
        const QImage a = QImage(SkinPath(normal)).convertToFormat(QImage::Format_RGB32);
        const QImage b = QImage(SkinPath(other)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(a.size(), b.size()) << normal;
        int changed = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
        }
        EXPECT_GT(changed, a.width() * a.height() / 5) << normal << " vs " << other;
    }
}
