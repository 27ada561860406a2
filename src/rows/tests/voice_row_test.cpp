// The voice row on the real window with the virtual sound card: its transitions, a take up to the limit with
// the music along, playback with pause, resume, stop and seek, and failing devices.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/AudioHub.h"
#include "rows/tests/RowTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using rowtest::KnobOffset;
using rowtest::RecordTake;
using rowtest::Rms;
using rowtest::TakeMs;
using rowtest::ToneSamples;

constexpr const char* kStartEnables = "10000 100000 0000";
constexpr const char* kRecordedEnables = "11001 100000 1001";  // row 1 ready, row 2 empty, row 3 ready
constexpr const char* kOnlyRecord = "10000 000000 0000";
constexpr RowState kEmpty = RowState::kEmpty;
constexpr RowState kReady = RowState::kReady;
constexpr RowState kRecording = RowState::kRecording;
constexpr RowState kPlaying = RowState::kPlaying;
constexpr RowState kPaused = RowState::kPaused;

int32_t VoiceKnob(WindowFixture& w) { return KnobOffset(w.Voice().Knob(), w.Voice().Track()); }

// A 3-second song opened through the music row.
void OpenSong(WindowFixture& w, int ms) {
    const QString path = w.WorkDir() + "/song.wav";
    rowtest::WriteSong(path, rowtest::Sine(220, int64_t(ms) * rowtest::kRate / 1000));
    rowtest::OpenSong(w, path);
}

using Step = std::function<void(WindowFixture&)>;

struct EventCase {
    const char* name;
    Step before;  // brings the rows into the states before the event
    Step event;
    RowState voice, music, mix;  // stored states afterwards
    const char* enables;
    bool mixStale;  // the setups leave the mix fresh, so that "unchanged" shows
};

TEST(VoiceRow, ActionsCarryOutTheTransitions) {
    auto click = [](SkinImage* (VoiceRow::*element)() const) {
        return [element](WindowFixture& w) { w.Click((w.Voice().*element)()); };
    };
    // A button's action alone, without the editors' events that follow it.
    auto act = [](void (VoiceRow::*action)()) { return [action](WindowFixture& w) { (w.Voice().*action)(); }; };
    const Step fresh = [](WindowFixture& w) { w.Model().MarkMixFresh(); };
    const Step recording = [](WindowFixture& w) {
        w.Device().SetCapture(ToneSamples(440, 3000));
        w.Click(w.Voice().RecordButton());
        w.Run(200);
        w.Model().MarkMixFresh();
    };
    const Step recorded = [](WindowFixture& w) {
        RecordTake(w, 1000);
        w.Model().MarkMixFresh();
    };
    const Step playing = [recorded](WindowFixture& w) {
        recorded(w);
        w.Click(w.Voice().PlayButton());
        w.Run(200);
    };
    const Step paused = [playing](WindowFixture& w) {
        playing(w);
        w.Click(w.Voice().PauseButton());
    };
    const Step limitSoon = [](WindowFixture& w) {
        w.Model().SetRecordLimitMs(400);
        w.Device().SetCapture(ToneSamples(440, 3000));
        w.Click(w.Voice().RecordButton());
        w.Model().MarkMixFresh();
    };
    const Step run600 = [](WindowFixture& w) { w.Run(600); };
    const Step run2000 = [](WindowFixture& w) { w.Run(2000); };
    const Step stopThenEvents = [](WindowFixture& w) {
        w.Click(w.Voice().StopButton());
        w.Run(50);
    };

    const std::vector<EventCase> cases = {
        {"record from empty", fresh, click(&VoiceRow::RecordButton), kRecording, kEmpty, kEmpty, kOnlyRecord, false},
        {"record again from ready", recorded, click(&VoiceRow::RecordButton), kRecording, kEmpty, kReady, kOnlyRecord,
         false},
        {"second click ends the take", recording, click(&VoiceRow::RecordButton), kReady, kEmpty, kReady,
         kRecordedEnables, true},
        {"a report at the limit ends the take", limitSoon, run600, kReady, kEmpty, kReady, kRecordedEnables, true},
        {"play", recorded, act(&VoiceRow::Play), kPlaying, kEmpty, kReady, "00110 000000 0000", false},
        {"pause", playing, act(&VoiceRow::Pause), kPaused, kEmpty, kReady, "01010 000000 0000", false},
        {"resume", paused, act(&VoiceRow::Play), kPlaying, kEmpty, kReady, "00110 000000 0000", false},
        {"stop while playing, before the end event", playing, act(&VoiceRow::Stop), kReady, kEmpty, kReady,
         "11001 000000 0000", false},
        {"stop while paused, before the end event", paused, act(&VoiceRow::Stop), kReady, kEmpty, kReady,
         "11001 000000 0000", false},
        {"the end event after a stop restores", playing, stopThenEvents, kReady, kEmpty, kReady, kRecordedEnables,
         false},
        {"playback ends by itself", playing, run2000, kReady, kEmpty, kReady, kRecordedEnables, false},
        // Actions of buttons their state has disabled, run anyway: they do not act.
        {"pause while ready", recorded, act(&VoiceRow::Pause), kReady, kEmpty, kReady, kRecordedEnables, false},
        {"stop while ready", recorded, act(&VoiceRow::Stop), kReady, kEmpty, kReady, kRecordedEnables, false},
        {"play while recording", recording, act(&VoiceRow::Play), kRecording, kEmpty, kEmpty, kOnlyRecord, false},
        {"record while playing", playing, act(&VoiceRow::Record), kPlaying, kEmpty, kReady, "00110 000000 0000", false},
        {"a disabled button gets no click", fresh, click(&VoiceRow::PlayButton), kEmpty, kEmpty, kEmpty, kStartEnables,
         false},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        c.before(w);
        c.event(w);
        EXPECT_EQ(w.Voice().State(), c.voice);
        EXPECT_EQ(w.Music().State(), c.music);
        EXPECT_EQ(w.Mix().State(), c.mix);
        EXPECT_EQ(w.Enables(), c.enables);
        EXPECT_EQ(w.Model().MixStale(), c.mixStale);
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    }
}

TEST(VoiceTake, StopsByItselfAtTheLimitWithTheKnobRunningAsAProgressBar) {
    WindowFixture w;
    VoiceRow& voice = w.Voice();
    w.Device().SetCapture(ToneSamples(440, 31000));
    // Neither the volume knob nor the mute button of the row lowers the recording level.
    w.Drag(voice.Volume().Knob(), -300);
    w.Click(voice.Volume().MuteButton());

    EXPECT_EQ(voice.RecordButton()->ShownName(), "MRecord1.bmp");
    EXPECT_FALSE(voice.OnAirLamp()->isVisible());
    w.Click(voice.RecordButton());
    EXPECT_EQ(voice.RecordButton()->ShownName(), "MRecordL1.bmp") << "lit while the take runs";
    EXPECT_FALSE(voice.OnAirLamp()->isVisible()) << "not before the take's first sample";
    w.Run(50);
    EXPECT_TRUE(voice.OnAirLamp()->isVisible()) << "on air from the first recorded sample";
    EXPECT_EQ(voice.Editor().RecordDevice.Volume(), 65535);
    EXPECT_EQ(voice.LengthLabel()->text(), "00:00");
    EXPECT_EQ(VoiceKnob(w), 0);
    // While recording the track stands for the 30 seconds of the limit.
    const int32_t spp = voice.Editor().Position.MsToSamples(30000) / 395;

    w.Run(14950);
    EXPECT_EQ(voice.State(), kRecording);
    const int32_t heldMs = TakeMs(w);
    EXPECT_GE(heldMs, 14900);
    EXPECT_LE(heldMs, 15000);
    EXPECT_EQ(voice.TimeLabel()->text(), heldMs >= 15000 ? "00:15" : "00:14");
    EXPECT_EQ(voice.LengthLabel()->text(), "00:00");
    EXPECT_NEAR(VoiceKnob(w), voice.Editor().Position.MsToSamples(heldMs) / spp, 1);
    EXPECT_NEAR(VoiceKnob(w), 197, 2);

    w.Run(14900);
    EXPECT_EQ(voice.State(), kRecording) << "no report at or after 30000 ms yet";
    w.Run(200);
    EXPECT_EQ(voice.State(), kReady);
    EXPECT_EQ(voice.RecordButton()->ShownName(), "MRecord1.bmp");
    EXPECT_FALSE(voice.OnAirLamp()->isVisible());
    EXPECT_FALSE(voice.Editor().IsRecording());
    EXPECT_GE(TakeMs(w), 30000);
    EXPECT_LT(TakeMs(w), 30000 + 100);
    EXPECT_EQ(voice.LengthLabel()->text(), "00:30");
    EXPECT_EQ(voice.TimeLabel()->text(), "00:00");
    EXPECT_EQ(VoiceKnob(w), 0);
    EXPECT_EQ(w.Enables(), kRecordedEnables);
    // The take is the microphone's tone at full level.
    EXPECT_NEAR(Rms(voice.Editor().Content()), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_TRUE(w.Errors().isEmpty());
}

TEST(VoiceTake, TheOpenedSongPlaysAlongAndStopsWithTheTake) {
    struct Case {
        const char* name;
        int runMs;
        bool secondClick;
        const char* total;
    };
    for (const Case& c : {Case{"at the limit", 3200, false, "00:03"}, Case{"by a second click", 1000, true, "00:01"}}) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        OpenSong(w, 3000);
        ASSERT_EQ(w.Model().RecordLimitMs(), 3000);
        w.Device().SetCapture({});  // a silent microphone: the output is the music alone
        w.Device().ClearOutput();

        w.Click(w.Voice().RecordButton());
        EXPECT_TRUE(w.Music().Editor().IsPlaying());
        EXPECT_EQ(w.Music().State(), kReady) << "row 2 is locked but keeps its state";
        EXPECT_EQ(w.Enables(), kOnlyRecord);
        w.Run(500);
        EXPECT_NEAR(Rms(w.Device().Output()), 0.5 / std::sqrt(2.0), 0.03) << "the music is heard";

        w.Run(c.runMs - 500);
        if (c.secondClick) w.Click(w.Voice().RecordButton());
        w.Run(50);
        EXPECT_EQ(w.Voice().State(), kReady);
        EXPECT_FALSE(w.Music().Editor().IsPlaying());
        EXPECT_EQ(w.Voice().LengthLabel()->text(), c.total);
        EXPECT_EQ(w.Music().State(), kReady);
        EXPECT_EQ(w.Mix().State(), kReady);
        EXPECT_EQ(w.Enables(), "11001 110011 1001");
        w.Device().ClearOutput();
        w.Run(300);
        EXPECT_LT(Rms(w.Device().Output()), 1e-4) << "the music stopped with the take";
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    }
}

TEST(VoicePlayback, PlayPauseResumeStopAndSeekShowWhereTheTakeIs) {
    WindowFixture w;
    VoiceRow& voice = w.Voice();
    const AudioEditor& take = voice.Editor();
    RecordTake(w, 2000);
    ASSERT_EQ(voice.State(), kReady);
    EXPECT_NEAR(TakeMs(w), 2000, 20);
    EXPECT_EQ(voice.LengthLabel()->text(), TakeMs(w) >= 2000 ? "00:02" : "00:01");
    const int32_t spp = take.Position.Length() / 395;
    auto positionMs = [&] { return take.Position.SamplesToMs(take.Position.PlayPosition()); };

    // Play: the position, its label and the knob run; the tone is heard at full volume.
    w.Device().ClearOutput();
    w.Click(voice.PlayButton());
    EXPECT_EQ(take.PlayDevice.Volume(), 65535);
    w.Run(1220);
    EXPECT_GE(positionMs(), 1150);
    EXPECT_LE(positionMs(), 1230);
    EXPECT_EQ(voice.TimeLabel()->text(), "00:01");
    // The knob shows the last position report, at most 50 ms (10 px here) behind the playback.
    EXPECT_NEAR(VoiceKnob(w), take.Position.PlayPosition() / spp, 10);
    EXPECT_NEAR(Rms(w.Device().Output()), 0.5 / std::sqrt(2.0), 0.03);

    // Pause: everything holds still and nothing is heard.
    w.Click(voice.PauseButton());
    const QString pausedLabel = voice.TimeLabel()->text();
    const int32_t pausedAt = positionMs();
    const int pausedKnob = VoiceKnob(w);
    w.Device().ClearOutput();
    w.Run(500);
    EXPECT_EQ(positionMs(), pausedAt);
    EXPECT_EQ(voice.TimeLabel()->text(), pausedLabel);
    EXPECT_EQ(VoiceKnob(w), pausedKnob);
    EXPECT_LT(Rms(w.Device().Output()), 1e-4);

    // Resume goes on from there.
    w.Click(voice.PlayButton());
    w.Run(300);
    EXPECT_GE(positionMs(), pausedAt + 250);
    EXPECT_LE(positionMs(), pausedAt + 310);
    EXPECT_GT(VoiceKnob(w), pausedKnob);

    // Stop: back to the start, and the end event frees rows 2 and 3.
    w.Click(voice.StopButton());
    w.Run(50);
    EXPECT_EQ(voice.TimeLabel()->text(), "00:00");
    EXPECT_EQ(VoiceKnob(w), 0);
    EXPECT_EQ(take.Position.PlayPosition(), 0);
    EXPECT_EQ(w.Enables(), kRecordedEnables);

    // Seek: releasing the knob k pixels along sets the play position to k times the scale.
    w.Drag(voice.Knob(), 300);
    EXPECT_EQ(VoiceKnob(w), 300);
    EXPECT_EQ(take.Position.PlayPosition(), 300 * spp);
    EXPECT_EQ(voice.TimeLabel()->text(), "00:01");
    w.Click(voice.PlayButton());
    w.Run(60);
    EXPECT_GE(take.Position.PlayPosition(), 300 * spp);
    EXPECT_GE(VoiceKnob(w), 300);
    w.Run(800);  // to the end of the take
    EXPECT_EQ(voice.State(), kReady);
    EXPECT_EQ(VoiceKnob(w), 0);
    EXPECT_EQ(voice.TimeLabel()->text(), "00:00");
    EXPECT_EQ(w.Enables(), kRecordedEnables);

    // The knob stays on the track, and a release without a drag seeks to where it stands.
    w.Drag(voice.Knob(), -1000);
    EXPECT_EQ(VoiceKnob(w), 0);
    EXPECT_EQ(take.Position.PlayPosition(), 0);
    w.Drag(voice.Knob(), 1000);
    EXPECT_EQ(VoiceKnob(w), 395);
    EXPECT_EQ(take.Position.PlayPosition(), 395 * spp);
    w.PressRelease(voice.Knob(), Qt::LeftButton);
    EXPECT_EQ(take.Position.PlayPosition(), 395 * spp);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(VoicePlayback, MutedPlayRunsSilentlyAndTheVolumeActsWhilePlaying) {
    WindowFixture w;
    VoiceRow& voice = w.Voice();
    RecordTake(w, 2000);
    const double full = 0.5 / std::sqrt(2.0);

    w.Click(voice.Volume().MuteButton());
    w.Device().ClearOutput();
    w.Click(voice.PlayButton());
    EXPECT_EQ(voice.Editor().PlayDevice.Volume(), 0);
    w.Run(500);
    EXPECT_GT(voice.Editor().Position.PlayPosition(), 400 * 44) << "the position runs";
    EXPECT_LT(Rms(w.Device().Output()), 1e-4) << "nothing is heard";

    w.Click(voice.Volume().MuteButton());
    w.Device().ClearOutput();
    w.Run(300);
    EXPECT_NEAR(Rms(w.Device().Output()), full, 0.03);

    w.Drag(voice.Volume().Knob(), -25);  // half way along the 50 px of the ramp: 65535 / 2, rounded
    EXPECT_EQ(voice.Editor().PlayDevice.Volume(), 32768);
    w.Device().ClearOutput();
    w.Run(300);
    EXPECT_NEAR(Rms(w.Device().Output()), full * 32768 / 65535, 0.03);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(VoiceZeroScale, NeverDividesTheKnobStaysAtTheStartAndASeekGoesToTheStart) {
    {
        SCOPED_TRACE("a zero limit, as an empty clip gives");
        WindowFixture w;
        w.Model().SetRecordLimitMs(0);
        w.Device().SetCapture(ToneSamples(440, 1000));
        w.Click(w.Voice().RecordButton());
        EXPECT_EQ(VoiceKnob(w), 0);
        w.Run(100);
        EXPECT_EQ(w.Voice().State(), kReady) << "the first report ends the take";
        EXPECT_LE(TakeMs(w), 100);
        EXPECT_EQ(VoiceKnob(w), 0);
        EXPECT_TRUE(w.Errors().isEmpty());
    }
    {
        SCOPED_TRACE("a take shorter than the knob's travel");
        WindowFixture w;
        w.Click(w.Voice().RecordButton());
        w.Click(w.Voice().RecordButton());  // no device time in between: an empty take
        ASSERT_EQ(w.Voice().State(), kReady);
        EXPECT_LT(w.Voice().Editor().Position.Length(), 395);
        EXPECT_EQ(VoiceKnob(w), 0);

        w.Drag(w.Voice().Knob(), 120);
        EXPECT_EQ(VoiceKnob(w), 120) << "the knob stays where the drag left it";
        EXPECT_EQ(w.Voice().Editor().Position.PlayPosition(), 0);
        EXPECT_EQ(w.Voice().TimeLabel()->text(), "00:00");

        w.Click(w.Voice().PlayButton());
        w.Run(100);
        EXPECT_EQ(w.Voice().State(), kReady);
        EXPECT_EQ(VoiceKnob(w), 0);
        EXPECT_EQ(w.Enables(), kRecordedEnables);
        EXPECT_TRUE(w.Errors().isEmpty());
    }
}

// A take that cannot start leaves the last take, its times and a mix built from it as they were.
TEST(VoiceFailures, NoInputDeviceShowsTheErrorAndKeepsTheLastTake) {
    WindowFixture w;
    VoiceRow& voice = w.Voice();

    w.Device().SetHasInput(false);
    w.Click(voice.RecordButton());
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_FALSE(w.Errors().front().isEmpty());
    EXPECT_FALSE(voice.Editor().IsRecording());
    EXPECT_EQ(voice.State(), kEmpty);
    EXPECT_EQ(w.Enables(), kStartEnables);

    w.Device().SetHasInput(true);
    RecordTake(w, 1000);
    EXPECT_EQ(w.Enables(), kRecordedEnables);
    EXPECT_NEAR(TakeMs(w), 1000, 20);

    const int32_t takeFrames = voice.Editor().Position.Length();
    const QString takeShown = voice.LengthLabel()->text();
    w.Device().SetHasInput(false);
    w.Model().MarkMixFresh();
    w.Click(voice.RecordButton());
    ASSERT_EQ(w.Errors().size(), 2);
    EXPECT_EQ(voice.State(), kReady);
    EXPECT_EQ(w.Enables(), kRecordedEnables);
    EXPECT_FALSE(w.Model().MixStale());
    EXPECT_EQ(voice.Editor().Position.Length(), takeFrames);
    EXPECT_EQ(voice.LengthLabel()->text(), takeShown);

    // The input that fails to open after the check (a sound card that will not start) keeps the take too.
    w.Device().SetHasInput(true);
    w.Hub().Device().Close();  // as an idle studio closes its stream: the next take opens it again
    w.Device().SetFailOpen(true);
    w.Click(voice.RecordButton());
    ASSERT_EQ(w.Errors().size(), 3);
    EXPECT_EQ(voice.State(), kReady);
    EXPECT_EQ(voice.Editor().Position.Length(), takeFrames);
    EXPECT_EQ(voice.LengthLabel()->text(), takeShown);
    EXPECT_FALSE(w.Model().MixStale());

    w.Device().SetFailOpen(false);
    RecordTake(w, 1500);
    EXPECT_EQ(voice.State(), kReady);
    EXPECT_EQ(voice.LengthLabel()->text(), "00:01");
    EXPECT_EQ(w.Errors().size(), 3);
}

TEST(VoiceFailures, NoSoundCardShowsTheErrorAndLeavesTheRowsUsable) {
    WindowFixture w;
    VoiceRow& voice = w.Voice();
    RecordTake(w, 1000);
    ASSERT_EQ(voice.State(), kReady);
    w.Hub().Device().Close();  // as an idle studio closes its stream: the next playback opens it again
    w.Device().SetFailOpen(true);

    // A take that is there cannot be played without a card.
    w.Click(voice.PlayButton());
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_EQ(voice.State(), kReady);
    EXPECT_EQ(w.Enables(), kRecordedEnables);

    w.Device().SetFailOpen(false);
    w.Click(voice.PlayButton());
    EXPECT_EQ(voice.State(), kPlaying);
    w.Run(1100);
    EXPECT_EQ(voice.State(), kReady);
    EXPECT_EQ(w.Enables(), kRecordedEnables);
    EXPECT_EQ(w.Errors().size(), 1);
}

}  // namespace
}  // namespace sonavel
