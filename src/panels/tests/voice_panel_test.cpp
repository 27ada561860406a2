// Row 1 on the real window with the virtual sound card: the transitions of its handlers, recording up to the
// limit with the music along, playback with pause, resume, stop and seek, and failing devices.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/testing/WindowFixture.h"
#include "engine/VirtualDevice.h"
#include "panels/tests/PanelTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using paneltest::Enables;
using paneltest::Rms;
using paneltest::ToneSamples;

// One digit per control, 1 for enabled, in three groups for rows 1, 2 and 3. At the start the
// first control of rows 1 and 2 can be used and row 3 is locked.
constexpr const char* kStartEnables = "10000 100000 0000";
constexpr const char* kRecordedEnables = "11001 100000 1001";  // row 1 ready, row 2 empty, row 3 ready
// The record button has to stay enabled during a take, because the second click on it is what ends
// the take.
constexpr const char* kOnlyRecord = "10000 000000 0000";

// Records ms of a 440 Hz tone through the buttons.
void RecordTake(WindowFixture& w, int ms) {
    // The microphone gets a second more tone than the take needs, so the capture cannot run dry
    // before the second click.
    w.Device().SetCapture(ToneSamples(440, ms + 1000));
    w.Click(w.Form().RecordBtn1);
    w.Run(ms);
    // Same button again: in the recording state its handler ends the take, which leaves row 1
    // ready and the mix marked stale.
    w.Click(w.Form().RecordBtn1);
}

// A song loaded straight into the music instance, with row 2 and the limit as opening it sets them.
void LoadSong(WindowFixture& w, int ms) {
    TMainForm& f = w.Form();
    const QString path = w.WorkDir() + "/song.wav";
    paneltest::WriteToneWav(path, 220, ms);
    f.AudioPlayer->LoadFromFile(path.toStdString());
    // ClipEnd counts samples while ClipLength and RecordLimit are in milliseconds, hence the
    // conversion. A song of 3000 ms therefore gives a limit of 3000.
    f.V.ClipEnd = f.AudioPlayer->Position.Length();
    f.V.ClipLength = f.AudioPlayer->Position.SamplesToMs(f.V.ClipEnd);
    f.V.RecordLimit = f.V.ClipLength;
    f.SetPlayerState(psReady);
    f.SetMixerState(psReady);
}

using Step = std::function<void(WindowFixture&)>;

// One line of the transition table: the rows are brought into a state, one event is fired, and
// then states, enabled controls and the mix flag are compared.
struct EventCase {
    const char* name;
    Step before;  // brings the rows into the states before the event
    Step event;
    PanelState recorder, player, mixer;  // stored states afterwards
    const char* enables;
    int mixUpToDate;  // 0 or 1; the setups leave it true so that "same" shows
};

// The steps are built before any window exists, so they hold a reference to the form pointer and
// read it when they run. The loop has to set that pointer before calling them.
TEST(VoiceRow, HandlersCarryOutTheTransitionTable) {
    TMainForm* form = nullptr;
    // A real mouse click on the element, so a disabled control ignores it, as the last case of the
    // table checks.
    auto click = [&form](TImage* TMainForm::*element) {
        return [&form, element](WindowFixture& w) { w.Click(form->*element); };
    };
    // Calls the handler directly, past the enabled check. This reaches the handler's own test of
    // the state, and lets a stop be examined before the end event has arrived.
    auto call = [&form](void (TMainForm::*handler)(TImage*)) {
        return [&form, handler](WindowFixture&) { (form->*handler)(nullptr); };
    };
    const Step fresh = [](WindowFixture& w) { w.Form().SetMixUpToDate(true); };
    // The flag is set after the click that starts the take, so a 0 afterwards can come from
    // nothing but the event under test.
    const Step recording = [](WindowFixture& w) {
        w.Device().SetCapture(ToneSamples(440, 3000));
        w.Click(w.Form().RecordBtn1);
        w.Run(200);
        w.Form().SetMixUpToDate(true);
    };
    // Ending a take clears the mix flag, so it has to be set again here. The playing and paused
    // setups build on this one and rely on play and pause leaving the flag alone.
    const Step recorded = [](WindowFixture& w) {
        RecordTake(w, 1000);
        w.Form().SetMixUpToDate(true);
    };
    const Step playing = [recorded](WindowFixture& w) {
        recorded(w);
        w.Click(w.Form().PlayBtn1);
        w.Run(200);
    };
    const Step paused = [playing](WindowFixture& w) {
        playing(w);
        w.Click(w.Form().PauseBtn1);
    };
    // The limit is lowered before the click because the start of the take already uses it for the
    // knob's scale. 400 ms lies between the start and the end of run600, so a position report ends
    // the take.
    const Step limitSoon = [](WindowFixture& w) {
        w.Form().V.RecordLimit = 400;
        w.Device().SetCapture(ToneSamples(440, 3000));
        w.Click(w.Form().RecordBtn1);
        w.Form().SetMixUpToDate(true);
    };
    const Step run600 = [](WindowFixture& w) { w.Run(600); };
    // The playing setup has used 200 ms of a take of about 1000 ms, so 2000 ms runs well past the
    // end.
    const Step run2000 = [](WindowFixture& w) { w.Run(2000); };
    // A stop frees row 1 at once, but rows 2 and 3 stay locked until the end event. The 50 ms of
    // device time let that event arrive.
    const Step stopThenEvents = [](WindowFixture& w) {
        w.Click(w.Form().StopBtn1);
        w.Run(50);
    };

    // Compare the stop cases: called directly, the handler leaves "11001 000000 0000", with the
    // other rows still locked; with events run afterwards the same stop ends in kRecordedEnables.
    const std::vector<EventCase> cases = {
        {"record from empty", fresh, click(&TMainForm::RecordBtn1), psRecording, psEmpty, psEmpty, kOnlyRecord, 1},
        {"record again from ready", recorded, click(&TMainForm::RecordBtn1), psRecording, psEmpty, psReady, kOnlyRecord,
         1},
        {"second click ends the take", recording, click(&TMainForm::RecordBtn1), psReady, psEmpty, psReady,
         kRecordedEnables, 0},
        {"a report at the limit ends the take", limitSoon, run600, psReady, psEmpty, psReady, kRecordedEnables, 0},
        {"play", recorded, click(&TMainForm::PlayBtn1), psPlaying, psEmpty, psReady, "00110 000000 0000", 1},
        {"pause", playing, click(&TMainForm::PauseBtn1), psPaused, psEmpty, psReady, "01010 000000 0000", 1},
        {"resume", paused, click(&TMainForm::PlayBtn1), psPlaying, psEmpty, psReady, "00110 000000 0000", 1},
        {"stop while playing, before the end event", playing, call(&TMainForm::StopBtn1Click), psReady, psEmpty,
         psReady, "11001 000000 0000", 1},
        {"stop while paused, before the end event", paused, call(&TMainForm::StopBtn1Click), psReady, psEmpty, psReady,
         "11001 000000 0000", 1},
        {"the end event after a stop restores", playing, stopThenEvents, psReady, psEmpty, psReady, kRecordedEnables,
         1},
        {"playback ends by itself", playing, run2000, psReady, psEmpty, psReady, kRecordedEnables, 1},
        // Handlers that do not act in the state they find.
        {"pause while ready", recorded, call(&TMainForm::PauseBtn1Click), psReady, psEmpty, psReady, kRecordedEnables,
         1},
        {"stop while ready", recorded, call(&TMainForm::StopBtn1Click), psReady, psEmpty, psReady, kRecordedEnables, 1},
        {"play while recording", recording, call(&TMainForm::PlayBtn1Click), psRecording, psEmpty, psEmpty, kOnlyRecord,
         1},
        {"record while playing", playing, call(&TMainForm::RecordBtn1Click), psPlaying, psEmpty, psReady,
         "00110 000000 0000", 1},
        {"a disabled button gets no click", fresh, click(&TMainForm::PlayBtn1), psEmpty, psEmpty, psEmpty,
         kStartEnables, 1},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window per case, so no state, recording or error carries over from the case
        // before.
        WindowFixture w;
        form = &w.Form();
        c.before(w);
        c.event(w);
        EXPECT_EQ(form->V.RecorderState, c.recorder);
        EXPECT_EQ(form->V.PlayerState, c.player);
        EXPECT_EQ(form->V.MixerState, c.mixer);
        EXPECT_EQ(Enables(*form), c.enables);
        EXPECT_EQ(form->V.MixUpToDate, c.mixUpToDate == 1);
        EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join('\n').toStdString();
    }
}

// Follows one take through the limit of 30000 ms. While recording, the knob's scale comes from the
// limit; once the take ends it is worked out again from the real length.
TEST(VoiceRecording, StopsByItselfAtTheLimitWithTheKnobRunningAsAProgressBar) {
    WindowFixture w;
    TMainForm& f = w.Form();
    // One second more than the limit, so it is the limit and not the end of the tone that stops
    // the take.
    w.Device().SetCapture(ToneSamples(440, 31000));
    // Neither the volume knob nor the mute button of the row lowers the recording level.
    w.Drag(f.VolumeSlider1, -300);
    w.Click(f.VolumeBtn1);

    w.Click(f.RecordBtn1);
    // Read once the take runs: the recording device is at full level although the row's knob is at
    // its left end and its mute button was clicked.
    EXPECT_EQ(f.AudioRecorder->RecordDevice.Volume(), 65535);
    EXPECT_EQ(f.TotalTime1->text(), "00:00");
    EXPECT_EQ(f.Slider1->Left(), f.V.Slider1MinLeft);
    const int32_t spp = f.V.SamplesPerPixel1;
    // The knob travels 395 pixels, so this is the number of samples per pixel, rounded down by the
    // integer division.
    EXPECT_EQ(spp, f.AudioRecorder->Position.MsToSamples(30000) / 395);

    w.Run(15000);
    EXPECT_EQ(f.V.RecorderState, psRecording);
    // VoicePosition is the last report and not the device's clock, so it may trail the 15000 ms
    // that were run by up to 100 ms.
    EXPECT_GE(f.V.VoicePosition, 14900);
    EXPECT_LE(f.V.VoicePosition, 15000);
    // The label drops the fraction of a second: 14950 ms shows as 00:14.
    EXPECT_EQ(f.CurTime1->text(), f.V.VoicePosition >= 15000 ? "00:15" : "00:14");
    EXPECT_EQ(f.TotalTime1->text(), "00:00");
    EXPECT_EQ(f.Slider1->Left() - f.V.Slider1MinLeft, f.AudioRecorder->Position.MsToSamples(f.V.VoicePosition) / spp);
    // Half of the limit is half of the travel: 395 * 15000 / 30000 = 197.5. A report 100 ms late
    // costs about 1.3 pixels, which the tolerance covers.
    EXPECT_NEAR(f.Slider1->Left() - f.V.Slider1MinLeft, 197, 2);

    // 15000 + 14900 = 29900 ms, just short of the limit; the next 200 ms cross it.
    w.Run(14900);
    EXPECT_EQ(f.V.RecorderState, psRecording) << "no report at or after 30000 ms yet";
    w.Run(200);
    EXPECT_EQ(f.V.RecorderState, psReady);
    EXPECT_FALSE(f.AudioRecorder->IsRecording());
    // The take ends on the first report at or after the limit, so it may run over by less than one
    // 100 ms allowance but is not cut short.
    EXPECT_GE(f.V.VoiceLength, 30000);
    EXPECT_LT(f.V.VoiceLength, 30000 + 100);
    EXPECT_EQ(f.TotalTime1->text(), "00:30");
    EXPECT_EQ(f.CurTime1->text(), "00:00");
    EXPECT_EQ(f.Slider1->Left(), f.V.Slider1MinLeft);
    // The scale now belongs to playback: the real length, slightly over the limit, is spread over
    // the same 395 pixels.
    EXPECT_EQ(f.V.SamplesPerPixel1, f.AudioRecorder->Position.Length() / 395);
    EXPECT_EQ(Enables(f), kRecordedEnables);
    // The take is the microphone's tone at full level.
    EXPECT_NEAR(Rms(f.AudioRecorder->Content()), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_TRUE(w.Errors().isEmpty());
}

// Both ways to end a take must also stop the music that the record button started. Row 2 keeps its
// ready state throughout, and only its controls are locked.
TEST(VoiceRecording, TheLoadedSongPlaysAlongAndStopsWithTheTake) {
    struct Case {
        const char* name;
        int runMs;
        bool secondClick;
        const char* total;
    };
    // 3200 ms runs past the limit of 3000 that the song sets; 1000 ms stays well under it, so
    // there the click has to end the take.
    for (const Case& c : {Case{"at the limit", 3200, false, "00:03"}, Case{"by a second click", 1000, true, "00:01"}}) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        TMainForm& f = w.Form();
        LoadSong(w, 3000);
        ASSERT_EQ(f.V.RecordLimit, 3000);
        w.Device().SetCapture({});  // a silent microphone: the output is the music alone
        w.Device().ClearOutput();

        w.Click(f.RecordBtn1);
        EXPECT_TRUE(f.AudioPlayer->IsPlaying());
        EXPECT_EQ(f.V.PlayerState, psReady) << "row 2 is locked but keeps its state";
        EXPECT_EQ(Enables(f), kOnlyRecord);
        w.Run(500);
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
        EXPECT_NEAR(Rms(w.Device().Output()), 0.5 / std::sqrt(2.0), 0.03) << "the music is heard";

        // 500 ms have already run, so this brings the total to runMs.
        w.Run(c.runMs - 500);
        if (c.secondClick) w.Click(f.RecordBtn1);
        w.Run(50);
        EXPECT_EQ(f.V.RecorderState, psReady);
        EXPECT_FALSE(f.AudioPlayer->IsPlaying());
        EXPECT_EQ(f.TotalTime1->text(), c.total);
        EXPECT_EQ(f.V.PlayerState, psReady);
        EXPECT_EQ(f.V.MixerState, psReady);
        EXPECT_EQ(Enables(f), "11001 110011 1001");
        // Emptied after the stop, so that the RMS below measures what is played from here on and
        // not the music of the take.
        w.Device().ClearOutput();
        w.Run(300);
        EXPECT_LT(Rms(w.Device().Output()), 1e-4) << "the music stopped with the take";
        EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join('\n').toStdString();
    }
}

TEST(VoicePlayback, PlayPauseResumeStopAndSeekShowWhereTheRecordingIs) {
    WindowFixture w;
    TMainForm& f = w.Form();
    RecordTake(w, 2000);
    ASSERT_EQ(f.V.RecorderState, psReady);
    EXPECT_NEAR(f.V.VoiceLength, 2000, 20);
    // The take may come out up to 20 ms short, and 1990 ms is shown as 00:01.
    EXPECT_EQ(f.TotalTime1->text(), f.V.VoiceLength >= 2000 ? "00:02" : "00:01");
    const int32_t spp = f.V.SamplesPerPixel1;
    ASSERT_EQ(spp, f.AudioRecorder->Position.Length() / 395);
    const int32_t minLeft = f.V.Slider1MinLeft;
    auto knob = [&] { return f.Slider1->Left() - minLeft; };

    // Play: the position, its label and the knob run; the tone is heard at full volume.
    w.Device().ClearOutput();
    w.Click(f.PlayBtn1);
    EXPECT_EQ(f.AudioRecorder->PlayDevice.Volume(), 65535);
    w.Run(1220);
    EXPECT_GE(f.V.VoicePosition, 1150);
    EXPECT_LE(f.V.VoicePosition, 1220);
    EXPECT_EQ(f.CurTime1->text(), "00:01");
    EXPECT_EQ(knob(), f.AudioRecorder->Position.MsToSamples(f.V.VoicePosition) / spp);
    EXPECT_NEAR(Rms(w.Device().Output()), 0.5 / std::sqrt(2.0), 0.03);

    // Pause: everything holds still and nothing is heard.
    w.Click(f.PauseBtn1);
    const int32_t pausedAt = f.V.VoicePosition;  // the last report
    // The device's own position can be ahead of the last report, so the checks after the resume
    // start from this value and not from pausedAt.
    const int32_t pausedPlayMs = f.AudioRecorder->Position.SamplesToMs(f.AudioRecorder->Position.PlayPosition());
    const int pausedKnob = knob();
    w.Device().ClearOutput();
    w.Run(500);
    EXPECT_EQ(f.V.VoicePosition, pausedAt);
    EXPECT_EQ(knob(), pausedKnob);
    EXPECT_LT(Rms(w.Device().Output()), 1e-4);

    // Resume goes on from there.
    w.Click(f.PlayBtn1);
    w.Run(300);
    // 300 ms after the resume, the last report may be up to 50 ms old.
    EXPECT_GE(f.V.VoicePosition, pausedPlayMs + 250);
    EXPECT_LE(f.V.VoicePosition, pausedPlayMs + 300);
    EXPECT_GT(knob(), pausedKnob);

    // Stop: back to the start, and the end event frees rows 2 and 3.
    w.Click(f.StopBtn1);
    w.Run(50);
    EXPECT_EQ(f.CurTime1->text(), "00:00");
    EXPECT_EQ(knob(), 0);
    EXPECT_EQ(f.AudioRecorder->Position.PlayPosition(), 0);
    EXPECT_EQ(Enables(f), kRecordedEnables);

    // Seek: releasing the knob k pixels along sets the play position to k times the scale.
    w.Drag(f.Slider1, 300);
    EXPECT_EQ(knob(), 300);
    // For a take of about 2000 ms, pixel 300 of 395 is about 1519 ms, which is why the label reads
    // 00:01.
    EXPECT_EQ(f.AudioRecorder->Position.PlayPosition(), 300 * spp);
    EXPECT_EQ(f.V.VoicePosition, f.AudioRecorder->Position.SamplesToMs(300 * spp));
    EXPECT_EQ(f.CurTime1->text(), "00:01");
    w.Click(f.PlayBtn1);
    w.Run(60);
    EXPECT_GE(f.V.VoicePosition, f.AudioRecorder->Position.SamplesToMs(300 * spp));
    EXPECT_GE(knob(), 300);
    // About 480 ms were left after the seek, so 60 + 800 ms reaches the end, and the row returns
    // to the start by itself.
    w.Run(800);  // to the end of the recording
    EXPECT_EQ(f.V.RecorderState, psReady);
    EXPECT_EQ(knob(), 0);
    EXPECT_EQ(f.CurTime1->text(), "00:00");
    EXPECT_EQ(Enables(f), kRecordedEnables);

    // The knob stays on the track, and a release without a drag seeks to where it stands.
    w.Drag(f.Slider1, -1000);
    EXPECT_EQ(f.Slider1->Left(), minLeft);
    EXPECT_EQ(f.AudioRecorder->Position.PlayPosition(), 0);
    w.Drag(f.Slider1, 1000);
    EXPECT_EQ(f.Slider1->Left(), f.V.Slider1MaxLeft);
    // Because the scale is rounded down, 395 * spp can fall up to 394 samples short of the end but
    // cannot pass it.
    EXPECT_EQ(f.AudioRecorder->Position.PlayPosition(), 395 * spp);
    // Moves the play position away while the knob stays at the right end, so the release alone has
    // to bring the position back.
    f.AudioRecorder->Position.SetPlayPosition(0);
    w.PressRelease(f.Slider1, Qt::LeftButton);
    EXPECT_EQ(f.AudioRecorder->Position.PlayPosition(), 395 * spp);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join('\n').toStdString();
}

// The three runs add up to 1100 ms of a 2000 ms take, so the tone is still playing at each
// measurement.
TEST(VoicePlayback, MutedPlayRunsSilentlyAndTheVolumeActsWhilePlaying) {
    WindowFixture w;
    TMainForm& f = w.Form();
    RecordTake(w, 2000);
    const double full = 0.5 / std::sqrt(2.0);

    w.Click(f.VolumeBtn1);
    w.Device().ClearOutput();
    w.Click(f.PlayBtn1);
    EXPECT_EQ(f.AudioRecorder->PlayDevice.Volume(), 0);
    w.Run(500);
    EXPECT_GT(f.V.VoicePosition, 400) << "the position runs";
    EXPECT_LT(Rms(w.Device().Output()), 1e-4) << "nothing is heard";

    w.Click(f.VolumeBtn1);
    // Cleared after the unmute, otherwise the silent stretch would pull the RMS down.
    w.Device().ClearOutput();
    w.Run(300);
    EXPECT_NEAR(Rms(w.Device().Output()), full, 0.03);

    w.Drag(f.VolumeSlider1, -25);  // half way: 25 steps of 1310
    // 25 * 1310 = 32750, about half of 65535, so the expected RMS falls from about 0.354 to about
    // 0.177.
    EXPECT_EQ(f.AudioRecorder->PlayDevice.Volume(), 25 * 1310);
    w.Device().ClearOutput();
    w.Run(300);
    EXPECT_NEAR(Rms(w.Device().Output()), full * 25 * 1310 / 65535, 0.03);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join('\n').toStdString();
}

// A scale of zero samples per pixel arises from a zero limit or from a very short take. The knob
// then cannot be placed by dividing by the scale, and a seek multiplies by zero.
TEST(VoiceZeroScale, NeverDividesTheKnobStaysAtTheStartAndASeekGoesToTheStart) {
    {
        SCOPED_TRACE("a zero limit, as an empty clip gives");
        WindowFixture w;
        TMainForm& f = w.Form();
        f.V.RecordLimit = 0;
        w.Device().SetCapture(ToneSamples(440, 1000));
        w.Click(f.RecordBtn1);
        EXPECT_EQ(f.V.SamplesPerPixel1, 0);
        EXPECT_EQ(f.Slider1->Left(), f.V.Slider1MinLeft);
        w.Run(100);
        EXPECT_EQ(f.V.RecorderState, psReady) << "the first report ends the take";
        EXPECT_GE(f.V.VoiceLength, 0);
        // A limit of zero is passed by the first report, so the take holds at most the 100 ms that
        // were run.
        EXPECT_LE(f.V.VoiceLength, 100);
        EXPECT_EQ(f.Slider1->Left(), f.V.Slider1MinLeft);
        EXPECT_TRUE(w.Errors().isEmpty());
    }
    {
        SCOPED_TRACE("a take shorter than the knob's travel");
        WindowFixture w;
        TMainForm& f = w.Form();
        w.Click(f.RecordBtn1);
        w.Click(f.RecordBtn1);  // no device time in between: an empty take
        ASSERT_EQ(f.V.RecorderState, psReady);
        EXPECT_LT(f.AudioRecorder->Position.Length(), 395);
        // Fewer than 395 samples divided by 395 gives 0 in integer arithmetic.
        EXPECT_EQ(f.V.SamplesPerPixel1, 0);
        EXPECT_EQ(f.Slider1->Left(), f.V.Slider1MinLeft);

        w.Drag(f.Slider1, 120);
        EXPECT_EQ(f.Slider1->Left(), f.V.Slider1MinLeft + 120) << "the knob stays where the drag left it";
        // 120 pixels times a scale of 0 is sample 0, wherever the knob was dropped.
        EXPECT_EQ(f.AudioRecorder->Position.PlayPosition(), 0);
        EXPECT_EQ(f.CurTime1->text(), "00:00");

        w.Click(f.PlayBtn1);
        w.Run(100);
        // An empty take ends by itself soon after the play click, and the end event puts the knob
        // back and frees the rows.
        EXPECT_EQ(f.V.RecorderState, psReady);
        EXPECT_EQ(f.Slider1->Left(), f.V.Slider1MinLeft);
        EXPECT_EQ(Enables(f), kRecordedEnables);
        EXPECT_TRUE(w.Errors().isEmpty());
    }
}

TEST(VoiceFailures, NoInputDeviceShowsTheErrorAndLeavesTheRowsUsable) {
    WindowFixture w;
    TMainForm& f = w.Form();

    w.Device().SetHasInput(false);
    w.Click(f.RecordBtn1);
    // The error list grows over the whole test, so the later checks for 2 mean one more message.
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_FALSE(w.Errors().front().isEmpty());
    EXPECT_FALSE(f.AudioRecorder->IsRecording());
    EXPECT_EQ(f.V.RecorderState, psEmpty);
    EXPECT_EQ(Enables(f), kStartEnables);

    w.Device().SetHasInput(true);
    RecordTake(w, 1000);
    EXPECT_EQ(Enables(f), kRecordedEnables);
    EXPECT_NEAR(f.V.VoiceLength, 1000, 20);

    // From a finished take: the take, the row and a mix built from it stay as they were; the others get
    // back their states.
    const int32_t takeFrames = f.AudioRecorder->Position.Length();
    const int32_t takeMs = f.V.VoiceLength;
    const QString takeShown = f.TotalTime1->text();
    w.Device().SetHasInput(false);
    // The take just finished has cleared the flag. Setting it here shows that a start which fails
    // does not mark the mix stale.
    f.SetMixUpToDate(true);
    w.Click(f.RecordBtn1);
    ASSERT_EQ(w.Errors().size(), 2);
    EXPECT_EQ(f.V.RecorderState, psReady);
    EXPECT_EQ(Enables(f), kRecordedEnables);
    EXPECT_TRUE(f.V.MixUpToDate);
    EXPECT_EQ(f.AudioRecorder->Position.Length(), takeFrames);
    EXPECT_EQ(f.V.VoiceLength, takeMs);
    EXPECT_EQ(f.TotalTime1->text(), takeShown);

    w.Device().SetHasInput(true);
    // The new take replaces the one of 1000 ms. Its 1500 ms still show as 00:01, since the label
    // drops the fraction.
    RecordTake(w, 1500);
    EXPECT_EQ(f.V.RecorderState, psReady);
    EXPECT_EQ(f.TotalTime1->text(), "00:01");
    EXPECT_EQ(w.Errors().size(), 2);
}

TEST(VoiceFailures, NoSoundCardShowsTheErrorAndLeavesTheRowsUsable) {
    WindowFixture w;
    TMainForm& f = w.Form();
    w.Device().SetFailOpen(true);

    w.Click(f.RecordBtn1);
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_EQ(f.V.RecorderState, psEmpty);
    EXPECT_EQ(Enables(f), kStartEnables);

    // A recording that is there (loaded straight into the instance) cannot be played without a card.
    const QString take = w.WorkDir() + "/take.wav";
    paneltest::WriteToneWav(take, 440, 1000);
    f.AudioRecorder->LoadFromFile(take.toStdString());
    // Sets the state of row 1 alone. No take was finished here, so row 3 stays locked and the
    // expected string ends in 0000, unlike kRecordedEnables.
    f.SetRecorderState(psReady);
    w.Click(f.PlayBtn1);
    ASSERT_EQ(w.Errors().size(), 2);
    EXPECT_EQ(f.V.RecorderState, psReady);
    EXPECT_EQ(Enables(f), "11001 100000 0000");

    w.Device().SetFailOpen(false);
    w.Click(f.PlayBtn1);
    EXPECT_EQ(f.V.RecorderState, psPlaying);
    // 100 ms more than the recording lasts, so playback ends by itself and the end event is
    // handled.
    w.Run(1100);
    EXPECT_EQ(f.V.RecorderState, psReady);
    EXPECT_EQ(Enables(f), "11001 100000 0000");
    EXPECT_EQ(w.Errors().size(), 2);
}

}  // namespace
}  // namespace sonavel
