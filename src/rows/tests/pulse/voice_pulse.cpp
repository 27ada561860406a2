// The voice row on the real sound card (the path the studio takes on a PulseAudio server, to a null sink whose
// monitor is the microphone): three seconds recorded through the window's own buttons make a take of three seconds,
// which plays back; and a take over a clip moved back after a play holds the clip where it was heard.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Banner.h"
#include "app/StudioWindow.h"
#include "codec/Codec.h"
#include "engine/AudioEditor.h"
#include "testing/SyncMeasure.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

TEST(VoiceOnPulse, ThreeSecondsThroughTheButtonsMakeAThreeSecondTake) {
    guitest::WindowFixture w(guitest::WindowOptions().OnSoundCard());
    VoiceRow& voice = w.Voice();
    const AudioEditor& take = voice.Editor();
    auto heldMs = [&] { return take.Position.SamplesToMs(take.Position.PlayPosition()); };
    // The take begins once the sound card runs (a stream that has to open first settles for a moment): where
    // it began is read off the position reports, each of which says how much the take holds by then. The server
    // hands the capture over in bursts of up to a hundred milliseconds or so, more while a fresh server warms
    // up, so one report may come just before a burst: the middle of the readings over two seconds holds.
    QElapsedTimer sinceClick;
    QTest::mouseClick(voice.RecordButton(), Qt::LeftButton);
    sinceClick.start();
    ASSERT_EQ(voice.State(), RowState::kRecording) << w.ErrorText();
    while (heldMs() == 0 && sinceClick.elapsed() < 5000) QTest::qWait(1);
    std::vector<qint64> beganReadings{sinceClick.elapsed() - heldMs()};
    // Opening a duplex stream and letting it settle takes a few hundred ms, more on a loaded machine; this
    // bound only catches a take that never really starts, it is not a speed check.
    EXPECT_LT(beganReadings[0], 2000) << "the take begins after the click";
    while (sinceClick.elapsed() < beganReadings[0] + 2000) {
        w.Run(100);
        beganReadings.push_back(sinceClick.elapsed() - heldMs());
    }
    std::sort(beganReadings.begin(), beganReadings.end());
    const qint64 takeBeganMs = beganReadings[beganReadings.size() / 2];
    w.Run(int(takeBeganMs + 3000 - sinceClick.elapsed()));
    EXPECT_GT(heldMs(), 2500) << "the position reports arrive while recording";
    EXPECT_GT(voice.Knob()->x(), voice.Track()->x());
    const qint64 pressedMs = sinceClick.elapsed() - takeBeganMs;
    QTest::mouseClick(voice.RecordButton(), Qt::LeftButton);

    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_EQ(voice.State(), RowState::kReady);
    const int32_t lengthMs = take.Position.SamplesToMs(take.Position.Length());
    const std::string why = "began " + std::to_string(takeBeganMs) + " ms after the click (readings " +
                            std::to_string(beganReadings.front()) + " to " + std::to_string(beganReadings.back()) +
                            " ms), held for " + std::to_string(pressedMs) + " ms";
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

// A fresh studio gets its sound system ready while its window opens: the first take, held for four seconds
// from the click, keeps as much as a later take does (within 150 ms), and the lamp goes on when it starts.
TEST(VoiceOnPulse, TheFirstTakeOfAFreshStudioIsAsPromptAsALaterOne) {
    guitest::WindowFixture w(guitest::WindowOptions().OnSoundCard());
    VoiceRow& voice = w.Voice();
    const AudioEditor& take = voice.Editor();
    // As a singer would: the window is there, a moment passes, the record button is clicked.
    w.Run(1500);
    int32_t kept[2] = {0, 0};
    for (int32_t& ms : kept) {
        QTest::mouseClick(voice.RecordButton(), Qt::LeftButton);
        ASSERT_EQ(voice.State(), RowState::kRecording) << w.ErrorText();
        w.Run(4000);
        EXPECT_TRUE(voice.OnAirLamp()->isVisible());
        QTest::mouseClick(voice.RecordButton(), Qt::LeftButton);
        w.Run(500);
        EXPECT_FALSE(voice.OnAirLamp()->isVisible()) << "the lamp goes out when the take has ended";
        ms = take.Position.SamplesToMs(take.Position.Length());
    }
    std::printf("held 4000 ms from the click: the first take keeps %d ms, the second %d ms\n", kept[0], kept[1]);
    EXPECT_NEAR(kept[0], kept[1], 150);
    EXPECT_GT(kept[0], 3000);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kChirpFrames = kRate / 4;

// A song of seconds with a 0.25 s chirp (300 Hz to 6 kHz under a Hann window) at the start of every second.
PcmBuffer ChirpSong(int seconds) {
    PcmBuffer song;
    song.samples.assign(size_t(seconds) * kRate * 2, 0);
    for (int second = 0; second < seconds; ++second) {
        for (int64_t f = 0; f < kChirpFrames; ++f) {
            const double t = double(f) / kRate, duration = double(kChirpFrames) / kRate;
            const double phase = 2 * kPi * (300.0 * t + 0.5 * (6000.0 - 300.0) / duration * t * t);
            const double window = 0.5 - 0.5 * std::cos(2 * kPi * double(f) / double(kChirpFrames - 1));
            const auto v = int16_t(std::lround(16000.0 * window * std::sin(phase)));
            const size_t at = (size_t(second) * kRate + size_t(f)) * 2;
            song.samples[at] = song.samples[at + 1] = v;
        }
    }
    return song;
}

// How many frames later than in the song (within +-maxLag) the take holds the song's chirp at chirpStart.
int64_t ChirpLag(const PcmBuffer& take, const PcmBuffer& song, int64_t chirpStart, int64_t maxLag, double& score) {
    double best = -1e300;
    int64_t bestLag = 0;
    double chirpEnergy = 0;
    for (int64_t f = 0; f < kChirpFrames; ++f) {
        const double c = song.samples[size_t((chirpStart + f) * 2)];
        chirpEnergy += c * c;
    }
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0, energy = 0;
        for (int64_t f = 0; f < kChirpFrames; ++f) {
            const int64_t at = chirpStart + f + lag;
            if (at < 0 || at >= take.frames()) continue;
            const double a = take.samples[size_t(at * take.channels)];
            sum += a * song.samples[size_t((chirpStart + f) * 2)];
            energy += a * a;
        }
        const double normalised = energy > 0 ? sum / std::sqrt(energy * chirpEnergy) : 0;
        if (normalised > best) {
            best = normalised;
            bestLag = lag;
        }
    }
    score = best;
    return bestLag;
}

// A take sung to a clip that was moved back after a play starts with the new clip's start and lines up with it:
// the clip's first chirp is in the take where it was heard, within 5 ms.
TEST(VoiceOnPulse, ATakeOverAClipMovedBackLinesUpWithTheClip) {
    guitest::WindowFixture w(guitest::WindowOptions().OnSoundCard());
    const QString path = w.WorkDir() + "/chirps.wav";
    const PcmBuffer song = ChirpSong(12);
    EncodeFile(path.toStdString(), song, 0, song.frames(), FileFormat::Wav);
    w.Dialogs().AnswerOpen(path);
    w.Click(w.Music().OpenButton());
    ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();

    // The clip moved right, played and stopped part way, then moved back to the song's start.
    w.Drag(w.Music().StartKnob(), 200);
    w.Click(w.Music().PlayButton());
    w.Run(800);
    w.Click(w.Music().StopButton());
    w.Run(300);
    w.Drag(w.Music().StartKnob(), -400);
    ASSERT_EQ(w.Model().GetClip().startFrames, 0);

    w.Click(w.Voice().RecordButton());
    ASSERT_EQ(w.Voice().State(), RowState::kRecording) << w.ErrorText();
    w.Run(3500);
    EXPECT_EQ(w.Enables(), "10000 000000 0000") << "the rows stay locked for the whole take";
    w.Click(w.Voice().RecordButton());
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();

    // The take and the clip start together: the clip's chirp at 1 s is 1 s into the take.
    const PcmBuffer& take = w.Voice().Editor().Content();
    ASSERT_GT(take.frames(), 2 * kRate);
    double score = 0;
    const double offsetMs = 1000.0 * double(ChirpLag(take, song, kRate, kRate / 5, score)) / kRate;
    std::printf("the clip's chirp at 1 s is in the take at %+.2f ms (correlation %.3f)\n", offsetMs, score);
    const TakeSync sync = w.Voice().Editor().LastTakeSync();
    synccheck::PrintSync(sync);
    EXPECT_GT(score, synccheck::kMarkFound) << "the take does not hold the clip";
    // In line, or the singer is told that it may not be (the stream broke during the take).
    if (sync.confident) {
        EXPECT_LE(std::fabs(offsetMs), 5.0) << "a take off the music must not pass as lined up";
    } else {
        EXPECT_TRUE(sync.doubt == TakeSync::Doubt::kStreamRanDry || sync.doubt == TakeSync::Doubt::kDelayMoved)
            << sync.reason;
        EXPECT_TRUE(w.Window().Banner().Notice()->text().contains(QStringLiteral("没有对齐")))
            << w.Window().Banner().Notice()->text().toStdString();
    }
}

}  // namespace
}  // namespace sonavel
