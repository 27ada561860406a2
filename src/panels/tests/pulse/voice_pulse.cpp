// Row 1 on the real sound card (PortAudio on a PulseAudio null sink): three seconds recorded through the
// window's own buttons make a recording of three seconds.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <string>

#include "app/ErrorBox.h"
#include "app/MainForm.h"
#include "engine/AudioDevice.h"
#include "engine/AudioHub.h"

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

        QElapsedTimer held;
        QTest::mouseClick(form.RecordBtn1, Qt::LeftButton);
        held.start();
        ASSERT_EQ(form.V.RecorderState, psRecording) << errors.join('\n').toStdString();
        RunFor(3000);
        EXPECT_GT(form.V.VoicePosition, 2500) << "the position reports arrive while recording";
        EXPECT_GT(form.Slider1->Left(), form.V.Slider1MinLeft);
        const qint64 heldMs = held.elapsed();
        QTest::mouseClick(form.RecordBtn1, Qt::LeftButton);

        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(form.V.RecorderState, psReady);
        // Told on failure: the take leaves out the stream's round trip, the shift that lines the voice up with
        // the music.
        AudioDevice& card = AudioHub::Default().Device();
        const int64_t roundTripMs =
            (card.OutputLatencyFrames() + card.InputLatencyFrames()) * 1000 / std::max(1, card.SampleRate());
        const std::string why =
            "held for " + std::to_string(heldMs) + " ms, round trip " + std::to_string(roundTripMs) + " ms";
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
