// On a real sound server with two sinks, each heard by a microphone of its own, on both of its paths (libpulse's
// own streams, and PortAudio through ALSA's pulse plugin): the catalog lists them by description with the default
// first, a chosen sink and source are the ones really used, and the meter follows a loud then a silent stretch of
// a take.
#include <gtest/gtest.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceCatalog.h"
#include "device/SoundPath.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
using Clock = std::chrono::steady_clock;

// A 441 Hz sine at half scale (-6 dBFS peak, -9 dBFS RMS) for toneSeconds, then silence.
PcmBuffer Tone(double toneSeconds, double silenceSeconds) {
    const int64_t tone = int64_t(toneSeconds * kRate);
    return testing::MakePcm(kRate, 2, tone + int64_t(silenceSeconds * kRate), [tone](int64_t f, int) {
        return f < tone ? int16_t(std::lround(16384 * std::sin(2 * kPi * double(f) / 100.0))) : int16_t(0);
    });
}

double PeakDb(const PcmBuffer& pcm) {
    int peak = 0;
    for (int16_t v : pcm.samples) peak = std::max(peak, std::abs(int(v)));
    return ToDbfs(peak / 32768.0);
}

// What the window would have drawn, read 30 times a second.
struct Reading {
    double ms;  // since the take (or playback) was started
    MeterReadout readout;
};

// Shell command output, for asking the server what runs.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    return out;
}

class DevicesOnPulse : public ::testing::TestWithParam<SoundPath> {
protected:
    testing::ScratchDir dir;
    AudioHub hub{MakeSoundCard(GetParam())};
    AudioEditor recorder{hub};
    AudioEditor player{hub};
    std::vector<DeviceNotice> notices;

    void SetUp() override {
        recorder.TempFileName = dir.File("AudioRecorder.wav");
        hub.SetDeviceNoticeListener([this](const DeviceNotice& notice) { notices.push_back(notice); });
    }

    // Polls the hub like the event loop until done() or the deadline, reading the meter
    // every 33 ms; returns the readings.
    template <typename Done>
    std::vector<Reading> PollUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::vector<Reading> readings;
        const auto start = Clock::now();
        auto nextRead = start;
        while (!done() && Clock::now() - start < limit) {
            hub.Poll();
            const auto now = Clock::now();
            if (now >= nextRead) {
                const int64_t nowMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
                readings.push_back(
                    {std::chrono::duration<double, std::milli>(now - start).count(), hub.ReadMeter(nowMs)});
                nextRead += std::chrono::milliseconds(33);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(done()) << "timed out";
        return readings;
    }

    // Records while the clip plays; the take's content stays in recorder.
    std::vector<Reading> RecordAlong(const PcmBuffer& clip) {
        testing::LoadPcm(player, dir, clip);
        bool ended = false;
        player.OnEndPlay = [&](AudioEditor*) { ended = true; };
        recorder.NewFile(kRate, 2);
        recorder.Record();
        player.Play();
        std::vector<Reading> readings = PollUntil([&] { return ended; });
        recorder.Stop();
        player.OnEndPlay = nullptr;
        return readings;
    }
};

TEST_P(DevicesOnPulse, CatalogListsTheServersSinksAndSourcesByDescriptionDefaultFirst) {
    struct Case {
        const char* defaultSink;
        const char* defaultSource;
        std::vector<std::string> outputs, inputs;  // "id=description", in order
    };
    const Case cases[] = {
        {"studio_out",
         "studio_mic",
         {"pulse:studio_out=Studio Speakers", "pulse:studio_out2=Second Speakers"},
         {"pulse:studio_mic=Studio Microphone", "pulse:studio_mic2=Second Microphone"}},
        {"studio_out2",
         "studio_mic2",
         {"pulse:studio_out2=Second Speakers", "pulse:studio_out=Studio Speakers"},
         {"pulse:studio_mic2=Second Microphone", "pulse:studio_mic=Studio Microphone"}},
    };
    const auto entries = [](const std::vector<DeviceInfo>& devices) {
        std::vector<std::string> out;
        out.reserve(devices.size());
        for (const DeviceInfo& d : devices) out.push_back(d.id + "=" + d.description);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultSink);
        ASSERT_EQ(std::system((std::string("pactl set-default-sink ") + c.defaultSink +
                               " && pactl set-default-source " + c.defaultSource)
                                  .c_str()),
                  0);
        const DeviceList list = ListSystemDevices();
        EXPECT_TRUE(list.fromSoundServer);
        EXPECT_EQ(list.system, "PulseAudio");
        // Monitors of the sinks are left out, as the desktop's sound settings do.
        EXPECT_EQ(entries(list.outputs), c.outputs);
        EXPECT_EQ(entries(list.inputs), c.inputs);
        ASSERT_FALSE(list.outputs.empty());
        EXPECT_TRUE(list.outputs[0].isDefault);
        EXPECT_FALSE(list.outputs[1].isDefault);
        EXPECT_TRUE(list.inputs[0].isDefault);
        // The window's lists are the same.
        EXPECT_EQ(entries(hub.ListDevices(DeviceDirection::kOutput)), c.outputs);
        EXPECT_EQ(entries(hub.ListDevices(DeviceDirection::kInput)), c.inputs);
    }
    ASSERT_EQ(std::system("pactl set-default-sink studio_out && pactl set-default-source studio_mic"), 0);

    // What a machine without a sound server would list: PortAudio's devices of ALSA.
    ASSERT_EQ(Pa_Initialize(), paNoError);
    const DeviceList alsa = ListPortAudioDevices();
    Pa_Terminate();
    EXPECT_FALSE(alsa.fromSoundServer);
    EXPECT_EQ(alsa.system, "ALSA");
    for (const std::vector<DeviceInfo>* devices : {&alsa.outputs, &alsa.inputs}) {
        ASSERT_FALSE(devices->empty());
        EXPECT_TRUE((*devices)[0].isDefault) << "the default first";
        EXPECT_TRUE(std::any_of(devices->begin(), devices->end(), [](const DeviceInfo& d) {
            return d.id == "portaudio:pulse" && d.description == "pulse";
        }));
    }
}

TEST_P(DevicesOnPulse, TheChosenSinkAndSourceAreTheOnesUsedFromTheNextTakeOn) {
    // Each microphone hears only its own sink: a take hears the clip only when it records the
    // microphone of the sink the clip plays on.
    struct Case {
        const char* name;
        const char* output;
        const char* input;
        bool heard;
        const char* noticeAbout;  // a chosen device that is gone
        bool portAudioOnly = false;
    };
    const Case cases[] = {
        {"second sink, second microphone", "pulse:studio_out2", "pulse:studio_mic2", true, nullptr},
        {"second sink, default microphone", "pulse:studio_out2", "", false, nullptr},
        {"default sink, second microphone", "", "pulse:studio_mic2", false, nullptr},
        {"the defaults by name", "pulse:studio_out", "pulse:studio_mic", true, nullptr},
        {"a sink that is gone: the default", "pulse:studio_gone", "", true, "pulse:studio_gone"},
        {"a microphone that is gone: the default", "", "pulse:studio_gone", true, "pulse:studio_gone"},
        // Without a sound server the lists hold PortAudio's devices; ALSA's pulse device is one.
        {"PortAudio's devices by name", "portaudio:pulse", "portaudio:pulse", true, nullptr, true},
        {"a PortAudio device that is gone", "portaudio:No Such Card", "", true, "portaudio:No Such Card", true},
    };
    const PcmBuffer clip = Tone(0.5, 0.3);
    for (const Case& c : cases) {
        if (c.portAudioOnly && GetParam() != SoundPath::kPortAudio) continue;
        SCOPED_TRACE(c.name);
        notices.clear();
        // Chosen between takes, while the stream of the last one may still be open.
        hub.ChooseDevice(DeviceDirection::kOutput, c.output);
        hub.ChooseDevice(DeviceDirection::kInput, c.input);
        RecordAlong(clip);
        const double peak = PeakDb(recorder.Content());
        std::printf("%s: the take peaks at %.1f dBFS\n", c.name, peak);
        if (c.heard) {
            EXPECT_GT(peak, -10.0) << "the take does not hold the clip";
        } else {
            EXPECT_LT(peak, -60.0) << "the take heard a sink it should not";
        }
        if (c.noticeAbout != nullptr) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].chosenId, c.noticeAbout);
            std::printf("notice: %s\n", notices[0].message.c_str());
        } else {
            EXPECT_TRUE(notices.empty()) << notices[0].message;
        }
    }
}

TEST_P(DevicesOnPulse, TheMeterFollowsALoudThenASilentStretchOfATake) {
    const std::vector<Reading> readings = RecordAlong(Tone(1.0, 2.4));
    ASSERT_GT(readings.size(), 60u);
    // The loud stretch: readings that saw the tone.
    std::vector<const Reading*> loud;
    for (const Reading& r : readings) {
        EXPECT_NE(r.readout.source, MeterSource::kOutput) << "a take meters its input";
        if (r.readout.source == MeterSource::kInput && r.readout.view.peakDb > -20) loud.push_back(&r);
    }
    ASSERT_GT(loud.size(), 15u) << "the meter never saw the tone";
    const double loudSpanMs = loud.back()->ms - loud.front()->ms;
    std::printf("the meter saw the tone for %.0f ms in %zu readings\n", loudSpanMs, loud.size());
    EXPECT_NEAR(loudSpanMs, 1000, 250);
    // Inside the stretch (its first and last readings hold some silence), the tone's level;
    // a stream that ran dry for a moment may bend a reading or two.
    std::vector<double> peaks, rmss;
    for (size_t i = 1; i + 1 < loud.size(); ++i) {
        peaks.push_back(loud[i]->readout.view.peakDb);
        rmss.push_back(loud[i]->readout.view.rmsDb);
        EXPECT_FALSE(loud[i]->readout.view.clipLit);
    }
    std::sort(peaks.begin(), peaks.end());
    std::sort(rmss.begin(), rmss.end());
    EXPECT_NEAR(peaks[peaks.size() / 2], -6.02, 0.5) << "median peak";
    EXPECT_NEAR(rmss[rmss.size() / 2], -9.03, 0.5) << "median RMS";
    // The silent stretch: the bars fall at once. The hold keeps the tone's highest peak for
    // 1.5 s (taken at least 1.5 s before its end, so it lasts at least 0.5 s into the
    // silence), then falls to silence too.
    const double endMs = loud.back()->ms;
    int held = 0, fallen = 0;
    for (const Reading& r : readings) {
        if (r.ms < endMs + 150 || r.readout.source != MeterSource::kInput) continue;
        EXPECT_LT(r.readout.view.peakDb, -60) << r.ms;
        EXPECT_LT(r.readout.view.rmsDb, -60) << r.ms;
        if (r.ms < endMs + 450) {
            EXPECT_GT(r.readout.view.holdDb, -8) << "the hold keeps the tone's peak at " << r.ms;
            ++held;
        }
        if (r.ms > endMs + 1600) {
            EXPECT_LT(r.readout.view.holdDb, -60) << "the hold falls after 1.5 s, at " << r.ms;
            ++fallen;
        }
    }
    EXPECT_GT(held, 3);
    EXPECT_GT(fallen, 3);
}

TEST_P(DevicesOnPulse, WhatPlaysReachesTheOutputMeter) {
    testing::LoadPcm(player, dir, Tone(0.6, 0.0));
    bool ended = false;
    player.OnEndPlay = [&](AudioEditor*) { ended = true; };
    player.Play();
    const std::vector<Reading> readings = PollUntil([&] { return ended; });
    int loud = 0;
    for (const Reading& r : readings) {
        if (r.readout.source != MeterSource::kOutput || r.readout.view.peakDb < -20) continue;
        ++loud;
        EXPECT_NEAR(r.readout.view.peakDb, -6.02, 0.05) << "the output is metered before the card";
    }
    EXPECT_GT(loud, 10);
}

TEST_P(DevicesOnPulse, InputCheckMetersTheMicrophoneAndLetsItGo) {
    // The studio plays the clip; a second studio checks its microphone meanwhile.
    AudioHub checker{MakeSoundCard(GetParam())};
    const auto recordingStreams = [] { return Shell("pactl list short source-outputs | wc -l"); };
    const std::string before = recordingStreams();
    testing::LoadPcm(player, dir, Tone(3.0, 0.0));
    bool ended = false;
    player.OnEndPlay = [&](AudioEditor*) { ended = true; };
    player.Play();
    hub.Poll();  // the start goes out
    checker.StartInputCheck(1500);
    const auto start = Clock::now();
    std::vector<double> peaks;  // of the readings that heard the clip
    while (checker.InputCheckRunning() && Clock::now() - start < std::chrono::seconds(10)) {
        hub.Poll();
        checker.Poll();
        const int64_t nowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        const MeterReadout readout = checker.ReadMeter(nowMs);
        if (readout.source == MeterSource::kInput && readout.view.peakDb > -20) peaks.push_back(readout.view.peakDb);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(checker.InputCheckRunning());
    EXPECT_NEAR(seconds, 1.5, 0.6) << "the check lasts its time on the card's clock";
    ASSERT_GT(peaks.size(), 10u) << "the check does not meter the microphone";
    std::sort(peaks.begin(), peaks.end());
    // The median: a stream that ran dry for a moment may bend a reading or two.
    EXPECT_NEAR(peaks[peaks.size() / 2], -6.02, 0.5) << "the check meters the microphone at its level";
    EXPECT_FALSE(checker.Device().IsOpen());
    EXPECT_EQ(recordingStreams(), before) << "the microphone is let go";
    player.Stop();
}

INSTANTIATE_TEST_SUITE_P(Paths, DevicesOnPulse, ::testing::Values(SoundPath::kPulseAudio, SoundPath::kPortAudio),
                         [](const ::testing::TestParamInfo<SoundPath>& info) {
                             return info.param == SoundPath::kPortAudio ? "PortAudio" : "PulseAudio";
                         });

}  // namespace
}  // namespace sonavel
