// What the PipeWire and PulseAudio tests check alike on their native streams: the reported round trip against a
// loopback, a take in line by arithmetic, the devices by description, device choice, and the monitor's delay.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/AudioDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "engine/tests/EditorTestSupport.h"
#include "testing/HubLoop.h"
#include "testing/SyncMeasure.h"

namespace sonavel::synccheck {

using MakeDevice = std::function<std::unique_ptr<AudioDevice>()>;

// Plays one click after half a second and notes the frame where the input first hears it.
class ClickLoop : public AudioCallback {
public:
    explicit ClickLoop(int rate) : clickAt_(rate / 2) {}
    void Process(const float* input, float* output, int64_t frames) noexcept override {
        for (int64_t f = 0; f < frames; ++f) {
            const int64_t at = frame_ + f;
            const float click = at == clickAt_ ? 0.8f : 0.0f;
            output[2 * f] = click;
            output[2 * f + 1] = click;
            if (input != nullptr && at >= clickAt_ && heardAt_.load() < 0 && std::fabs(input[2 * f]) > 0.4f) {
                heardAt_.store(at);
            }
        }
        frame_ += frames;
    }
    int64_t HeardAfterFrames() const { return heardAt_.load() < 0 ? -1 : heardAt_.load() - clickAt_; }
    // Sleeps until the click came back or limitMs passed; poll runs between the looks.
    void WaitForIt(double limitMs, const std::function<void()>& poll = {}) const {
        const auto start = Clock::now();
        while (HeardAfterFrames() < 0 && MsSince(start) < limitMs) {
            if (poll) poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    const int64_t clickAt_;
    int64_t frame_ = 0;
    std::atomic<int64_t> heardAt_{-1};
};

// A duplex stream on the loopback hears its click back after the round trip it reported, within
// toleranceFrames; the round trip it reported is printed and returned (-1 when the click never came).
inline int64_t ExpectReportedRoundTripHeard(AudioDevice& device, int64_t toleranceFrames) {
    ClickLoop loop(device.SampleRate());
    device.Open(&loop, true);
    EXPECT_FALSE(device.MeasuresRoundTrip()) << "the stream reports its latencies exactly";
    loop.WaitForIt(3000);
    const int64_t heard = loop.HeardAfterFrames();
    const int64_t reported = device.OutputLatencyFrames() + device.InputLatencyFrames();
    std::printf(
        "reported round trip %lld frames (out %lld, in %lld); the click came back after %lld frames (%.2f ms)\n",
        static_cast<long long>(reported), static_cast<long long>(device.OutputLatencyFrames()),
        static_cast<long long>(device.InputLatencyFrames()), static_cast<long long>(heard),
        1000.0 * double(heard) / device.SampleRate());
    device.Close();
    EXPECT_GE(heard, 0) << "the loopback hears the click";
    if (heard >= 0) {
        EXPECT_LE(std::llabs(heard - reported), toleranceFrames);
    }
    return heard >= 0 ? reported : -1;
}

// The voice row's record click with a clip of marks played along (3 s, a mark every 2.5 s): the take is lined up by
// the stream's reported latencies and holds each mark within a millisecond. serverMayDropMusic: the server (a busy
// PulseAudio null sink under the sanitizers) is known to drop a stretch of what it plays without a word, seen
// during the first mark; a take may then miss one mark, but must hold the other, and every mark it holds in line.
// beforeClose runs while the studio still holds the device.
inline void ExpectTakeInLineByArithmetic(std::unique_ptr<AudioDevice> device, bool serverMayDropMusic = false,
                                         const std::function<void()>& beforeClose = {}) {
    testing::ScratchDir dir;
    AudioHub hub{std::move(device)};
    hub.Prepare();
    AudioEditor recorder(hub), player(hub);
    constexpr double kMarkEvery = 2.5;
    const PcmBuffer clip = MarkedClip(3.0, kMarkEvery, 12000);
    testing::LoadPcm(player, dir, clip);
    bool ended = false;
    player.OnEndPlay = [&](AudioEditor*) { ended = true; };
    recorder.TempFileName = dir.File("AudioRecorder.wav");
    recorder.NewFile(44100, 2);
    recorder.RecordDevice.SetVolume(EditorDevice::kMaxVolume);
    const auto click = Clock::now();
    double startedAfterMs = -1;
    recorder.OnStartRecord = [&](AudioEditor*) { startedAfterMs = MsSince(click); };
    recorder.Record();
    player.Play();
    RunFor(hub, 20000, [&] { return ended; });
    EXPECT_TRUE(ended) << "the clip never finished playing";
    RunFor(hub, 300);
    recorder.Stop();

    const TakeSync sync = recorder.LastTakeSync();
    PrintSync(sync);
    std::printf("the take began %.0f ms after the click\n", startedAfterMs);
    EXPECT_EQ(sync.source, TakeSync::Source::kReportedLatency) << "lined up by the stream's latencies";
    EXPECT_TRUE(sync.confident);
    const std::vector<Mark> marks = FindMarks(recorder.Content(), clip, kMarkEvery, 60);
    ASSERT_EQ(marks.size(), 2u);
    int held = 0;
    for (const Mark& mark : marks) {
        std::printf("the clip's mark at %.0f ms is in the take at %+.2f ms (correlation %.3f)\n", mark.atMs,
                    mark.offsetMs, mark.score);
        const bool found = mark.score > kMarkFound;
        held += found ? 1 : 0;
        if (!serverMayDropMusic) {
            EXPECT_TRUE(found) << "the take holds the mark at " << mark.atMs << " ms";
        }
        if (found) {
            EXPECT_LE(std::fabs(mark.offsetMs), 1.0) << "the mark at " << mark.atMs << " ms is in line";
        }
    }
    EXPECT_GE(held, 1) << "the take holds the music";
    const AudioHub::StreamHealth health = hub.Health();
    std::printf("stream: %lld underruns, %lld overruns, %lld round-trip steps\n",
                static_cast<long long>(health.underruns), static_cast<long long>(health.overruns),
                static_cast<long long>(health.delaySteps));
    if (beforeClose) beforeClose();
}

// A session with two loops, each a sink whose monitor is a microphone: their ids and descriptions, the default
// first.
struct TwoLoops {
    struct Device {
        const char* id;
        const char* description;
    };
    Device outputs[2];
    Device inputs[2];
    const Device* Of(DeviceDirection direction) const {
        return direction == DeviceDirection::kOutput ? outputs : inputs;
    }
};

inline void ExpectTheLoopsOfferedByDescription(const AudioDevice& device, const TwoLoops& loops) {
    for (const DeviceDirection direction : {DeviceDirection::kOutput, DeviceDirection::kInput}) {
        SCOPED_TRACE(direction == DeviceDirection::kOutput ? "outputs" : "inputs");
        const std::vector<DeviceInfo> list = device.ListDevices(direction);
        ASSERT_EQ(list.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(list[i].id, loops.Of(direction)[i].id);
            EXPECT_EQ(list[i].description, loops.Of(direction)[i].description);
            EXPECT_EQ(list[i].isDefault, i == 0);
        }
    }
}

// A chosen input is the one the stream runs on (the click, played into the default loop, comes back only on the
// default's microphone); a gone one is told once and the default is used.
inline void ExpectTheChosenInputUsedAndAGoneOneTold(const MakeDevice& make, const TwoLoops& loops) {
    struct Case {
        std::string chosen;
        bool heard;
        size_t notices;
    };
    const Case cases[] = {{loops.inputs[1].id, false, 0}, {loops.inputs[0].id, true, 0}, {"pulse:unplugged", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::unique_ptr<AudioDevice> device = make();
        device->ChooseDevice(DeviceDirection::kInput, c.chosen);
        ClickLoop loop(device->SampleRate());
        device->Open(&loop, true);
        loop.WaitForIt(1500);
        device->Close();
        EXPECT_EQ(loop.HeardAfterFrames() >= 0, c.heard);
        const std::vector<DeviceNotice> notices = device->TakeNotices();
        EXPECT_EQ(notices.size(), c.notices);
        EXPECT_TRUE(device->TakeNotices().empty()) << "told once";
    }
}

// The studio's microphone is the second loop's and its output the default loop; a singer's stream plays a click into
// the second loop and listens to the default one. With monitoring on (dry, or with the hall), the click comes back
// through the studio within limitMs; with it off, not at all. withSingersDelay: the limit holds for the whole way,
// the singer's own stream included; else for what is left of it once the singer's reported round trip is taken
// away. The monitored cases' delays through the studio are returned.
inline std::vector<double> ExpectTheMonitorPassesTheMicrophone(const MakeDevice& make, const TwoLoops& loops,
                                                               double limitMs, bool withSingersDelay) {
    struct Case {
        const char* name;
        bool monitoring;
        ReverbAmount reverb;
    };
    const Case cases[] = {{"dry", true, ReverbAmount::kDry},
                          {"hall", true, ReverbAmount::kHall},
                          {"monitoring off", false, ReverbAmount::kDry}};
    std::vector<double> delaysMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioHub hub{make()};
        hub.ChooseDevice(DeviceDirection::kInput, loops.inputs[1].id);
        hub.SetMonitorReverb(c.reverb);
        hub.SetMonitoring(true);
        // Off: the stream stays open a moment, the monitor silent.
        if (!c.monitoring) hub.SetMonitoring(false);
        const std::unique_ptr<AudioDevice> singer = make();
        singer->ChooseDevice(DeviceDirection::kOutput, loops.outputs[1].id);
        singer->ChooseDevice(DeviceDirection::kInput, loops.inputs[0].id);
        ClickLoop loop(singer->SampleRate());
        singer->Open(&loop, true);
        const int64_t singersFrames =
            withSingersDelay ? 0 : singer->OutputLatencyFrames() + singer->InputLatencyFrames();
        loop.WaitForIt(c.monitoring ? 3000 : 1200, [&] { hub.Poll(); });
        singer->Close();
        const int64_t heardFrames = loop.HeardAfterFrames();
        const int64_t heard = heardFrames < 0 ? heardFrames : heardFrames - singersFrames;
        if (!c.monitoring) {
            EXPECT_LT(heard, 0) << "without monitoring the microphone is not heard";
            continue;
        }
        const double heardMs = 1000.0 * double(heard) / singer->SampleRate();
        const double reportedMs = hub.MonitorDelayMs();
        // The way from the click to the microphone is inside this figure too: the singer's own delay is at most it.
        std::printf(
            "%s: the click was heard %.2f ms after it was played into the microphone, %.2f ms of it the singer's own "
            "stream (the studio's stream reports %.2f ms from microphone to ear)\n",
            c.name, 1000.0 * double(heardFrames) / singer->SampleRate(),
            1000.0 * double(singersFrames) / singer->SampleRate(), reportedMs);
        hub.SetMonitoring(false);
        EXPECT_GE(heard, 0) << "the monitor passes the microphone to the output";
        EXPECT_LE(heardMs, limitMs) << "the click's way into the microphone included";
        EXPECT_GT(reportedMs, 0);
        EXPECT_LE(reportedMs, limitMs);
        delaysMs.push_back(heardMs);
    }
    return delaysMs;
}

}  // namespace sonavel::synccheck
