// The singer's controls on the real window: the key and 消除原唱 switches of the music row, the voice row's 监听,
// the arrow keys on the knob pressed last, the clip's labels, the volume ramps' ends, wheel and double click, and
// the keys written in the hints.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <functional>

#include "app/Banner.h"
#include "app/StudioKeys.h"
#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "mix/MixBuilder.h"
#include "testing/WindowFixture.h"
#include "ui/KnobLabel.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

constexpr int kRate = 44100;

QString Song(WindowFixture& w, int seconds) {
    PcmBuffer song;
    song.samples.assign(size_t(seconds) * kRate * 2, 1500);
    QString path = QDir(w.WorkDir()).filePath("song.wav");
    EncodeFile(path.toStdString(), song, 0, song.frames(), FileFormat::Wav);
    return path;
}

void OpenSong(WindowFixture& w, int seconds) {
    w.Dialogs().AnswerOpen(Song(w, seconds));
    w.Click(w.Music().OpenButton());
    ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();
}

void Key(WindowFixture& w, Qt::Key key) { QTest::keyClick(&w.Window(), key); }

QAction* ClipMenuItem(WindowFixture& w, const QString& text) {
    for (QAction* top : w.Window().Menu().Menu()->actions()) {
        if (top->menu() == nullptr || top->text() != QStringLiteral("伴奏")) continue;
        emit top->menu()->aboutToShow();
        for (QAction* item : top->menu()->actions()) {
            if (item->text().startsWith(text)) return item;
        }
    }
    return nullptr;
}

TEST(Switches, KeyAndVocalReductionOnTheWindowDriveTheModelAsTheMenuDoes) {
    WindowFixture w;
    MusicRow& music = w.Music();
    // Before a song every switch is off and says why.
    for (SkinImage* control : {music.KeyDownButton(), music.KeyUpButton(), music.VocalsSwitch()}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_TRUE(control->toolTip().endsWith(QStringLiteral("请先打开背景音乐")))
            << control->toolTip().toStdString();
    }
    EXPECT_EQ(music.KeyLabel()->text(), QStringLiteral("原调"));
    OpenSong(w, 20);

    const struct {
        const char* name;
        std::function<void()> act;
        int key;
        bool vocals;
        const char* shown;
    } steps[] = {
        {"up", [&] { w.Click(music.KeyUpButton()); }, 1, false, "+1"},
        {"up again", [&] { w.Click(music.KeyUpButton()); }, 2, false, "+2"},
        {"down three times",
         [&] {
             for (int i = 0; i < 3; ++i) w.Click(music.KeyDownButton());
         },
         -1, false, "−1"},
        {"vocals on", [&] { w.Click(music.VocalsSwitch()); }, -1, true, "−1"},
        // The menu and the keys change what the switches show.
        {"menu's 原调", [&] { ClipMenuItem(w, QStringLiteral("原调"))->trigger(); }, 0, true, "原调"},
        {"key +", [&] { Key(w, Qt::Key_Plus); }, 1, true, "+1"},
        {"menu's 消除原唱", [&] { ClipMenuItem(w, QStringLiteral("消除原唱"))->trigger(); }, 1, false, "+1"},
        {"vocals on again", [&] { w.Click(music.VocalsSwitch()); }, 1, true, "+1"},
        {"vocals off", [&] { w.Click(music.VocalsSwitch()); }, 1, false, "+1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        w.Model().MarkMixFresh();
        step.act();
        EXPECT_EQ(w.Model().GetClipSound().keySemitones, step.key);
        EXPECT_EQ(w.Model().GetClipSound().reduceVocals, step.vocals);
        EXPECT_EQ(music.KeyLabel()->text(), QString::fromUtf8(step.shown));
        EXPECT_EQ(music.VocalsSwitch()->ShownName(), step.vocals ? "MVocalsL2.bmp" : "MVocals2.bmp");
        EXPECT_TRUE(w.Model().MixStale());
        // The menu shows what the switches set.
        EXPECT_EQ(ClipMenuItem(w, QStringLiteral("消除原唱"))->isChecked(), step.vocals);
    }
    Key(w, Qt::Key_Escape);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(Switches, AtEitherEndOfTheRangeAndWhileTheMusicPlaysTheyAreOffAndSayWhy) {
    WindowFixture w;
    MusicRow& music = w.Music();
    OpenSong(w, 10);
    for (int i = 0; i < 8; ++i) w.Click(music.KeyUpButton());
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 6);
    EXPECT_EQ(music.KeyLabel()->text(), QStringLiteral("+6"));
    EXPECT_FALSE(music.KeyUpButton()->isEnabled());
    EXPECT_TRUE(music.KeyUpButton()->toolTip().endsWith(QStringLiteral("已经升到最高（+6）")));
    EXPECT_TRUE(music.KeyDownButton()->isEnabled());
    for (int i = 0; i < 14; ++i) w.Click(music.KeyDownButton());
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, -6);
    EXPECT_FALSE(music.KeyDownButton()->isEnabled());
    EXPECT_TRUE(music.KeyDownButton()->toolTip().endsWith(QStringLiteral("已经降到最低（−6）")));
    EXPECT_TRUE(music.KeyUpButton()->isEnabled());
    EXPECT_FALSE(music.KeyUpButton()->toolTip().contains(QLatin1Char('\n')));
    w.Click(music.KeyUpButton());
    EXPECT_TRUE(music.KeyDownButton()->isEnabled());

    // While the music plays the sound stays as it is.
    ClipMenuItem(w, QStringLiteral("原调"))->trigger();
    w.Click(music.PlayButton());
    ASSERT_EQ(music.State(), RowState::kPlaying);
    for (SkinImage* control : {music.KeyDownButton(), music.KeyUpButton(), music.VocalsSwitch()}) {
        EXPECT_FALSE(control->isEnabled());
        EXPECT_TRUE(control->toolTip().endsWith(QStringLiteral("正在播放伴奏：请先停止")))
            << control->toolTip().toStdString();
        w.Click(control);
    }
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 0);
    EXPECT_FALSE(w.Model().GetClipSound().reduceVocals);
    w.Click(music.StopButton());
    w.Run(50);
    EXPECT_TRUE(music.VocalsSwitch()->isEnabled());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(Switches, TheMonitorSwitchTurnsMonitoringOnAndOffAsTheMenuDoes) {
    WindowFixture w;
    SkinImage* monitor = w.Window().MonitorSwitch();
    EXPECT_TRUE(monitor->toolTip().contains(QStringLiteral("请戴耳机"))) << monitor->toolTip().toStdString();
    EXPECT_FALSE(w.Hub().Monitoring());
    EXPECT_EQ(monitor->ShownName(), "MMonitor1.bmp");

    w.Click(monitor);
    EXPECT_TRUE(w.Hub().Monitoring());
    EXPECT_TRUE(w.Device().OpenWithInput()) << "the microphone is open while monitoring";
    EXPECT_EQ(monitor->ShownName(), "MMonitorL1.bmp");
    EXPECT_TRUE(w.Window().Banner().Notice()->text().contains(QStringLiteral("请戴耳机")));

    // The menu's item shows the switch's state and turns it off; the switch follows.
    QMenu* menu = w.Window().Menu().Menu();
    emit menu->aboutToShow();
    QAction* item = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("监听")) item = action;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(w.Hub().Monitoring());
    EXPECT_EQ(monitor->ShownName(), "MMonitor1.bmp");

    w.Click(monitor);
    EXPECT_TRUE(w.Hub().Monitoring());
    w.Click(monitor);
    EXPECT_FALSE(w.Hub().Monitoring());
    EXPECT_EQ(monitor->ShownName(), "MMonitor1.bmp");
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// ←/→ move the position knob pressed last by one second of the song (or of the take), within its limits.
TEST(ArrowKeys, MoveTheKnobPressedLastByASecond) {
    WindowFixture w;
    MusicRow& music = w.Music();
    OpenSong(w, 60);
    const int32_t length = 60 * kRate;
    // No knob pressed yet: the arrows do nothing.
    Key(w, Qt::Key_Left);
    EXPECT_EQ(w.Model().GetClip().endFrames, length);
    EXPECT_EQ(w.Model().GetClip().startFrames, 0);

    const struct {
        const char* name;
        SkinImage* knob;  // pressed first (a click without a drag), or nullptr to keep the one pressed last
        std::vector<Qt::Key> keys;
        int32_t start, end;  // the clip afterwards, in frames of the song
        const char* startShown;
        const char* endShown;
    } cases[] = {
        {"end back a second", music.EndKnob(), {Qt::Key_Left}, 0, length - kRate, "00:00.0", "00:59.0"},
        {"end on past the song's end", nullptr, {Qt::Key_Right, Qt::Key_Right}, 0, length, "00:00.0", "01:00.0"},
        {"start on three seconds",
         music.StartKnob(),
         {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right},
         3 * kRate,
         length,
         "00:03.0",
         "01:00.0"},
        {"start back past the song's start",
         nullptr,
         {Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left},
         0,
         length,
         "00:00.0",
         "01:00.0"},
        {"end stops on the start", music.EndKnob(), std::vector<Qt::Key>(61, Qt::Key_Left), 0, 0, "00:00.0", "00:00.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.knob != nullptr) w.Click(c.knob);
        for (Qt::Key key : c.keys) Key(w, key);
        EXPECT_EQ(w.Model().GetClip().startFrames, c.start);
        EXPECT_EQ(w.Model().GetClip().endFrames, c.end);
        EXPECT_EQ(w.Model().RecordLimitMs(), (c.end - c.start) / kRate * 1000);
        EXPECT_EQ(music.ClipStartLabel()->text(), QString::fromUtf8(c.startShown));
        EXPECT_EQ(music.ClipEndLabel()->text(), QString::fromUtf8(c.endShown));
        // The knobs stand where their ends are, to the pixel.
        EXPECT_EQ(music.EndKnob()->x() - music.Track()->x(), int(int64_t(c.end) * 395 / length)) << c.end;
        EXPECT_EQ(music.StartKnob()->x() - music.Track()->x(), int(int64_t(c.start) * 395 / length));
    }

    // A second moved by the arrows stays exact when the other knob is dragged.
    w.Dialogs().AnswerOpen(Song(w, 60));
    w.Click(music.OpenButton());
    w.Click(music.StartKnob());
    Key(w, Qt::Key_Right);
    w.Drag(music.EndKnob(), -100);
    EXPECT_EQ(w.Model().GetClip().startFrames, kRate);

    // The voice row's knob: where the take's playback starts, within the take.
    w.Device().SetCapture(std::vector<float>(size_t{kRate} * 2 * 4, 0.1f));
    w.Click(w.Voice().RecordButton());
    w.Run(3000);
    w.Click(w.Voice().RecordButton());
    w.Run(50);
    ASSERT_EQ(w.Voice().State(), RowState::kReady);
    const int32_t take = w.Voice().Editor().Position.Length();
    w.Click(w.Voice().Knob());
    EXPECT_EQ(w.Window().Keys().FocusedKnob(), w.Voice().Knob());
    const struct {
        Qt::Key key;
        int32_t position;
        const char* shown;
    } moves[] = {{Qt::Key_Right, kRate, "00:01"},
                 {Qt::Key_Right, 2 * kRate, "00:02"},
                 {Qt::Key_Left, kRate, "00:01"},
                 {Qt::Key_Left, 0, "00:00"},
                 {Qt::Key_Left, 0, "00:00"}};
    for (const auto& m : moves) {
        Key(w, m.key);
        EXPECT_EQ(w.Voice().KnobPosition(), std::min(m.position, take));
        EXPECT_EQ(w.Voice().TimeLabel()->text(), QString::fromUtf8(m.shown));
    }
    for (int i = 0; i < 10; ++i) Key(w, Qt::Key_Right);
    EXPECT_EQ(w.Voice().KnobPosition(), take) << "not past the take's end";
    // The clip was left alone.
    EXPECT_EQ(w.Model().GetClip().startFrames, kRate);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// The labels under the clip's track say where its knobs stand in the song, tenths included, during a drag and
// after it; what plays is shown by the banner, not there.
TEST(ClipLabels, SayWhereTheKnobsStandInTheSong) {
    WindowFixture w;
    MusicRow& music = w.Music();
    OpenSong(w, 60);
    EXPECT_EQ(music.ClipStartLabel()->text(), QStringLiteral("00:00.0"));
    EXPECT_EQ(music.ClipEndLabel()->text(), QStringLiteral("01:00.0"));
    // 60 s over 395 px: 6698 samples a pixel.
    const struct {
        SkinImage* knob;
        int dx;
        const char* start;
        const char* end;
    } drags[] = {
        {music.EndKnob(), -100, "00:00.0", "00:44.8"},  // 295 px: 1975910 samples
        {music.StartKnob(), 37, "00:05.6", "00:44.8"},  // 37 px: 247826 samples
        {music.StartKnob(), 1, "00:05.7", "00:44.8"},   // 38 px: 254524 samples
        {music.EndKnob(), 500, "00:05.7", "00:59.9"},   // 395 px: 2645710 samples, short of the song's end
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.knob->objectName().toStdString() + " by " + std::to_string(d.dx));
        w.Drag(d.knob, d.dx);
        EXPECT_EQ(music.ClipStartLabel()->text(), QString::fromUtf8(d.start));
        EXPECT_EQ(music.ClipEndLabel()->text(), QString::fromUtf8(d.end));
        const Clip& clip = w.Model().GetClip();
        EXPECT_EQ(music.ClipStartLabel()->text(), TimeTextTenths(clip.startMs));
        EXPECT_EQ(music.ClipEndLabel()->text(), TimeTextTenths(music.Editor().Position.SamplesToMs(clip.endFrames)));
    }
    // While the clip plays the labels stay where the knobs are.
    w.Click(music.PlayButton());
    w.Run(1500);
    QTest::qWait(60);  // the banner repaints on the wall clock
    EXPECT_EQ(music.ClipStartLabel()->text(), QStringLiteral("00:05.7"));
    EXPECT_EQ(music.ClipEndLabel()->text(), QStringLiteral("00:59.9"));
    EXPECT_TRUE(w.Window().BannerShows().line2.startsWith(QStringLiteral("00:01")))
        << w.Window().BannerShows().line2.toStdString();
    w.Click(music.StopButton());
    w.Run(50);

    // A press without a drag leaves both as they are.
    w.Click(music.EndKnob());
    EXPECT_EQ(music.ClipEndLabel()->text(), QStringLiteral("00:59.9"));
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// The ramps: their ends are 0% and 100%, the wheel steps by 5%, a double click is 100%, the hints say the percent.
TEST(VolumeRamps, EndsWheelAndDoubleClick) {
    WindowFixture w;
    const struct {
        const char* name;
        Source source;
        VolumeControl* control;
    } rows[] = {
        {"voice", Source::kVoice, &w.Voice().Volume()},
        {"music", Source::kMusic, &w.Music().Volume()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SkinImage* knob = row.control->Knob();
        SkinImage* ramp = row.control->Track();
        auto percent = [&] { return MixLevel(w.Model().GetLevel(row.source).volume, StudioModel::kMaxVolume); };
        const struct {
            const char* name;
            std::function<void()> act;
            int percent;
            int32_t volume;  // -1: any
        } steps[] = {
            {"dragged to the left end", [&] { w.Drag(knob, -300); }, 0, 0},
            {"dragged to the right end", [&] { w.Drag(knob, 300); }, 100, 65535},
            {"a notch down", [&] { w.Wheel(knob, -1); }, 95, -1},
            {"three notches down on the ramp", [&] { w.Wheel(ramp, -3); }, 80, -1},
            {"a notch up", [&] { w.Wheel(knob, 1); }, 85, -1},
            {"a double click", [&] { w.DoubleClick(knob); }, 100, 65535},
            {"up at the top stays", [&] { w.Wheel(knob, 2); }, 100, 65535},
            {"a drag between steps", [&] { w.Drag(knob, -13); }, 74, -1},
            {"a notch up goes to the next step", [&] { w.Wheel(knob, 1); }, 75, -1},
            {"a notch down from a step", [&] { w.Wheel(knob, -1); }, 70, -1},
            {"down to silence", [&] { w.Wheel(knob, -20); }, 0, 0},
            {"up from silence", [&] { w.Wheel(knob, 1); }, 5, -1},
            {"a double click on the ramp", [&] { w.DoubleClick(ramp); }, 100, 65535},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            w.Model().MarkMixFresh();
            step.act();
            EXPECT_EQ(percent(), step.percent);
            if (step.volume >= 0) {
                EXPECT_EQ(w.Model().GetLevel(row.source).volume, step.volume);
            }
            EXPECT_TRUE(w.Model().MixStale());
            const QString shown = QStringLiteral("现在：%1%").arg(step.percent);
            EXPECT_TRUE(knob->toolTip().endsWith(shown)) << knob->toolTip().toStdString();
            EXPECT_TRUE(ramp->toolTip().endsWith(shown)) << ramp->toolTip().toStdString();
            // At either end of the ramp the knob stands at that end.
            if (step.volume == 0) {
                EXPECT_EQ(knob->x(), ramp->x());
            } else if (step.volume == 65535) {
                EXPECT_EQ(knob->x() + knob->width() / 2, ramp->x() + ramp->width());
            }
        }
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// Every key is written in the hint of the control it stands for.
TEST(KeyHints, EveryKeyIsInItsControlsHint) {
    WindowFixture w(guitest::WindowOptions().Hidden());
    const struct {
        QWidget* control;
        const char* key;
    } hints[] = {
        {w.Voice().PlayButton(), "空格键"},  {w.Music().PlayButton(), "空格键"},  {w.Mix().PlayButton(), "空格键"},
        {w.Voice().PauseButton(), "空格键"}, {w.Music().PauseButton(), "空格键"}, {w.Mix().PauseButton(), "空格键"},
        {w.Voice().RecordButton(), "R 键"},  {w.Voice().StopButton(), "Esc"},     {w.Music().StopButton(), "Esc"},
        {w.Mix().StopButton(), "Esc"},       {w.Music().OpenButton(), "Ctrl+O"},  {w.Mix().SaveButton(), "Ctrl+S"},
        {w.Music().KeyUpButton(), "+ 键"},   {w.Music().KeyDownButton(), "− 键"}, {w.Voice().Knob(), "←/→"},
        {w.Music().StartKnob(), "←/→"},      {w.Music().EndKnob(), "←/→"},
    };
    for (const auto& h : hints) {
        EXPECT_TRUE(h.control->toolTip().contains(QString::fromUtf8(h.key)))
            << h.control->objectName().toStdString() << ": " << h.control->toolTip().toStdString();
    }
}

}  // namespace
}  // namespace sonavel
