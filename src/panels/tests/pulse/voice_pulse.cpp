// Row 1 on the real sound card (PortAudio on a PulseAudio null sink): three seconds recorded through the
// window's own buttons make a recording of three seconds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/testing/WindowFixture.h"

namespace sonavel {
namespace {

TEST(VoiceOnPulse, ThreeSecondsThroughTheButtonsMakeAThreeSecondRecording) {
    guitest::WindowFixture w(guitest::WindowOptions().OnSoundCard());
    TMainForm& form = w.Form();
    const QStringList& errors = w.Errors();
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
    w.Run(int(takeBeganMs + 3000 - sinceClick.elapsed()));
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
    w.Run(1000);
    EXPECT_GT(form.V.VoicePosition, 500);
    QTest::mouseClick(form.StopBtn1, Qt::LeftButton);
    w.Run(200);
    EXPECT_EQ(form.V.RecorderState, psReady);
    EXPECT_EQ(form.CurTime1->text(), "00:00");
    EXPECT_TRUE(form.OpenBtn2->Enabled());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
}  // namespace sonavel
