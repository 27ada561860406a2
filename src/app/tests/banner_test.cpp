// The banner and the studio's menu on the real window: what the banner shows idle, with a song, while rows
// run and while the mix builds; the level meter of a take, of what plays and of the input check; and the
// choice of devices, remembered and used.
#include "app/Banner.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "app/MicVerdict.h"
#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioHub.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::Tone;
using guitest::WindowFixture;
using Mode = BannerContent::Mode;

void OpenSong(WindowFixture& w, int seconds) {
    PcmBuffer song;
    for (float v : Tone(0.5, seconds * 1000)) song.samples.push_back(int16_t(std::lround(v * 32767)));
    const QString path = w.WorkDir() + "/My Song.wav";
    EncodeFile(path.toStdString(), song, 0, song.frames(), FileFormat::Wav);
    w.Dialogs().AnswerOpen(path);
    w.Click(w.Music().OpenButton());
}

QTimer* BannerTimer(WindowFixture& w) {
    for (QTimer* timer : w.Window().findChildren<QTimer*>()) {
        if (timer->interval() == 33) return timer;
    }
    return nullptr;
}

TEST(Banner, ShowsTheSongWhileIdleAndWhatRunsWithItsTimes) {
    WindowFixture w;
    const BannerContent& shown = w.Window().BannerShows();
    EXPECT_EQ(shown.mode, Mode::kCaption);
    EXPECT_TRUE(w.Window().Banner().Label()->isVisible());
    ASSERT_NE(BannerTimer(w), nullptr);
    EXPECT_FALSE(BannerTimer(w)->isActive()) << "nothing runs: the banner is not repainted";

    OpenSong(w, 8);
    EXPECT_EQ(shown.mode, Mode::kSong);
    EXPECT_FALSE(w.Window().Banner().Label()->isVisible());
    EXPECT_EQ(shown.line1, "My Song");
    EXPECT_EQ(shown.line2, "00:00–00:08");
    w.Drag(w.Music().StartKnob(), 100);  // about 2 s in; the clip's end is re-derived from its knob, just short
    EXPECT_EQ(shown.line2, "00:02–00:07");

    w.Click(w.Music().PlayButton());
    w.Run(1200);
    EXPECT_TRUE(BannerTimer(w)->isActive());
    QTest::qWait(60);
    EXPECT_EQ(shown.mode, Mode::kRunning);
    EXPECT_EQ(shown.line1, "播放伴奏");
    EXPECT_EQ(shown.line2, "00:01 / 00:05");
    EXPECT_TRUE(shown.meter) << "what plays is metered";
    EXPECT_NEAR(shown.levels.peakDb, 20 * std::log10(0.5), 1.0);
    w.Click(w.Music().StopButton());
    w.Run(50);
    EXPECT_EQ(shown.mode, Mode::kSong);
    EXPECT_FALSE(BannerTimer(w)->isActive());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// A known level at the microphone reaches the banner's meter at its level during a take; the clip light
// lights at full scale.
TEST(Banner, TheTakesLevelIsMeteredAsItRecords) {
    WindowFixture w;
    std::vector<float> capture = Tone(0.25, 1000);
    const std::vector<float> loud = Tone(1.0, 300);
    capture.insert(capture.end(), loud.begin(), loud.end());
    w.Device().SetCapture(capture);
    w.Click(w.Voice().RecordButton());
    w.Run(600);
    QTest::qWait(60);
    const BannerContent& shown = w.Window().BannerShows();
    EXPECT_EQ(shown.mode, Mode::kRunning);
    EXPECT_EQ(shown.line1, "录音中");
    EXPECT_TRUE(shown.line2.endsWith("/ 00:30")) << shown.line2.toStdString();
    ASSERT_TRUE(shown.meter);
    EXPECT_NEAR(shown.levels.peakDb, 20 * std::log10(0.25), 1.0);
    EXPECT_NEAR(shown.levels.rmsDb, 20 * std::log10(0.25 / std::sqrt(2.0)), 1.0);
    EXPECT_FALSE(shown.levels.clipLit);
    w.Run(600);
    QTest::qWait(60);
    EXPECT_TRUE(shown.levels.clipLit);
    w.Click(w.Voice().RecordButton());
    w.Run(50);
    EXPECT_EQ(shown.mode, Mode::kCaption);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// A click on the banner shows the microphone's level for a few seconds without recording anything.
TEST(Banner, AClickChecksTheMicrophoneWithoutRecording) {
    WindowFixture w;
    w.Device().SetCapture(Tone(0.5, 8000));
    w.Click(w.Window().Banner().View());
    EXPECT_TRUE(w.Hub().InputCheckRunning());
    w.Run(500);
    QTest::qWait(60);
    const BannerContent& shown = w.Window().BannerShows();
    EXPECT_EQ(shown.line1, "测试麦克风");
    ASSERT_TRUE(shown.meter);
    EXPECT_NEAR(shown.levels.peakDb, 20 * std::log10(0.5), 1.0);
    EXPECT_EQ(w.Voice().State(), RowState::kEmpty) << "nothing is recorded";
    w.Run(5000);
    QTest::qWait(60);
    EXPECT_FALSE(w.Hub().InputCheckRunning());
    EXPECT_EQ(shown.mode, Mode::kCaption);
    EXPECT_FALSE(w.Device().OpenWithInput()) << "the microphone is given back";
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(Banner, TheMixBuildIsShownAsItRuns) {
    WindowFixture w;
    OpenSong(w, 60);
    QString seen;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (w.Window().BannerShows().mode == Mode::kRunning) seen = w.Window().BannerShows().line1;
    });
    probe.start();
    w.Dialogs().CancelSave();
    w.Click(w.Mix().SaveButton());
    probe.stop();
    EXPECT_EQ(seen, "正在合成");
}

// The menu lists the devices the sound system offers, the default first and the chosen one checked; a choice
// is used from the next take on and remembered for the next run.
TEST(Devices, TheMenuListsChoosesAndRemembers) {
    const std::vector<DeviceInfo> inputs = {{"pulse:mic", "Built-in Microphone", true},
                                            {"pulse:usb", "USB Headset Microphone", false}};
    QTemporaryDir config;  // one user's settings across two runs
    {
        WindowFixture w(guitest::WindowOptions().ConfigIn(config.path()));
        w.Device().SetDevices(DeviceDirection::kInput, inputs);
        QMenu* menu = w.Window().Menu().Submenu("输入设备");
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QStringList items;
        QString checked;
        for (QAction* action : menu->actions()) {
            items << action->text();
            if (action->isChecked()) checked = action->text();
        }
        EXPECT_EQ(items, QStringList({"Built-in Microphone", "USB Headset Microphone"}));
        EXPECT_EQ(checked, "Built-in Microphone");
        menu->actions()[1]->trigger();
        EXPECT_EQ(w.Hub().ChosenDevice(DeviceDirection::kInput), "pulse:usb");

        w.Device().SetCapture(Tone(0.2, 2000));
        w.Click(w.Voice().RecordButton());
        w.Run(200);
        EXPECT_EQ(w.Device().StreamDevice(DeviceDirection::kInput), "pulse:usb") << "the take records from it";
        w.Click(w.Voice().RecordButton());
        QMetaObject::invokeMethod(menu, "aboutToShow");
        EXPECT_TRUE(menu->actions()[1]->isChecked());
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    }
    // The next run starts with it; once it is gone, the take falls back to the default and says so.
    WindowFixture w(guitest::WindowOptions().ConfigIn(config.path()));
    EXPECT_EQ(w.Hub().ChosenDevice(DeviceDirection::kInput), "pulse:usb");
    w.Device().SetDevices(DeviceDirection::kInput, {inputs[0]});
    w.Device().SetCapture(Tone(0.2, 2000));
    w.Click(w.Voice().RecordButton());
    w.Run(200);
    w.Click(w.Voice().RecordButton());
    EXPECT_TRUE(w.Window().Banner().Notice()->isVisible());
    EXPECT_EQ(w.Window().Banner().Notice()->text(), "所选的输入设备已不可用，改用默认设备");
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// Every state's longest text, measured as drawn (this test runs at 1x and 2x): nothing the studio writes itself is
// cut, and over the meter what runs never runs into the time at the right. A notice, the microphone's verdicts
// with the longest peak among them, takes at most the banner's two lines.
TEST(BannerLayout, EveryStatesLongestTextFitsItsBox) {
    WindowFixture w;
    BannerView& view = *w.Window().Banner().View();
    const struct {
        const char* name;
        BannerContent content;
    } cases[] = {
        {"a take", {Mode::kRunning, "录音中", "59:59 / 59:59", true, {}}},
        {"a 补录", {Mode::kRunning, "补录中（从 59:59.9 起）", "59:59 / 59:59", true, {}}},
        {"the music at a key without its voice",
         {Mode::kRunning, "播放伴奏 +6 消除原唱", "59:59  处理 100%", true, {}}},
        {"the music at a key down", {Mode::kRunning, "播放伴奏 −6 消除原唱", "59:59 / 59:59", true, {}}},
        {"the mix", {Mode::kRunning, "播放合成", "59:59 / 59:59", true, {}}},
        {"paused", {Mode::kRunning, "已暂停", "59:59 / 59:59", false, {}}},
        {"the microphone check", {Mode::kRunning, "测试麦克风", "", true, {}}},
        {"a start waiting for the render", {Mode::kRunning, "正在处理伴奏", "100%（按 Esc 取消）", false, {}}},
        {"a job with the render", {Mode::kRunning, "正在恢复上次录音", "100%（按 Esc 取消）", false, {}}},
        {"a song's clip and sound", {Mode::kSong, "歌", "59:59–59:59  −6 消除原唱", false, {}}},
        {"a song's clip rendering", {Mode::kSong, "正在处理伴奏 100%", "按 Esc 取消  −6 消除原唱", false, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BannerView::Lines lines = view.LayOut(c.content);
        EXPECT_EQ(lines.shown1, c.content.line1) << "cut to " << lines.shown1.toStdString();
        EXPECT_EQ(lines.shown2, c.content.line2) << "cut to " << lines.shown2.toStdString();
        EXPECT_LE(lines.width1, lines.box1.width());
        EXPECT_LE(lines.width2, lines.box2.width());
        for (const QRect& box : {lines.box1, lines.box2}) EXPECT_TRUE(view.rect().contains(box));
        // The first line as drawn ends before the second begins, where they share a row.
        if (c.content.meter && !c.content.line2.isEmpty()) {
            EXPECT_LT(lines.box1.left() + lines.width1, lines.box2.left());
        }
    }
    // A title too long for the banner is cut, never drawn over the time.
    const BannerView::Lines title =
        view.LayOut({Mode::kRunning, QString(40, QChar(0x6B4C)), "59:59 / 59:59", true, {}});
    EXPECT_TRUE(title.shown1.endsWith(QChar(0x2026)));
    EXPECT_LT(title.box1.left() + title.width1, title.box2.left());

    QLabel& notice = *w.Window().Banner().Notice();
    for (const double peakDb : {-100.0, -45.5, -12.0, -1.4, -0.1}) {
        const QString text = MicVerdict({peakDb, peakDb >= -0.1, 44100});
        SCOPED_TRACE(text.toStdString());
        w.Window().Banner().ShowNotice(text);
        EXPECT_LE(notice.heightForWidth(notice.width()), notice.height());
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
