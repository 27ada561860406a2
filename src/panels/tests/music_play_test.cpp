// Playing the music clip on the real window with the virtual sound card: play, pause, resume, stop, the end
// of the clip, the mute, a failing device, and the clip playing along with a voice recording.
#include <gtest/gtest.h>

#include "panels/tests/MusicTestSupport.h"
#include "panels/tests/PanelTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using musictest::IsRun;
using musictest::PlayedIndices;
using paneltest::Enables;

constexpr const char* kReadyEnables = "10000 110011 1001";
// While music plays, rows 1 and 3 are locked and row 2 has just two controls that respond. Pausing
// swaps one of them, as the next string shows.
constexpr const char* kPlayingEnables = "00000 001100 0000";
constexpr const char* kPausedEnables = "00000 010100 0000";

std::string Errors(WindowFixture& w) { return w.Errors().join('\n').toStdString(); }

// Opens an indexed song of seconds and moves the knobs by the given pixels (0: left alone).
void OpenClip(WindowFixture& w, int seconds, int leftDx, int rightDx) {
    // The product is taken in 64 bits. The knobs are moved only after the open, because an open
    // puts both back at the ends of the track.
    musictest::OpenSong(w, musictest::IndexedWav(w, "song.wav", int64_t(seconds) * musictest::kRate));
    if (leftDx != 0) w.Drag(w.Form().LeftSlider2, leftDx);
    if (rightDx != 0) w.Drag(w.Form().RightSlider2, rightDx);
    // What the device received so far is dropped, so PlayedIndices later sees only what the test
    // itself plays.
    w.Device().ClearOutput();
}

// This is a frame counted from the start of the song, unlike V.ClipPosition, which is in
// milliseconds from the start of the clip.
int32_t PlayPosition(TMainForm& f) { return f.AudioPlayer->Position.PlayPosition(); }

// A new Play after a stop or an end: the device's first frame is the clip start.
void ExpectNextPlayStartsAt(WindowFixture& w, int32_t clipStart) {
    // Without clearing, front() would be the first frame of an earlier play. The music is still
    // playing when this helper returns, so it belongs at the end of a test.
    w.Device().ClearOutput();
    w.Click(w.Form().PlayBtn2);
    w.Run(100);
    const auto played = PlayedIndices(w.Device());
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front(), clipStart);
    EXPECT_TRUE(w.Errors().isEmpty()) << Errors(w);
}

TEST(MusicPlay, PlayPauseResumeAndStopCountFromTheClipStart) {
    WindowFixture w;
    TMainForm& f = w.Form();
    OpenClip(w, 6, 100, 0);
    const int32_t clipStart = f.V.ClipStart;
    // The division comes first and drops the fraction: 264600 / 395 is 669, so 100 pixels put the
    // start at frame 66900.
    ASSERT_EQ(clipStart, 100 * (6 * musictest::kRate / 395));

    w.Click(f.PlayBtn2);
    EXPECT_EQ(f.V.PlayerState, psPlaying);
    EXPECT_EQ(Enables(f), kPlayingEnables);
    // A play from the ready state sets the device to the row's stored volume; the resume further
    // down must not.
    EXPECT_EQ(f.AudioPlayer->PlayDevice.Volume(), f.V.Volume2);
    w.Run(1500);
    EXPECT_NEAR(f.V.ClipPosition, 1500, 100);
    EXPECT_EQ(f.CurTime2->text(), "00:01");
    EXPECT_NEAR(PlayPosition(f) - clipStart, musictest::kRate * 3 / 2, musictest::kRate / 10);

    w.Click(f.PauseBtn2);
    EXPECT_EQ(f.V.PlayerState, psPaused);
    EXPECT_EQ(Enables(f), kPausedEnables);
    const int32_t pausedAt = PlayPosition(f);
    // The volume set during a pause stays when the play button resumes.
    f.AudioPlayer->PlayDevice.SetVolume(1234);
    w.Run(500);
    // Time runs on for half a second, but a paused position may not move by a single frame.
    EXPECT_EQ(PlayPosition(f), pausedAt);
    w.Click(f.PlayBtn2);
    EXPECT_EQ(f.V.PlayerState, psPlaying);
    EXPECT_EQ(f.AudioPlayer->PlayDevice.Volume(), 1234);
    f.AudioPlayer->PlayDevice.SetVolume(65535);
    w.Run(800);
    // 1500 ms before the pause plus 800 after it; the 500 ms spent paused must not be counted.
    EXPECT_NEAR(f.V.ClipPosition, 2300, 100);
    EXPECT_EQ(f.CurTime2->text(), "00:02");

    w.Click(f.StopBtn2);
    EXPECT_EQ(f.V.PlayerState, psReady);
    EXPECT_EQ(f.CurTime2->text(), "00:00");
    // The row's own state and its clock change within the click, but the other rows are released
    // only by an event that needs the loop to run.
    w.Run(50);
    EXPECT_EQ(Enables(f), kReadyEnables) << "the end event unlocks rows 1 and 3";
    EXPECT_EQ(PlayPosition(f), clipStart);
    const std::vector<int64_t> played = PlayedIndices(w.Device());
    ASSERT_FALSE(played.empty());
    // A gap or a repeated frame at the pause would break the run. The last index is taken from the
    // data because the exact moment of the stop may vary.
    EXPECT_TRUE(IsRun(played, clipStart, played.back())) << "one unbroken stretch from the clip start";
    EXPECT_NEAR(double(played.size()), 2.3 * musictest::kRate, musictest::kRate / 10);

    // Paused, then stopped: resumed and stopped, and the next play starts at the clip start again.
    w.Click(f.PlayBtn2);
    w.Run(300);
    w.Click(f.PauseBtn2);
    // No time passes between the pause and this click, so the stop has to work from the paused
    // state and leave the player idle at once.
    w.Click(f.StopBtn2);
    EXPECT_EQ(f.V.PlayerState, psReady);
    EXPECT_FALSE(f.AudioPlayer->IsPlaying());
    w.Run(50);
    EXPECT_EQ(Enables(f), kReadyEnables);
    ExpectNextPlayStartsAt(w, clipStart);
}

TEST(MusicPlay, TheClipPlaysToItsEndAndRewindsToItsStart) {
    WindowFixture w;
    TMainForm& f = w.Form();
    // With 669 samples per pixel the clip runs from 100 × 669 = 66900 to 295 × 669 = 197355, which
    // is 130455 frames or 2958 ms.
    OpenClip(w, 6, 100, -100);
    const int32_t clipStart = f.V.ClipStart;
    const int32_t clipEnd = f.V.ClipEnd;
    ASSERT_EQ(f.V.ClipLength, f.AudioPlayer->Position.SamplesToMs(clipEnd - clipStart));

    w.Click(f.PlayBtn2);
    // Stops 200 ms short of the end to see the row still playing; the 500 ms that follow then
    // carry it past the end with 300 ms to spare.
    w.Run(f.V.ClipLength - 200);
    EXPECT_EQ(f.V.PlayerState, psPlaying);
    EXPECT_NEAR(f.V.ClipPosition, f.V.ClipLength - 200, 100);
    w.Run(500);

    EXPECT_EQ(f.V.PlayerState, psReady);
    EXPECT_EQ(Enables(f), kReadyEnables);
    EXPECT_EQ(f.CurTime2->text(), "00:00");
    EXPECT_EQ(f.V.ClipPosition, 0);
    EXPECT_EQ(PlayPosition(f), clipStart);
    // ClipEnd is the first frame after the clip, so the last one heard is clipEnd - 1.
    EXPECT_TRUE(IsRun(PlayedIndices(w.Device()), clipStart, clipEnd - 1)) << "the device played the clip, all of it";

    ExpectNextPlayStartsAt(w, clipStart);
}

TEST(MusicPlay, MutedMusicPlaysSilentlyWhileTheTimeRuns) {
    WindowFixture w;
    TMainForm& f = w.Form();
    OpenClip(w, 4, 0, 0);
    w.Click(f.VolumeBtn2);
    ASSERT_FALSE(f.V.SoundOn2);

    w.Click(f.PlayBtn2);
    // Starting a play must respect the mute and not simply load the stored volume.
    EXPECT_EQ(f.AudioPlayer->PlayDevice.Volume(), 0);
    w.Run(1200);
    EXPECT_EQ(f.CurTime2->text(), "00:01");
    // Compared with exactly 0.0, since a volume of zero has to give pure silence and not just a
    // low level.
    EXPECT_EQ(paneltest::Rms(w.Device().Output()), 0.0);
    EXPECT_TRUE(w.Errors().isEmpty()) << Errors(w);
}

TEST(MusicPlay, APositionBeforeTheClipShowsZero) {
    WindowFixture w;
    TMainForm& f = w.Form();
    OpenClip(w, 6, 150, 0);
    // Makes sure that one second before the clip is still inside the song: 150 × 669 = 100350,
    // more than two seconds of 44100 frames, so no position below is negative.
    ASSERT_GT(f.V.ClipStart, 2 * musictest::kRate);
    for (int32_t position : {0, f.V.ClipStart - musictest::kRate, f.V.ClipStart - 1}) {
        SCOPED_TRACE(position);
        f.AudioPlayer->Position.SetPlayPosition(position);
        // The handler is called directly with a position set by hand, so the result does not
        // depend on playback or timing.
        f.AudioPlayerChangePlayPosition(f.AudioPlayer.get());
        EXPECT_EQ(f.V.ClipPosition, 0);
        EXPECT_EQ(f.CurTime2->text(), "00:00");
    }
    f.AudioPlayer->Position.SetPlayPosition(f.V.ClipStart + 2 * musictest::kRate);
    f.AudioPlayerChangePlayPosition(f.AudioPlayer.get());
    EXPECT_EQ(f.V.ClipPosition, 2000);
    EXPECT_EQ(f.CurTime2->text(), "00:02");
}

TEST(MusicPlay, APlayThatFailsLeavesNoRowLocked) {
    WindowFixture w;
    TMainForm& f = w.Form();
    OpenClip(w, 3, 0, 0);
    w.Device().SetFailOpen(true);

    w.Click(f.PlayBtn2);
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_FALSE(w.Errors().front().isEmpty());
    // Gives any late event time to arrive, so the row states are checked once they have settled.
    w.Run(100);
    EXPECT_EQ(f.V.PlayerState, psReady);
    EXPECT_EQ(Enables(f), kReadyEnables);

    w.Device().SetFailOpen(false);
    w.Click(f.PlayBtn2);
    w.Run(200);
    EXPECT_EQ(f.V.PlayerState, psPlaying);
    EXPECT_FALSE(PlayedIndices(w.Device()).empty());
    // The list still holds the one message from the failed play; the second play has to work
    // without adding to it.
    EXPECT_EQ(w.Errors().size(), 1);
}

TEST(MusicWithRecording, AClipOfTwelveSecondsPlaysAlongAndLimitsTheTake) {
    WindowFixture w;
    TMainForm& f = w.Form();
    // Twenty seconds, 2232 samples per pixel: knobs at 50 and 287 give 237 px, 528984 samples, 11995 ms.
    OpenClip(w, 20, 50, 287 - 395);
    // The clip is 287 - 50 = 237 pixels wide. At 44100 frames a second its 528984 frames come to
    // 11995 ms, and the clock drops the fraction and shows 11 seconds.
    ASSERT_EQ(f.V.ClipEnd - f.V.ClipStart, 237 * 2232);
    ASSERT_EQ(f.V.RecordLimit, 11995);
    ASSERT_EQ(f.TotalTime2->text(), "00:11");
    const int32_t clipStart = f.V.ClipStart;

    w.Device().SetCapture(paneltest::ToneSamples(440, 16000));
    w.Click(f.RecordBtn1);
    EXPECT_EQ(f.V.RecorderState, psRecording);
    EXPECT_EQ(f.V.PlayerState, psReady) << "row 2 is locked but keeps its state";
    EXPECT_TRUE(f.AudioPlayer->IsPlaying());
    w.Run(5000);
    EXPECT_NEAR(f.V.ClipPosition, 5000, 100);
    // The position may be up to 100 ms either side of 5000, so the clock may read 00:04 or 00:05;
    // only the first four characters are certain.
    EXPECT_EQ(f.CurTime2->text().left(4), "00:0");

    // Together with the first run this makes 13000 ms, past the limit of 11995, so the take must
    // have ended without a click.
    w.Run(8000);
    EXPECT_EQ(f.V.RecorderState, psReady);
    EXPECT_GE(f.V.VoiceLength, 11995);
    EXPECT_LE(f.V.VoiceLength, 11995 + 150);
    // The clock drops fractions of a second, so 00:12 needs at least 12000 ms: the take runs a few
    // milliseconds past the limit before it ends.
    EXPECT_EQ(f.TotalTime1->text(), "00:12");
    EXPECT_FALSE(f.AudioPlayer->IsPlaying());
    EXPECT_EQ(f.V.PlayerState, psReady);
    EXPECT_EQ(Enables(f), "11001 110011 1001");
    EXPECT_EQ(f.CurTime2->text(), "00:00");
    EXPECT_EQ(PlayPosition(f), clipStart);

    const std::vector<int64_t> played = PlayedIndices(w.Device());
    ASSERT_FALSE(played.empty());
    EXPECT_TRUE(IsRun(played, clipStart, played.back())) << "the clip from its start";
    // The take may overrun its limit slightly, but the music may not go past the end of the clip.
    EXPECT_LE(played.back(), f.V.ClipEnd - 1);
    EXPECT_NEAR(double(played.size()), 12.0 * musictest::kRate, 0.15 * musictest::kRate);
    w.Run(500);
    EXPECT_EQ(PlayedIndices(w.Device()).size(), played.size()) << "the music stopped with the take";
    EXPECT_TRUE(w.Errors().isEmpty()) << Errors(w);
}

TEST(MusicWithRecording, TheMusicStopsWhenTheTakeIsEndedByHand) {
    WindowFixture w;
    TMainForm& f = w.Form();
    OpenClip(w, 10, 100, 0);
    const int32_t clipStart = f.V.ClipStart;

    w.Device().SetCapture(paneltest::ToneSamples(440, 5000));
    w.Click(f.RecordBtn1);
    w.Run(3000);
    // The clip still has more than four seconds left here, so the music can only have stopped
    // because the take was ended.
    w.Click(f.RecordBtn1);
    w.Run(100);
    EXPECT_EQ(f.V.RecorderState, psReady);
    EXPECT_FALSE(f.AudioPlayer->IsPlaying());
    EXPECT_EQ(Enables(f), "11001 110011 1001");
    EXPECT_EQ(f.CurTime2->text(), "00:00");
    EXPECT_EQ(PlayPosition(f), clipStart);
    const std::vector<int64_t> played = PlayedIndices(w.Device());
    // The expected last index follows from the number of frames, so a skipped or doubled frame
    // anywhere shows up as a mismatch.
    EXPECT_TRUE(IsRun(played, clipStart, clipStart + int64_t(played.size()) - 1));
    EXPECT_NEAR(double(played.size()), 3.0 * musictest::kRate, 0.1 * musictest::kRate);
    w.Run(500);
    EXPECT_EQ(PlayedIndices(w.Device()).size(), played.size());
    EXPECT_TRUE(w.Errors().isEmpty()) << Errors(w);
}

}  // namespace
}  // namespace sonavel
