// Row 1 on the real sound card (PortAudio on a PulseAudio null sink): three seconds recorded through the
// window's own buttons make a recording of three seconds.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/ErrorBox.h"
#include "app/MainForm.h"

#ifndef SONAVEL_SOURCE_DIR
#error "SONAVEL_SOURCE_DIR must name the source tree"
#endif

namespace sonavel {
namespace {

// Lets the event loop (and with it the sound card's events) run for ms of wall-clock time.
void RunFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QTest::qWait(5);
}

TEST(VoiceOnPulse, ThreeSecondsThroughTheButtonsMakeAThreeSecondRecording) {
    QTemporaryDir work, dataHome;
    ASSERT_TRUE(work.isValid() && dataHome.isValid());
    const QString home = QDir::currentPath();
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    ASSERT_TRUE(QFile::link(QStringLiteral(SONAVEL_SOURCE_DIR "/img"), QDir(work.path()).filePath("img")));
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    QStringList errors;
    SetErrorBoxHook([&errors](const QString& message) { errors << message; });

    {
        TMainForm form;  // the process's sound card
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

        // The take begins once the sound card runs (a stream that has to open first settles for a moment):
        // where it began is read off the first position report, which says how much it holds by then.
        QElapsedTimer sinceClick;
        QTest::mouseClick(form.RecordBtn1, Qt::LeftButton);
        sinceClick.start();
        ASSERT_EQ(form.V.RecorderState, psRecording) << errors.join('\n').toStdString();
        while (form.V.VoicePosition == 0 && sinceClick.elapsed() < 5000) QTest::qWait(1);
        const qint64 takeBeganMs = sinceClick.elapsed() - form.V.VoicePosition;
        // Opening a duplex stream and letting it settle takes a few hundred ms, more on a loaded machine;
        // this bound only catches a take that never really starts, it is not a speed check.
        EXPECT_LT(takeBeganMs, 2000) << "the take begins after the click";
        RunFor(int(takeBeganMs + 3000 - sinceClick.elapsed()));
        EXPECT_GT(form.V.VoicePosition, 2500) << "the position reports arrive while recording";
        EXPECT_GT(form.Slider1->Left(), form.V.Slider1MinLeft);
        const qint64 heldMs = sinceClick.elapsed() - takeBeganMs;
        QTest::mouseClick(form.RecordBtn1, Qt::LeftButton);

        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(form.V.RecorderState, psReady);
        const std::string why =
            "began " + std::to_string(takeBeganMs) + " ms after the click, held for " + std::to_string(heldMs) + " ms";
        std::printf("the take %s and holds %d ms\n", why.c_str(), form.V.VoiceLength);
        EXPECT_NEAR(form.V.VoiceLength, 3000, 100) << why;
        EXPECT_EQ(form.V.VoiceLength, form.AudioRecorder->Position.SamplesToMs(form.AudioRecorder->Position.Length()));
        EXPECT_EQ(form.TotalTime1->text(), form.V.VoiceLength >= 3000 ? "00:03" : "00:02");

        // And it plays back from the start, with the rows given back at its end.
        QTest::mouseClick(form.PlayBtn1, Qt::LeftButton);
        EXPECT_EQ(form.V.RecorderState, psPlaying);
        RunFor(1000);
        EXPECT_GT(form.V.VoicePosition, 500);
        QTest::mouseClick(form.StopBtn1, Qt::LeftButton);
        RunFor(200);
        EXPECT_EQ(form.V.RecorderState, psReady);
        EXPECT_EQ(form.CurTime1->text(), "00:00");
        EXPECT_TRUE(form.OpenBtn2->Enabled());
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }
    SetErrorBoxHook(nullptr);
    QDir::setCurrent(home);
}

}  // namespace
}  // namespace sonavel
