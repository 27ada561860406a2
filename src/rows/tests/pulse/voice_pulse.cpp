// The voice row on the real sound card (PortAudio on a PulseAudio null sink): three seconds recorded through
// the window's own buttons make a take of three seconds, which plays back.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/testing/WindowFixture.h"
#include "engine/AudioEditor.h"

namespace sonavel {
namespace {

TEST(VoiceOnPulse, ThreeSecondsThroughTheButtonsMakeAThreeSecondTake) {
    guitest::WindowFixture w(guitest::WindowOptions().OnSoundCard());
    VoiceRow& voice = w.Voice();
    const TAudioEditor2& take = voice.Editor();
    auto heldMs = [&] { return take.Position.SamplesToMs(take.Position.PlayPosition()); };
    // The take begins once the sound card runs (a stream that has to open first settles for a moment): where
    // it began is read off the first position report, which says how much it holds by then.
    QElapsedTimer sinceClick;
    QTest::mouseClick(voice.RecordButton(), Qt::LeftButton);
    sinceClick.start();
    ASSERT_EQ(voice.State(), RowState::kRecording) << w.ErrorText();
    while (heldMs() == 0 && sinceClick.elapsed() < 5000) QTest::qWait(1);
    const qint64 takeBeganMs = sinceClick.elapsed() - heldMs();
    // Opening a duplex stream and letting it settle takes a few hundred ms, more on a loaded machine; this
    // bound only catches a take that never really starts, it is not a speed check.
    EXPECT_LT(takeBeganMs, 2000) << "the take begins after the click";
    w.Run(int(takeBeganMs + 3000 - sinceClick.elapsed()));
    EXPECT_GT(heldMs(), 2500) << "the position reports arrive while recording";
    EXPECT_GT(voice.Knob()->x(), voice.Track()->x());
    const qint64 pressedMs = sinceClick.elapsed() - takeBeganMs;
    QTest::mouseClick(voice.RecordButton(), Qt::LeftButton);

    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_EQ(voice.State(), RowState::kReady);
    const int32_t lengthMs = take.Position.SamplesToMs(take.Position.Length());
    const std::string why = "began " + std::to_string(takeBeganMs) + " ms after the click, held for " +
                            std::to_string(pressedMs) + " ms";
    std::printf("the take %s and holds %d ms\n", why.c_str(), lengthMs);
    EXPECT_NEAR(lengthMs, 3000, 100) << why;
    EXPECT_EQ(voice.LengthLabel()->text(), lengthMs >= 3000 ? "00:03" : "00:02");

    // And it plays back from the start, with the rows given back at its end.
    QTest::mouseClick(voice.PlayButton(), Qt::LeftButton);
    EXPECT_EQ(voice.State(), RowState::kPlaying);
    w.Run(1000);
    EXPECT_GT(take.Position.PlayPosition(), take.Position.MsToSamples(500));
    QTest::mouseClick(voice.StopButton(), Qt::LeftButton);
    w.Run(200);
    EXPECT_EQ(voice.State(), RowState::kReady);
    EXPECT_EQ(voice.TimeLabel()->text(), "00:00");
    EXPECT_TRUE(w.Music().OpenButton()->isEnabled());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
