// Play, Record and 补录 right after a key or vocal choice: the click returns at once with its row in its activity,
// the audio starts once the clip's render is ahead (a take still on the music's first frame), and every way out
// before then (stop, Esc, a second record click, the window's close, a render that fails) starts nothing, keeps
// the last take and gives the rows back.
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdlib>

#include "app/Banner.h"
#include "app/StudioMenu.h"
#include "rows/PunchIn.h"
#include "rows/TakeList.h"
#include "rows/tests/RowTestSupport.h"
#include "testing/SyncMeasure.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using rowtest::kRate;
using rowtest::TakeMs;

using synccheck::Sweep;

// The sweep on the left, half of it on the right.
PcmBuffer SweepSong(int seconds) {
    PcmBuffer pcm;
    pcm.samples.resize(size_t(seconds) * kRate * 2);
    for (int64_t f = 0; f < int64_t(seconds) * kRate; ++f) {
        pcm.samples[size_t(2 * f)] = Sweep(f);
        pcm.samples[size_t(2 * f + 1)] = int16_t(Sweep(f) / 2);
    }
    return pcm;
}

void OpenSweep(WindowFixture& w, int seconds) {
    const QString path = w.WorkDir() + "/sweep.wav";
    rowtest::WriteSong(path, SweepSong(seconds));
    rowtest::OpenSong(w, path);
}

QAction* MenuItem(WindowFixture& w, const QString& submenu, const QString& text) {
    QMenu* menu = w.Window().Menu().Submenu(submenu);
    QMetaObject::invokeMethod(menu, "aboutToShow");
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(text)) return action;
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

// The clip's renders are held from before the choice, however fast this machine renders, until the test lets
// them go: a start after it certainly waits.
void Choose(WindowFixture& w, int key, bool reduceVocals) {
    w.Renders().Hold(true);
    for (int k = 0; k < key; ++k) MenuItem(w, "伴奏", "升调")->trigger();
    if (reduceVocals) MenuItem(w, "伴奏", "消除原唱")->trigger();
}

// +2 with the voice taken out: the render that takes longest to get ahead.
void ChooseSlowestSound(WindowFixture& w) { Choose(w, 2, true); }

enum class Start { kPlay, kRecord, kPunchIn };

void ClickStart(WindowFixture& w, Start start) {
    switch (start) {
        case Start::kPlay:
            w.Click(w.Music().PlayButton());
            break;
        case Start::kRecord:
            w.Click(w.Voice().RecordButton());
            break;
        case Start::kPunchIn:
            MenuItem(w, "录音", "补录")->trigger();
            w.ProcessEvents();
            break;
    }
}

// The row's state and the controls from the click on, before any audio runs.
void ExpectWaiting(WindowFixture& w, Start start) {
    EXPECT_TRUE(w.Music().StartWaiting()) << "the render was ahead before the click returned";
    if (start == Start::kPlay) {
        EXPECT_EQ(w.Music().State(), RowState::kPlaying);
        EXPECT_TRUE(w.Music().Starting());
        EXPECT_EQ(w.Enables(), "00000 001100 0000");
    } else {
        EXPECT_EQ(w.Voice().State(), RowState::kRecording);
        EXPECT_TRUE(w.Voice().Starting());
        EXPECT_FALSE(w.Voice().Editor().IsRecording());
        EXPECT_EQ(w.Enables(), "10000 000000 0000");
    }
    EXPECT_FALSE(w.Music().PlayingSongMs().has_value()) << "the music started before its render was ahead";
    EXPECT_EQ(w.Window().BannerShows().line1, QStringLiteral("正在处理伴奏"));
    EXPECT_TRUE(w.Window().BannerShows().line2.endsWith(QStringLiteral("（按 Esc 取消）")))
        << w.Window().BannerShows().line2.toStdString();
}

TEST(StartWait, TheClickReturnsAtOnceAndTheAudioStartsOnceTheRenderIsAhead) {
    struct Case {
        const char* name;
        Start start;
        int32_t musicFromMs;  // where in the clip the music starts
    };
    // The punch-in point 2.5 s into the take: its pre-roll starts the music 0.5 s into the clip.
    for (const Case& c :
         {Case{"play", Start::kPlay, 0}, Case{"record", Start::kRecord, 0}, Case{"punch-in", Start::kPunchIn, 500}}) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        OpenSweep(w, 20);
        rowtest::RecordTake(w, 3000);
        w.Voice().MoveKnobBy(2500);
        ChooseSlowestSound(w);
        w.Device().SetCapture({});
        w.Device().ClearOutput();

        ClickStart(w, c.start);
        ExpectWaiting(w, c.start);

        // The start comes from the event loop alone; the card's clock stands still meanwhile.
        w.Renders().Hold(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Music().StartWaiting(); }, 120000));
        ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        EXPECT_FALSE(w.Music().Starting());
        EXPECT_FALSE(w.Voice().Starting());
        EXPECT_EQ(w.Music().PlayingSongMs(), std::optional<int32_t>(c.musicFromMs));
        if (c.start != Start::kPlay) {
            EXPECT_TRUE(w.Voice().Editor().IsRecording());
        }

        w.Run(1000);
        const int32_t atMs = w.Music().PlayingSongMs().value_or(-1);
        EXPECT_GT(atMs, c.musicFromMs + 500) << "the music runs on with the card's clock";
        EXPECT_LE(atMs, c.musicFromMs + 1010);
        EXPECT_GT(rowtest::Rms(w.Device().Output()), 0.01) << "the music is heard";
        EXPECT_FALSE(w.Window().BannerShows().line1.startsWith(QStringLiteral("正在处理伴奏")));

        if (c.start == Start::kPlay) {
            w.Click(w.Music().StopButton());
        } else {
            w.Click(w.Voice().RecordButton());
        }
        w.Run(50);
        EXPECT_EQ(w.Voice().State(), RowState::kReady);
        EXPECT_EQ(w.Music().State(), RowState::kReady);
        EXPECT_EQ(w.Enables(), "11001 110011 1001");
        EXPECT_FALSE(w.Window().Takes().Punch().Running());
        if (c.start == Start::kPunchIn) {
            EXPECT_EQ(w.Window().Takes().Punch().PreRollFrom(), int64_t(kRate) / 2);
        }
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    }
}

TEST(StartWait, APauseBeforeTheMusicStartsHoldsItUntilTheNextPlay) {
    WindowFixture w;
    OpenSweep(w, 10);
    ChooseSlowestSound(w);
    w.Device().ClearOutput();
    ClickStart(w, Start::kPlay);
    ExpectWaiting(w, Start::kPlay);
    w.Click(w.Music().PauseButton());
    w.Renders().Hold(false);
    EXPECT_EQ(w.Music().State(), RowState::kPaused);
    EXPECT_FALSE(w.Music().StartWaiting());
    EXPECT_EQ(w.Enables(), "00000 010100 0000");

    // Held while the render runs on and ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Music().Rendering(); }, 120000));
    w.Run(300);
    EXPECT_FALSE(w.Music().PlayingSongMs().has_value());
    EXPECT_LT(rowtest::Rms(w.Device().Output()), 1e-4);

    // The next play starts at once (the render is done), from the clip's start.
    w.Click(w.Music().PlayButton());
    EXPECT_EQ(w.Music().State(), RowState::kPlaying);
    EXPECT_FALSE(w.Music().Starting());
    EXPECT_EQ(w.Music().PlayingSongMs(), std::optional<int32_t>(0));
    w.Run(500);
    EXPECT_GT(w.Music().PlayingSongMs().value_or(-1), 400);
    EXPECT_GT(rowtest::Rms(w.Device().Output()), 0.01);
    w.Click(w.Music().StopButton());
    w.Run(50);
    EXPECT_EQ(w.Enables(), "10000 110011 1001");
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// Frames by which the music in the take lags clip as played (the microphone hears it at gain): 0 when the take
// is lined up with its music. Searched within ±limit frames; limit * 10 when not found.
int64_t MusicLag(const PcmBuffer& take, const PcmBuffer& clip, float gain, int64_t limit) {
    constexpr int64_t kFrom = 2000;
    for (int64_t lag = -limit; lag <= limit; ++lag) {
        bool all = true;
        for (int64_t f = kFrom; f < kFrom + 4000 && all; f += 7) {
            const int64_t at = f + lag;
            if (at < 0 || at >= take.frames() || f >= clip.frames()) {
                all = false;
                break;
            }
            const float heard = gain * float(clip.samples[size_t(f * clip.channels)]);
            all = std::abs(float(take.samples[size_t(at * take.channels)]) - heard) <= 2.0f;
        }
        if (all) return lag;
    }
    return limit * 10;
}

TEST(StartWait, ATakeRecordedRightAfterAChoiceLinesUpWithItsMusicAsAnyTake) {
    struct Case {
        const char* name;
        int key;
        bool reduceVocals;
    };
    constexpr int64_t kRoundTrip = 3000;  // frames from the speaker back to the microphone
    for (const Case& c : {Case{"the song as it is", 0, false}, Case{"+1", 1, false}, Case{"+2 消除原唱", 2, true}}) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        OpenSweep(w, 20);
        // A sound server's stream: the round trip is measured by the take's probe, the latencies it reports are
        // more than the truth, and the microphone hears the speaker.
        w.Device().SetMeasuresRoundTrip(true);
        w.Device().SetClockRoundTrip(-1);
        w.Device().SetLatency(4000, 1500);
        w.Device().SetLoopback(kRoundTrip, 0.5f);
        w.Device().SetCapture({});
        Choose(w, c.key, c.reduceVocals);

        ClickStart(w, Start::kRecord);
        ASSERT_EQ(w.Voice().State(), RowState::kRecording) << w.ErrorText();
        EXPECT_EQ(w.Music().StartWaiting(), c.key != 0 || c.reduceVocals);
        w.Renders().Hold(false);
        w.Run(2500);
        w.Click(w.Voice().RecordButton());
        w.Run(50);
        ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();

        const TakeSync sync = w.Voice().Editor().LastTakeSync();
        EXPECT_TRUE(sync.confident) << sync.reason;
        EXPECT_EQ(sync.source, TakeSync::Source::kProbe) << sync.reason;
        const std::shared_ptr<const PcmBuffer> rendered = w.ClipForMix();
        const PcmBuffer& clip = rendered != nullptr ? *rendered : w.Music().Editor().Content();
        EXPECT_EQ(MusicLag(w.Voice().Editor().Content(), clip, 0.5f, kRoundTrip), 0)
            << "the take starts on its music's first frame";
    }
}

enum class WayOut { kStop, kEscape, kClose, kRenderFails };

TEST(StartWait, EveryWayOutBeforeTheAudioStartsStartsNothingAndKeepsTheLastTake) {
    struct Case {
        const char* name;
        Start start;
        WayOut out;
        bool error;  // the singer is told 无法处理伴奏
    };
    const Case cases[] = {
        {"stop while the play waits", Start::kPlay, WayOut::kStop, false},
        {"a second record click while the take waits", Start::kRecord, WayOut::kStop, false},
        {"a record click while the punch-in waits", Start::kPunchIn, WayOut::kStop, false},
        {"Esc while the play waits", Start::kPlay, WayOut::kEscape, false},
        {"Esc while the take waits", Start::kRecord, WayOut::kEscape, false},
        {"the window closes while the play waits", Start::kPlay, WayOut::kClose, false},
        {"the window closes while the take waits", Start::kRecord, WayOut::kClose, false},
        {"the render fails while the play waits", Start::kPlay, WayOut::kRenderFails, true},
        {"the render fails while the take waits", Start::kRecord, WayOut::kRenderFails, true},
        {"the render fails while the punch-in waits", Start::kPunchIn, WayOut::kRenderFails, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        OpenSweep(w, 10);
        rowtest::RecordTake(w, 3000);
        w.Run(50);
        const int32_t lastTakeMs = TakeMs(w);
        ASSERT_GT(lastTakeMs, 2500);
        const std::string idle = w.Enables();
        w.Voice().MoveKnobBy(2500);
        ChooseSlowestSound(w);
        w.Device().SetCapture(rowtest::ToneSamples(440, 3000));  // a take that started would not be silent
        w.Device().ClearOutput();
        QSignalSpy takes(&w.Voice(), &VoiceRow::takeEnded);

        ClickStart(w, c.start);
        ExpectWaiting(w, c.start);
        switch (c.out) {
            case WayOut::kStop:
                w.Click(c.start == Start::kPlay ? w.Music().StopButton() : w.Voice().RecordButton());
                break;
            case WayOut::kEscape:
                QTest::keyClick(&w.Window(), Qt::Key_Escape);
                break;
            case WayOut::kClose:
                w.Dialogs().AnswerClose(CloseAnswer::kDiscard);
                w.CloseWindow();
                break;
            case WayOut::kRenderFails:
                w.Renders().FailRunning("the render broke");
                EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Music().StartWaiting(); }, 10000));
                break;
        }
        // The rows are free at once.
        w.Renders().Hold(false);
        EXPECT_FALSE(w.Music().StartWaiting());
        EXPECT_FALSE(w.Music().Starting());
        EXPECT_FALSE(w.Voice().Starting());
        EXPECT_EQ(w.Voice().State(), RowState::kReady);
        EXPECT_EQ(w.Music().State(), RowState::kReady);
        EXPECT_EQ(w.Enables(), idle);
        EXPECT_FALSE(w.Window().Takes().Punch().Running()) << "nothing is left to splice";

        // Nothing starts afterwards, also once the render is far ahead or done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Music().Rendering(); }, 120000));
        w.Run(500);
        EXPECT_FALSE(w.Music().PlayingSongMs().has_value());
        EXPECT_FALSE(w.Voice().Editor().IsRecording());
        EXPECT_LT(rowtest::Rms(w.Device().Output()), 1e-4);
        EXPECT_EQ(takes.count(), 0);
        EXPECT_EQ(TakeMs(w), lastTakeMs) << "the last take stays";
        EXPECT_EQ(w.Enables(), idle);
        if (c.error) {
            ASSERT_EQ(w.Errors().size(), 1);
            EXPECT_TRUE(w.Errors().front().startsWith(QStringLiteral("无法处理伴奏"))) << w.ErrorText();
        } else {
            EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        }
    }
}

}  // namespace
}  // namespace sonavel
