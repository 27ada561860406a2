// Long work as jobs on the real window: a save right after a key change waits for the clip's render while the
// window goes on answering, and every way that wait ends (the render done, failed, Esc, the window closing)
// leaves the rows free and writes a file only when the mix was whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/Banner.h"
#include "codec/Codec.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

constexpr const char* kIdle = "10000 110011 1001";

QString LongSong(WindowFixture& w, int seconds) {
    PcmBuffer song;
    song.samples.resize(size_t(seconds) * 44100 * 2);
    for (size_t i = 0; i < song.samples.size(); ++i) song.samples[i] = int16_t((i * 53) % 8000 - 4000);
    const QString path = QDir(w.WorkDir()).filePath("song.wav");
    EncodeFile(path.toStdString(), song, 0, song.frames(), FileFormat::Wav);
    return path;
}

int SaveDialogsShown(WindowFixture& w) {
    const auto& offered = w.Dialogs().Offered();
    return int(std::count_if(offered.begin(), offered.end(), [](const auto& offer) { return offer.save; }));
}

// Whether a timer of the window's thread runs while the test waits: the thread is not held by the work.
bool TimerRunsMeanwhile() {
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 10000);
}

enum class WaitEnds { kRenderDone, kRenderFails, kEscape, kWindowCloses };

TEST(Jobs, ASaveRightAfterAKeyChangeWaitsForTheRenderAndEveryEndOfTheWaitFreesTheRows) {
    struct Case {
        const char* name;
        WaitEnds end;
        bool written;
        const char* error;  // how the singer's message starts; empty: none
    };
    const Case cases[] = {
        {"the render finishes", WaitEnds::kRenderDone, true, ""},
        {"the render fails", WaitEnds::kRenderFails, false, "无法处理伴奏"},
        {"Esc", WaitEnds::kEscape, false, ""},
        {"the window closes", WaitEnds::kWindowCloses, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        w.Dialogs().AnswerOpen(LongSong(w, 8));
        w.Click(w.Music().OpenButton());
        ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();
        // The key's render starts at the click and is held: the save after it must wait for it.
        w.Renders().Hold(true);
        w.Click(w.Music().KeyUpButton());
        w.Click(w.Music().VocalsSwitch());
        const QString target = QDir(w.WorkDir()).filePath("mix.mp3");
        w.Dialogs().AnswerSave(target);
        QTest::keyClick(&w.Window(), Qt::Key_S, Qt::ControlModifier);

        EXPECT_TRUE(w.Mix().Saving());
        EXPECT_TRUE(w.Music().MixWaiting());
        EXPECT_EQ(w.Enables(), "00000 000000 0000") << "every row waits for the save";
        EXPECT_TRUE(w.Window().BannerShows().line1.startsWith(QStringLiteral("正在处理伴奏")))
            << w.Window().BannerShows().line1.toStdString();
        // The key press returned with the save still waiting: no loop of its own runs inside it.
        EXPECT_TRUE(TimerRunsMeanwhile()) << "the window's thread answers while the save waits";
        EXPECT_TRUE(w.Mix().Saving()) << "the save waits on for the render";
        EXPECT_EQ(SaveDialogsShown(w), 0) << "the dialog comes once the mix is built";

        switch (c.end) {
            case WaitEnds::kRenderDone:
                w.Renders().Hold(false);
                break;
            case WaitEnds::kRenderFails:
                w.Renders().FailRunning("the render broke");
                w.Renders().Hold(false);
                break;
            case WaitEnds::kEscape:
                QTest::keyClick(&w.Window(), Qt::Key_Escape);
                w.Renders().Hold(false);
                break;
            case WaitEnds::kWindowCloses:
                // The close waits for the save, which Esc then gives up: the window closes without it.
                w.Window().close();
                EXPECT_TRUE(w.Window().isVisible());
                QTest::keyClick(&w.Window(), Qt::Key_Escape);
                w.Renders().Hold(false);
                break;
        }
        w.Settle();
        EXPECT_FALSE(w.Mix().Saving());
        EXPECT_FALSE(w.Music().MixWaiting());
        EXPECT_EQ(QFileInfo(target).exists(), c.written);
        EXPECT_EQ(SaveDialogsShown(w), c.written ? 1 : 0);
        if (c.written) {
            const PcmBuffer saved = DecodeFile(target.toStdString());
            EXPECT_NEAR(double(saved.frames()) / saved.sampleRate, 8.0, 0.2) << "the whole clip, rendered";
        }
        if (QString(c.error).isEmpty()) {
            EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        } else {
            ASSERT_EQ(w.Errors().size(), 1) << w.ErrorText();
            EXPECT_TRUE(w.Errors().front().startsWith(QString::fromUtf8(c.error))) << w.ErrorText();
        }
        if (c.end == WaitEnds::kWindowCloses) {
            EXPECT_FALSE(w.Window().isVisible()) << "closed once the save was given up";
        } else {
            EXPECT_EQ(w.Enables(), kIdle);
        }
    }
}

// The same session on the old path froze the window and, when the render ended inside that wait, read the
// render after it was freed: a save now takes no reference into the row, so a render that ends at any moment
// of the save is safe (the sanitizers watch this run).
TEST(Jobs, ARenderThatEndsAtAnyMomentOfASaveFreesNothingTheSaveReads) {
    for (int delayMs : {0, 1, 5, 20, 60}) {
        SCOPED_TRACE(delayMs);
        WindowFixture w;
        w.Dialogs().AnswerOpen(LongSong(w, 4));
        w.Click(w.Music().OpenButton());
        ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();
        w.Click(w.Music().KeyUpButton());
        const QString target = QDir(w.WorkDir()).filePath("mix.wma");
        w.Dialogs().AnswerSave(target, 2);
        QTimer::singleShot(delayMs, &w.Window(), [&w] { w.Music().CancelRender(); });
        QTest::keyClick(&w.Window(), Qt::Key_S, Qt::ControlModifier);
        w.Settle();
        QTest::qWait(delayMs + 10);
        w.Settle();
        EXPECT_FALSE(w.Mix().Saving());
        EXPECT_EQ(w.Enables(), kIdle);
        // Either the render was done before it was stopped (the mix is saved) or the save says it was not.
        if (!QFileInfo(target).exists()) {
            ASSERT_EQ(w.Errors().size(), 1) << w.ErrorText();
            EXPECT_TRUE(w.Errors().front().startsWith(QStringLiteral("伴奏没有处理完"))) << w.ErrorText();
        } else {
            EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        }
    }
}

}  // namespace
}  // namespace sonavel
