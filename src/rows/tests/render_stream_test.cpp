// The clip's key and voice choices on the real window: the render starts at the choice and runs beside the
// window, which keeps answering; a play starts long before the render ends, and the banner follows it; Esc
// and 原调 stop the render.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "app/Banner.h"
#include "app/StudioKeys.h"
#include "app/StudioMenu.h"
#include "rows/tests/RowTestSupport.h"
#include "ui/TimeLabel.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using rowtest::kRate;
constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 220.0;

// A stereo tone song of the given length, written once per test into its folder.
QString ToneSong(WindowFixture& w, int seconds) {
    PcmBuffer song;
    song.samples.resize(size_t(seconds) * kRate * 2);
    for (int64_t i = 0; i < int64_t(seconds) * kRate; ++i) {
        const auto v = int16_t(std::lround(0.3 * 32767 * std::sin(2 * kPi * kToneHz * double(i) / kRate)));
        song.samples[size_t(2 * i)] = v;
        song.samples[size_t(2 * i + 1)] = v;
    }
    QString path = w.WorkDir() + "/song.wav";
    rowtest::WriteSong(path, song);
    return path;
}

QAction* Item(WindowFixture& w, const QString& text) {
    QMenu* clip = w.Window().Menu().Submenu(QStringLiteral("伴奏"));
    QMetaObject::invokeMethod(clip, "aboutToShow");
    for (QAction* action : clip->actions()) {
        if (action->text().startsWith(text)) return action;
    }
    return nullptr;
}

// Amplitude of one frequency in the left channel of interleaved stereo (Goertzel).
double Level(const std::vector<float>& stereo, double hz) {
    const size_t frames = stereo.size() / 2;
    if (frames < 4096) return 0;
    const double c = 2 * std::cos(2 * kPi * hz / kRate);
    double s1 = 0, s2 = 0;
    for (size_t f = 0; f < frames; ++f) {
        const double s0 = stereo[2 * f] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / double(frames);
}

// The longest time, in ms, that an event posted to the window waited to be handled, over rounds posted
// while the render ran (how many in rounds).
qint64 LongestRoundTrip(WindowFixture& w, int maxRounds, int& rounds) {
    qint64 longest = 0;
    rounds = 0;
    while (rounds < maxRounds && w.Music().Rendering()) {
        QElapsedTimer clock;
        clock.start();
        bool handled = false;
        QTimer::singleShot(0, &w.Window(), [&handled] { handled = true; });
        while (!handled) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, clock.elapsed());
        ++rounds;
        QTest::qWait(20);
    }
    return longest;
}

TEST(RenderStream, TheWindowAnswersWhileAFourMinuteClipRenders) {
    WindowFixture w;
    rowtest::OpenSong(w, ToneSong(w, 240));
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();

    // The choice itself returns while the render runs on threads of its own. How long the window takes to
    // answer is timed by bench/play_after_key.sh, not here: this checks that it answers at all meanwhile.
    QElapsedTimer choice;
    choice.start();
    Item(w, "升调")->trigger();
    RecordProperty("choice_ms", int(choice.elapsed()));
    ASSERT_TRUE(w.Music().Rendering()) << "the render starts at the choice, not at the first play";

    int rounds = 0;
    const qint64 longest = LongestRoundTrip(w, 100, rounds);
    RecordProperty("longest_round_trip_ms", int(longest));
    EXPECT_GE(rounds, 20) << "events posted while the clip rendered were handled before it ended";

    // A hint, a real click and the menu all work while it renders.
    EXPECT_TRUE(w.Music().Rendering());
    EXPECT_TRUE(w.Window().BannerShows().line1.startsWith(QStringLiteral("正在处理伴奏")))
        << w.Window().BannerShows().line1.toStdString();
    QAction* down = Item(w, "降调");
    ASSERT_NE(down, nullptr);
    EXPECT_TRUE(down->isEnabled());
    w.Click(w.Voice().Volume().Knob());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(RenderStream, PlayAfterAKeyChoiceStartsBeforeTheRenderEndsWithTheShiftedSound) {
    WindowFixture w;
    rowtest::OpenSong(w, ToneSong(w, 240));
    QElapsedTimer clock;
    clock.start();
    Item(w, "升调")->trigger();
    Item(w, "升调")->trigger();
    w.Device().ClearOutput();
    w.Click(w.Music().PlayButton());
    const qint64 startMs = clock.elapsed();
    RecordProperty("play_started_ms", int(startMs));
    EXPECT_EQ(w.Music().State(), RowState::kPlaying);
    EXPECT_TRUE(w.Music().Rendering()) << "the play did not wait for the whole clip";

    w.Run(1500);
    QTest::qWait(60);  // the banner repaints on the wall clock
    const double shifted = kToneHz * std::pow(2.0, 2.0 / 12.0);
    EXPECT_GT(Level(w.Device().Output(), shifted), 0.15);
    EXPECT_LT(Level(w.Device().Output(), kToneHz), 0.03);
    // The banner's time follows the rendered clip, as the row's progress does; the render's percent stands in for
    // the total while it runs.
    EXPECT_TRUE(w.Window().BannerShows().line2.startsWith(QStringLiteral("00:01  处理 ")))
        << w.Window().BannerShows().line2.toStdString();
    EXPECT_EQ(TimeText(w.Music().CurrentProgress().elapsedMs), QStringLiteral("00:01"));
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(RenderStream, EscapeAndTheOriginalKeyStopTheRenderAndTheStudioGoesOn) {
    WindowFixture w;
    rowtest::OpenSong(w, ToneSong(w, 240));
    Item(w, "升调")->trigger();
    ASSERT_TRUE(w.Music().Rendering());
    QTest::keyClick(&w.Window(), Qt::Key_Escape);
    EXPECT_FALSE(w.Music().Rendering());
    EXPECT_LT(w.Model().RenderFraction(), 0);
    w.ProcessEvents();
    EXPECT_FALSE(w.Window().BannerShows().line1.startsWith(QStringLiteral("正在处理伴奏")));
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 1) << "the choice stays; only its render stopped";

    // The next play renders again and plays the shifted clip.
    w.Device().ClearOutput();
    w.Click(w.Music().PlayButton());
    EXPECT_EQ(w.Music().State(), RowState::kPlaying);
    w.Run(1000);
    EXPECT_GT(Level(w.Device().Output(), kToneHz * std::pow(2.0, 1.0 / 12.0)), 0.15);
    // Esc also stops the playback.
    QTest::keyClick(&w.Window(), Qt::Key_Escape);
    w.Run(50);
    EXPECT_EQ(w.Music().State(), RowState::kReady);

    // 原调 stops a render as well.
    Item(w, "升调")->trigger();
    ASSERT_TRUE(w.Music().Rendering());
    Item(w, "原调")->trigger();
    EXPECT_FALSE(w.Music().Rendering());
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 0);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(RenderStream, ABannerOfAShortProcessedClipCountsOnAndTheRenderIsKept) {
    WindowFixture w;
    rowtest::OpenSong(w, ToneSong(w, 4));
    Item(w, "消除原唱")->trigger();
    w.Click(w.Music().PlayButton());
    w.Run(2100);
    QTest::qWait(60);
    EXPECT_TRUE(w.Window().BannerShows().line2.startsWith(QStringLiteral("00:02 / 00:04")))
        << w.Window().BannerShows().line2.toStdString();
    w.Click(w.Music().StopButton());
    w.Run(50);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Music().Rendering(); }, 60000));
    // Back to the same sound after another: the kept render, no new one.
    Item(w, "消除原唱")->trigger();
    Item(w, "消除原唱")->trigger();
    EXPECT_FALSE(w.Music().Rendering());
    EXPECT_TRUE(w.Model().GetClipSound().reduceVocals);
}

}  // namespace
}  // namespace sonavel
