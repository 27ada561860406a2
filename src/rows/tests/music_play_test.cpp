// Playing the clip on the real window with the virtual sound card: play, pause, resume, stop, the end of the
// clip, the mute, a failing device, a moved clip, and the clip playing along with a take.
#include <gtest/gtest.h>

#include "engine/AudioHub.h"
#include "rows/tests/RowTestSupport.h"
#include "ui/TimeLabel.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using rowtest::IsRun;
using rowtest::PlayedIndices;

constexpr const char* kReadyEnables = "10000 110011 1001";
constexpr const char* kPlayingEnables = "00000 001100 0000";
constexpr const char* kPausedEnables = "00000 010100 0000";

// Opens an indexed song of seconds and moves the knobs by the given pixels (0: left alone).
void OpenClip(WindowFixture& w, int seconds, int startDx, int endDx) {
    rowtest::OpenSong(w, rowtest::IndexedWav(w, "song.wav", int64_t(seconds) * rowtest::kRate));
    if (startDx != 0) w.Drag(w.Music().StartKnob(), startDx);
    if (endDx != 0) w.Drag(w.Music().EndKnob(), endDx);
    w.Device().ClearOutput();
}

int32_t PlayPosition(WindowFixture& w) { return w.Music().Editor().Position.PlayPosition(); }
int32_t ClipStart(WindowFixture& w) { return w.Model().GetClip().startFrames; }

// A click on play: the device's first frame played is the song's frame `from` (the clip start for
// a new play, where it paused for a resume).
void ExpectNextPlayStartsAt(WindowFixture& w, int32_t from) {
    w.Device().ClearOutput();
    w.Click(w.Music().PlayButton());
    w.Run(100);
    const auto played = PlayedIndices(w.Device());
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front(), from);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(MusicPlay, PlayPauseResumeAndStopCountFromTheClipStart) {
    WindowFixture w;
    MusicRow& music = w.Music();
    OpenClip(w, 6, 100, 0);
    const int32_t clipStart = ClipStart(w);
    ASSERT_EQ(clipStart, 100 * (6 * rowtest::kRate / 395));

    w.Click(music.PlayButton());
    EXPECT_EQ(music.State(), RowState::kPlaying);
    EXPECT_EQ(w.Enables(), kPlayingEnables);
    EXPECT_EQ(music.Editor().PlayDevice.Volume(), 65535);
    w.Run(1500);
    EXPECT_EQ(TimeText(music.CurrentProgress().elapsedMs), "00:01");
    EXPECT_NEAR(PlayPosition(w) - clipStart, rowtest::kRate * 1.5, rowtest::kRate * 0.1);

    w.Click(music.PauseButton());
    EXPECT_EQ(music.State(), RowState::kPaused);
    EXPECT_EQ(w.Enables(), kPausedEnables);
    const int32_t pausedAt = PlayPosition(w);
    w.Run(500);
    EXPECT_EQ(PlayPosition(w), pausedAt);
    w.Click(music.PlayButton());
    EXPECT_EQ(music.State(), RowState::kPlaying);
    w.Run(800);
    EXPECT_EQ(TimeText(music.CurrentProgress().elapsedMs), "00:02");

    w.Click(music.StopButton());
    EXPECT_EQ(music.State(), RowState::kReady);
    EXPECT_EQ(TimeText(music.CurrentProgress().elapsedMs), "00:00");
    w.Run(50);
    EXPECT_EQ(w.Enables(), kReadyEnables) << "the end event unlocks rows 1 and 3";
    EXPECT_EQ(PlayPosition(w), clipStart);
    const std::vector<int64_t> played = PlayedIndices(w.Device());
    ASSERT_FALSE(played.empty());
    EXPECT_TRUE(IsRun(played, clipStart, played.back())) << "one unbroken stretch from the clip start";
    EXPECT_NEAR(double(played.size()), 2.3 * rowtest::kRate, rowtest::kRate * 0.1);

    // Paused, then stopped: resumed and stopped, and the next play starts at the clip start again.
    w.Click(music.PlayButton());
    w.Run(300);
    w.Click(music.PauseButton());
    w.Click(music.StopButton());
    EXPECT_EQ(music.State(), RowState::kReady);
    EXPECT_FALSE(music.Editor().IsPlaying());
    w.Run(50);
    EXPECT_EQ(w.Enables(), kReadyEnables);
    ExpectNextPlayStartsAt(w, clipStart);
}

TEST(MusicPlay, TheClipPlaysToItsEndAndRewindsToItsStart) {
    WindowFixture w;
    OpenClip(w, 6, 100, -100);
    const Clip clip = w.Model().GetClip();
    ASSERT_EQ(clip.lengthMs, w.Music().Editor().Position.SamplesToMs(clip.endFrames - clip.startFrames));

    w.Click(w.Music().PlayButton());
    w.Run(clip.lengthMs - 200);
    EXPECT_EQ(w.Music().State(), RowState::kPlaying);
    w.Run(500);

    EXPECT_EQ(w.Music().State(), RowState::kReady);
    EXPECT_EQ(w.Enables(), kReadyEnables);
    EXPECT_EQ(TimeText(w.Music().CurrentProgress().elapsedMs), "00:00");
    EXPECT_EQ(PlayPosition(w), clip.startFrames);
    EXPECT_TRUE(IsRun(PlayedIndices(w.Device()), clip.startFrames, clip.endFrames - 1))
        << "the device played the clip, all of it";

    ExpectNextPlayStartsAt(w, clip.startFrames);
}

// A clip of a 20-second song played for a second and stopped, then moved back to the song's start: the
// old start lies inside the new clip.
void PlayThenMoveTheClipBack(WindowFixture& w) {
    OpenClip(w, 20, 200, 0);
    w.Click(w.Music().PlayButton());
    w.Run(1000);
    w.Click(w.Music().StopButton());
    w.Run(50);
    w.Drag(w.Music().StartKnob(), -400);
    ASSERT_EQ(ClipStart(w), 0);
}

// After any change of the clip, the next play starts at the new clip's start, wherever the last play
// stopped; a paused play still resumes where it paused.
TEST(MusicPlay, AMovedClipPlaysFromItsNewStart) {
    WindowFixture w;
    ASSERT_NO_FATAL_FAILURE(PlayThenMoveTheClipBack(w));
    ExpectNextPlayStartsAt(w, 0);
    w.Click(w.Music().StopButton());
    w.Run(50);

    // The end knob moved: the clip's start stays, and so does where the next play begins.
    w.Drag(w.Music().EndKnob(), -50);
    ExpectNextPlayStartsAt(w, 0);
    w.Run(400);
    w.Click(w.Music().PauseButton());
    ExpectNextPlayStartsAt(w, PlayPosition(w));
}

// A volume set during a pause is the one heard when the play button resumes.
TEST(MusicPlay, AVolumeSetDuringAPauseStaysAfterIt) {
    WindowFixture w;
    rowtest::OpenSong(w, [&] {
        QString path = w.WorkDir() + "/sine.wav";
        rowtest::WriteSong(path, rowtest::Sine(440, int64_t{4} * rowtest::kRate));
        return path;
    }());
    w.Click(w.Music().PlayButton());
    w.Run(300);
    w.Click(w.Music().PauseButton());
    w.Drag(w.Music().Volume().Knob(), -25);  // half way along the 50 px of the ramp: 65535 / 2, rounded
    w.Device().ClearOutput();
    w.Click(w.Music().PlayButton());
    EXPECT_EQ(w.Music().Editor().PlayDevice.Volume(), 32768);
    w.Run(300);
    EXPECT_NEAR(rowtest::Rms(w.Device().Output()), 0.5 / std::sqrt(2.0) * 32768 / 65535, 0.02);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(MusicPlay, MutedMusicPlaysSilentlyWhileTheTimeRuns) {
    WindowFixture w;
    OpenClip(w, 4, 0, 0);
    w.Click(w.Music().Volume().MuteButton());
    ASSERT_FALSE(w.Model().GetLevel(Source::kMusic).soundOn);

    w.Click(w.Music().PlayButton());
    EXPECT_EQ(w.Music().Editor().PlayDevice.Volume(), 0);
    w.Run(1200);
    EXPECT_EQ(TimeText(w.Music().CurrentProgress().elapsedMs), "00:01");
    EXPECT_EQ(rowtest::Rms(w.Device().Output()), 0.0);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(MusicPlay, APlayThatFailsLeavesNoRowLocked) {
    WindowFixture w;
    OpenClip(w, 3, 0, 0);
    w.Hub().Device().Close();  // as an idle studio closes its stream: the next play opens it again
    w.Device().SetFailOpen(true);

    w.Click(w.Music().PlayButton());
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_FALSE(w.Errors().front().isEmpty());
    w.Run(100);
    EXPECT_EQ(w.Music().State(), RowState::kReady);
    EXPECT_EQ(w.Enables(), kReadyEnables);

    w.Device().SetFailOpen(false);
    w.Click(w.Music().PlayButton());
    w.Run(200);
    EXPECT_EQ(w.Music().State(), RowState::kPlaying);
    EXPECT_FALSE(PlayedIndices(w.Device()).empty());
    EXPECT_EQ(w.Errors().size(), 1);
}

TEST(MusicWithTake, AClipOfTwelveSecondsPlaysAlongAndLimitsTheTake) {
    WindowFixture w;
    // Twenty seconds, 2232 samples per pixel: knobs at 50 and 287 give 237 px, 528984 samples, 11995 ms.
    OpenClip(w, 20, 50, 287 - 395);
    const Clip clip = w.Model().GetClip();
    ASSERT_EQ(clip.endFrames - clip.startFrames, 237 * 2232);
    ASSERT_EQ(w.Model().RecordLimitMs(), 11995);
    ASSERT_EQ(TimeText(w.Model().GetClip().lengthMs), "00:11");

    w.Device().SetCapture(rowtest::ToneSamples(440, 16000));
    w.Click(w.Voice().RecordButton());
    EXPECT_EQ(w.Voice().State(), RowState::kRecording);
    EXPECT_EQ(w.Music().State(), RowState::kReady) << "row 2 is locked but keeps its state";
    EXPECT_TRUE(w.Music().Editor().IsPlaying());
    w.Run(5000);
    EXPECT_EQ(TimeText(w.Music().CurrentProgress().elapsedMs), "00:05");

    w.Run(8000);
    EXPECT_EQ(w.Voice().State(), RowState::kReady);
    EXPECT_GE(rowtest::TakeMs(w), 11995);
    EXPECT_LE(rowtest::TakeMs(w), 11995 + 150);
    EXPECT_EQ(w.Voice().LengthLabel()->text(), "00:12");
    EXPECT_FALSE(w.Music().Editor().IsPlaying());
    EXPECT_EQ(w.Enables(), "11001 110011 1001");
    EXPECT_EQ(TimeText(w.Music().CurrentProgress().elapsedMs), "00:00");
    EXPECT_EQ(PlayPosition(w), clip.startFrames);

    const std::vector<int64_t> played = PlayedIndices(w.Device());
    ASSERT_FALSE(played.empty());
    EXPECT_TRUE(IsRun(played, clip.startFrames, played.back())) << "the clip from its start";
    EXPECT_LE(played.back(), clip.endFrames - 1);
    EXPECT_NEAR(double(played.size()), 12.0 * rowtest::kRate, 0.15 * rowtest::kRate);
    w.Run(500);
    EXPECT_EQ(PlayedIndices(w.Device()).size(), played.size()) << "the music stopped with the take";
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(MusicWithTake, TheMusicStopsWhenTheTakeIsEndedByHand) {
    WindowFixture w;
    OpenClip(w, 10, 100, 0);
    const int32_t clipStart = ClipStart(w);

    w.Device().SetCapture(rowtest::ToneSamples(440, 5000));
    w.Click(w.Voice().RecordButton());
    w.Run(3000);
    w.Click(w.Voice().RecordButton());
    w.Run(100);
    EXPECT_EQ(w.Voice().State(), RowState::kReady);
    EXPECT_FALSE(w.Music().Editor().IsPlaying());
    EXPECT_EQ(w.Enables(), "11001 110011 1001");
    EXPECT_EQ(TimeText(w.Music().CurrentProgress().elapsedMs), "00:00");
    EXPECT_EQ(PlayPosition(w), clipStart);
    const std::vector<int64_t> played = PlayedIndices(w.Device());
    EXPECT_TRUE(IsRun(played, clipStart, clipStart + int64_t(played.size()) - 1));
    EXPECT_NEAR(double(played.size()), 3.0 * rowtest::kRate, 0.1 * rowtest::kRate);
    w.Run(500);
    EXPECT_EQ(PlayedIndices(w.Device()).size(), played.size());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// A clip moved back after a play: the take's music starts at the new clip's start, runs the whole take, and
// the rows stay locked until the take ends.
TEST(MusicWithTake, AMovedClipPlaysAlongFromItsNewStartForTheWholeTake) {
    WindowFixture w;
    ASSERT_NO_FATAL_FAILURE(PlayThenMoveTheClipBack(w));
    w.Drag(w.Music().EndKnob(), -300);  // a clip of about 5 s
    const Clip clip = w.Model().GetClip();
    w.Device().ClearOutput();

    w.Device().SetCapture(rowtest::ToneSamples(440, 8000));
    w.Click(w.Voice().RecordButton());
    for (int t = 500; t < clip.lengthMs - 200; t += 500) {
        w.Run(500);
        ASSERT_EQ(w.Voice().State(), RowState::kRecording);
        ASSERT_EQ(w.Enables(), "10000 000000 0000") << "locked at " << t << " ms";
        // The knobs take no mouse during the take.
        w.Drag(w.Music().StartKnob(), 40);
        ASSERT_EQ(ClipStart(w), 0);
    }
    w.Run(800);
    EXPECT_EQ(w.Voice().State(), RowState::kReady);
    const std::vector<int64_t> played = PlayedIndices(w.Device());
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front(), 0);
    EXPECT_TRUE(IsRun(played, 0, played.back()));
    EXPECT_NEAR(double(played.size()), double(clip.endFrames), 0.05 * rowtest::kRate);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
