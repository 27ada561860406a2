// The studio's meter, input check and device choice on the virtual sound card: known signals
// reach the meter at their level, the input check records nothing and lets the input go,
// a chosen device is used from the next stream on, a missing one falls back with a notice.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

// 441 Hz (100 frames a period, crest on frame 25) at amplitude, for seconds, then silence.
std::vector<float> SineCapture(double amplitude, double seconds, double totalSeconds) {
    const int64_t frames = int64_t(totalSeconds * kRate), loud = int64_t(seconds * kRate);
    std::vector<float> capture(size_t(frames * 2), 0.0f);
    for (int64_t f = 0; f < loud; ++f) {
        const float v = float(amplitude * std::sin(2 * kPi * double(f) / 100.0));
        capture[size_t(2 * f)] = v;
        capture[size_t(2 * f + 1)] = v;
    }
    return capture;
}

PcmBuffer SinePcm(int16_t amplitude, int64_t frames) {
    return MakePcm(kRate, 2, frames, [amplitude](int64_t f, int) {
        return int16_t(std::lround(amplitude * std::sin(2 * kPi * double(f) / 100.0)));
    });
}

class HubMeter : public ::testing::Test {
protected:
    ScratchDir dir;
    VirtualHub vhub;
    AudioEditor recorder{vhub.hub};
    AudioEditor player{vhub.hub};
    std::vector<MeterSource> changes;
    std::vector<DeviceNotice> notices;

    void SetUp() override {
        vhub.hub.SetMeterListener([this](MeterSource source) { changes.push_back(source); });
        vhub.hub.SetDeviceNoticeListener([this](const DeviceNotice& notice) { notices.push_back(notice); });
        recorder.TempFileName = dir.File("AudioRecorder.wav");
    }
    // The simulated clock of the meter: the sound card's own.
    int64_t NowMs() const { return vhub.device->FrameClock() * 1000 / kRate; }
    MeterReadout Read() { return vhub.hub.ReadMeter(NowMs()); }
    // The window's poll: every 33 ms while the meter runs.
    MeterReadout RunAndRead(int64_t ms) {
        MeterReadout last;
        for (int64_t t = 0; t < ms; t += 33) {
            vhub.Run(std::min<int64_t>(33, ms - t));
            last = Read();
        }
        return last;
    }
};

TEST_F(HubMeter, ASignalThroughTheCardReachesTheInputMeterAtItsLevelAndTheMeterFollows) {
    // Half a second at -12 dBFS, then silence: the take's level, then the bar falls and the
    // hold stays for its time.
    vhub.device->SetCapture(SineCapture(0.25, 0.5, 4.0));
    recorder.NewFile(kRate, 2);
    recorder.RecordDevice.SetVolume(65535);
    recorder.Record();
    MeterReadout r = RunAndRead(330);
    ASSERT_EQ(r.source, MeterSource::kInput);
    EXPECT_NEAR(r.view.peakDb, -12.0412, 0.01);
    EXPECT_NEAR(r.view.rmsDb, -15.0515, 0.05);
    EXPECT_NEAR(r.view.holdDb, -12.0412, 0.01);
    EXPECT_FALSE(r.view.clipLit);

    r = RunAndRead(330);  // the sine ended at 500 ms
    EXPECT_EQ(r.view.peakDb, kSilenceDb);
    EXPECT_EQ(r.view.rmsDb, kSilenceDb);
    EXPECT_NEAR(r.view.holdDb, -12.0412, 0.01) << "the hold outlasts the sound";
    r = RunAndRead(1650);
    EXPECT_EQ(r.view.holdDb, kSilenceDb) << "the hold falls about 1.5 s after the last peak";
    recorder.Stop();
    EXPECT_GT(recorder.Position.Length(), 0);
}

TEST_F(HubMeter, WhatPlaysReachesTheOutputMeterAtItsVolumeAndOversLightTheClip) {
    struct Case {
        const char* name;
        int16_t amplitude;
        int32_t volume;
        bool second;  // a second editor plays the same at once
        double peakDb;
        bool clip;
    };
    const double half = 20 * std::log10(32768.0 / 65535.0);
    // The output is cut at full scale: two voices of 0.75 reach it.
    const Case cases[] = {
        {"half scale", 16384, 65535, false, -6.0206, false},
        {"half scale at half volume", 16384, 32768, false, -6.0206 + half, false},
        {"two voices summed", 8192, 65535, true, -6.0206, false},
        {"two loud voices clip", 24576, 65535, true, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPcm(player, dir, SinePcm(c.amplitude, kRate));
        player.PlayDevice.SetVolume(c.volume);
        AudioEditor second(vhub.hub);
        if (c.second) {
            LoadPcm(second, dir, SinePcm(c.amplitude, kRate));
            second.Play();
        }
        player.Play();
        const MeterReadout r = RunAndRead(200);
        ASSERT_EQ(r.source, MeterSource::kOutput);
        EXPECT_NEAR(r.view.peakDb, c.peakDb, 0.01);
        if (!c.clip) {
            EXPECT_NEAR(r.view.rmsDb, c.peakDb - 3.0103, 0.05) << "a sine's RMS is 3 dB below its peak";
        }
        EXPECT_EQ(r.view.clipLit, c.clip);
        player.Stop();
        second.Stop();
        vhub.Run(20);
        EXPECT_EQ(Read().source, MeterSource::kNone);
    }
}

TEST_F(HubMeter, MeterRunsOnlyWhileSomethingRunsAndEachRunStartsClean) {
    LoadPcm(player, dir, SinePcm(32767, kRate / 2));  // full scale: lights the clip
    vhub.Run(20);
    EXPECT_TRUE(changes.empty()) << "nothing runs, nothing to meter";
    EXPECT_EQ(vhub.hub.Metering(), MeterSource::kNone);

    player.Play();
    vhub.Run(20);
    EXPECT_EQ(changes, std::vector<MeterSource>{MeterSource::kOutput});
    EXPECT_TRUE(RunAndRead(100).view.clipLit);
    player.Pause();
    vhub.Run(20);
    EXPECT_EQ(changes.back(), MeterSource::kNone) << "a paused row plays nothing";
    player.Resume();
    vhub.Run(600);  // plays to its end
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(changes.back(), MeterSource::kNone);

    // The next playback is quiet: no hold and no clip light from the loud one.
    LoadPcm(player, dir, SinePcm(8192, kRate));
    player.Play();
    MeterReadout r = RunAndRead(100);
    EXPECT_NEAR(r.view.peakDb, -12.0412, 0.01);
    EXPECT_NEAR(r.view.holdDb, -12.0412, 0.01);
    EXPECT_FALSE(r.view.clipLit);
    player.Stop();
    vhub.Run(20);

    // A take with the music along: the meter shows the voice.
    vhub.device->SetCapture(SineCapture(0.01, 2.0, 2.0));
    LoadPcm(player, dir, SinePcm(8192, kRate));
    recorder.NewFile(kRate, 2);
    recorder.Record();
    player.Play();
    r = RunAndRead(200);
    EXPECT_EQ(changes.back(), MeterSource::kInput);
    ASSERT_EQ(r.source, MeterSource::kInput);
    EXPECT_NEAR(r.view.peakDb, -40.0, 0.01);
    recorder.Stop();
    player.Stop();
    vhub.Run(20);
    EXPECT_EQ(changes.back(), MeterSource::kNone);
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_NE(changes[i], changes[i - 1]) << "reported on change only";
}

TEST_F(HubMeter, InputCheckMetersTheInputRecordsNothingAndClosesItAfter) {
    vhub.device->SetCapture(SineCapture(0.5, 4.0, 4.0));
    vhub.hub.StartInputCheck(1000);
    EXPECT_TRUE(vhub.device->OpenWithInput());
    EXPECT_TRUE(vhub.hub.InputCheckRunning());
    const MeterReadout r = RunAndRead(500);
    ASSERT_EQ(r.source, MeterSource::kInput);
    EXPECT_NEAR(r.view.peakDb, -6.0206, 0.01);
    EXPECT_EQ(changes, std::vector<MeterSource>{MeterSource::kInput});

    vhub.Run(520);
    EXPECT_FALSE(vhub.hub.InputCheckRunning()) << "ends after its duration on the card's clock";
    EXPECT_FALSE(vhub.device->IsOpen()) << "the input is let go at once";
    EXPECT_EQ(changes.back(), MeterSource::kNone);
    EXPECT_EQ(recorder.Position.Length(), 0);
    EXPECT_FALSE(std::filesystem::exists(recorder.TempFileName)) << "a check writes no take";

    // Stopped early, with the music playing: the check ends, the music and its stream go on.
    LoadPcm(player, dir, SinePcm(8192, int64_t{kRate} * 2));
    player.Play();
    vhub.Run(20);
    EXPECT_EQ(changes.back(), MeterSource::kOutput);
    vhub.hub.StartInputCheck(5000);
    vhub.Run(100);
    EXPECT_EQ(changes.back(), MeterSource::kInput);
    vhub.hub.StopInputCheck();
    vhub.Run(20);
    EXPECT_FALSE(vhub.hub.InputCheckRunning());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(vhub.device->IsOpen());
    EXPECT_EQ(changes.back(), MeterSource::kOutput);
    EXPECT_NEAR(RunAndRead(100).view.peakDb, -12.0412, 0.01);
}

TEST_F(HubMeter, InputCheckWithoutAMicrophoneIsAnErrorAndOpensNothing) {
    vhub.device->SetHasInput(false);
    EXPECT_THROW(vhub.hub.StartInputCheck(1000), AudioError);
    EXPECT_EQ(vhub.device->OpenCount(), 0);
    EXPECT_FALSE(vhub.hub.InputCheckRunning());
    vhub.Run(20);
    EXPECT_TRUE(changes.empty());
}

class HubDevices : public HubMeter {
protected:
    void SetUp() override {
        HubMeter::SetUp();
        vhub.device->SetDevices(DeviceDirection::kOutput,
                                {{"card:speakers", "Speakers", true}, {"card:headset", "Headset", false}});
        vhub.device->SetDevices(DeviceDirection::kInput,
                                {{"card:mic", "Built-in Microphone", true}, {"card:usb", "USB Microphone", false}});
        LoadPcm(player, dir, SinePcm(8192, kRate / 2));
    }
    // Starts what uses direction: a playback (output) or a take (input).
    void Start(DeviceDirection direction) {
        if (direction == DeviceDirection::kOutput) {
            player.Play();
        } else {
            recorder.NewFile(kRate, 2);
            recorder.Record();
        }
        vhub.Run(20);
    }
    void Stop(DeviceDirection direction) {
        (direction == DeviceDirection::kOutput ? player : recorder).Stop();
        vhub.Run(20);
    }
};

TEST_F(HubDevices, ListsWhatTheCardOffersAndUsesAChoiceFromTheNextStreamOn) {
    ASSERT_EQ(vhub.hub.ListDevices(DeviceDirection::kInput).size(), 2u);
    EXPECT_EQ(vhub.hub.ListDevices(DeviceDirection::kOutput)[1].description, "Headset");

    struct Case {
        DeviceDirection direction;
        const char* chosen;
    };
    for (const Case& c : {Case{DeviceDirection::kOutput, "card:headset"}, Case{DeviceDirection::kInput, "card:usb"}}) {
        SCOPED_TRACE(c.chosen);
        Start(c.direction);
        EXPECT_EQ(vhub.device->StreamDevice(c.direction), "");
        // Chosen while the stream runs: it keeps its device until what runs ends.
        vhub.hub.ChooseDevice(c.direction, c.chosen);
        EXPECT_EQ(vhub.hub.ChosenDevice(c.direction), c.chosen);
        vhub.Run(50);
        EXPECT_EQ(vhub.device->StreamDevice(c.direction), "");
        Stop(c.direction);
        // The stream is still open (it closes after a while idle); the next start moves it.
        ASSERT_TRUE(vhub.device->IsOpen());
        Start(c.direction);
        EXPECT_EQ(vhub.device->StreamDevice(c.direction), c.chosen);
        const int opens = vhub.device->OpenCount();
        Stop(c.direction);
        Start(c.direction);
        EXPECT_EQ(vhub.device->OpenCount(), opens) << "a stream on the chosen device is not reopened";
        Stop(c.direction);
        // Back to the default.
        vhub.hub.ChooseDevice(c.direction, "");
        Start(c.direction);
        EXPECT_EQ(vhub.device->StreamDevice(c.direction), "");
        Stop(c.direction);
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(HubDevices, ChoiceDuringATakeWaitsForTheMusicAlongItToo) {
    vhub.device->SetCapture(SineCapture(0.1, 2.0, 2.0));
    recorder.NewFile(kRate, 2);
    recorder.Record();
    player.Play();
    vhub.Run(20);
    vhub.hub.ChooseDevice(DeviceDirection::kOutput, "card:headset");
    recorder.Stop();
    // The music still plays: a new take along it stays on the stream they share.
    recorder.NewFile(kRate, 2);
    recorder.Record();
    vhub.Run(20);
    EXPECT_EQ(vhub.device->StreamDevice(DeviceDirection::kOutput), "");
    EXPECT_TRUE(player.IsPlaying());
    recorder.Stop();
    player.Stop();
    vhub.Run(20);
    player.Play();
    vhub.Run(20);
    EXPECT_EQ(vhub.device->StreamDevice(DeviceDirection::kOutput), "card:headset");
}

TEST_F(HubDevices, AChosenDeviceThatIsGoneFallsBackToTheDefaultWithOneNotice) {
    for (DeviceDirection direction : {DeviceDirection::kOutput, DeviceDirection::kInput}) {
        SCOPED_TRACE(int(direction));
        notices.clear();
        vhub.hub.ChooseDevice(direction, "card:unplugged");
        Start(direction);
        EXPECT_EQ(vhub.device->StreamDevice(direction), "") << "the default";
        EXPECT_EQ(direction == DeviceDirection::kOutput ? player.IsPlaying() : recorder.IsRecording(), true);
        ASSERT_EQ(notices.size(), 1u) << "raised from the event loop";
        EXPECT_EQ(notices[0].direction, direction);
        EXPECT_EQ(notices[0].chosenId, "card:unplugged");
        EXPECT_EQ(notices[0].message.find('\n'), std::string::npos);
        EXPECT_NE(notices[0].message.find("card:unplugged"), std::string::npos);
        Stop(direction);
        Start(direction);  // the same stream: nothing new to say
        EXPECT_EQ(notices.size(), 1u);
        Stop(direction);
        vhub.hub.ChooseDevice(direction, "");
    }
}

}  // namespace
}  // namespace sonavel
