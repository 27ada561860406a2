// On a real headless PipeWire (a duplex loop node whose monitor is the microphone): the native stream's latencies
// are exact, a take lines up with the clip by them alone, and the server's nodes are offered by their descriptions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "device/PipeWireDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "engine/tests/EditorTestSupport.h"
#include "testing/HubLoop.h"
#include "testing/SyncMeasure.h"

namespace sonavel {
namespace {

using synccheck::Clock;
using synccheck::MsSince;
using synccheck::RunFor;

// Plays one click after a settling time and notes the frame where the input first hears it.
class ClickLoop : public AudioCallback {
public:
    static constexpr int64_t kClickAt = PipeWireDevice::kSampleRate / 2;
    void Process(const float* input, float* output, int64_t frames) noexcept override {
        for (int64_t f = 0; f < frames; ++f) {
            const int64_t at = frame_ + f;
            const float click = at == kClickAt ? 0.8f : 0.0f;
            output[2 * f] = click;
            output[2 * f + 1] = click;
            if (input != nullptr && at >= kClickAt && heardAt_.load() < 0 && std::fabs(input[2 * f]) > 0.4f) {
                heardAt_.store(at);
            }
        }
        frame_ += frames;
    }
    int64_t HeardAfterFrames() const { return heardAt_.load() < 0 ? -1 : heardAt_.load() - kClickAt; }

private:
    int64_t frame_ = 0;
    std::atomic<int64_t> heardAt_{-1};
};

TEST(PipeWireDevice, TheRoundTripItReportsIsTheOneTheLoopbackHears) {
    ASSERT_TRUE(PipeWireDevice::ServerAnswers());
    PipeWireDevice device;
    ClickLoop loop;
    device.Open(&loop, true);
    EXPECT_FALSE(device.MeasuresRoundTrip());
    const auto start = Clock::now();
    while (loop.HeardAfterFrames() < 0 && MsSince(start) < 3000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int64_t heard = loop.HeardAfterFrames();
    const int64_t reported = device.OutputLatencyFrames() + device.InputLatencyFrames();
    std::printf(
        "quantum %lld frames; reported round trip %lld frames (out %lld, in %lld); the click came back after "
        "%lld frames (%.2f ms)\n",
        static_cast<long long>(device.QuantumFrames()), static_cast<long long>(reported),
        static_cast<long long>(device.OutputLatencyFrames()), static_cast<long long>(device.InputLatencyFrames()),
        static_cast<long long>(heard), 1000.0 * double(heard) / PipeWireDevice::kSampleRate);
    device.Close();
    ASSERT_GE(heard, 0) << "the loop node's monitor hears the click";
    EXPECT_EQ(heard, reported);
    EXPECT_EQ(device.QuantumFrames(), PipeWireDevice::kQuantumFrames) << "the graph runs at the quantum asked for";
}

// The voice row's record click with a clip of marks played along (3 s, a mark every 2.5 s).
TEST(PipeWireDevice, ATakeLinesUpWithTheMusicWithinAMillisecond) {
    testing::ScratchDir dir;
    auto* device = new PipeWireDevice();
    AudioHub hub{std::unique_ptr<AudioDevice>(device)};
    hub.Prepare();
    AudioEditor recorder(hub), player(hub);
    constexpr double kMarkEvery = 2.5;
    const PcmBuffer clip = synccheck::MarkedClip(3.0, kMarkEvery, 12000);
    testing::LoadPcm(player, dir, clip);
    bool ended = false;
    player.OnEndPlay = [&](AudioEditor*) { ended = true; };
    recorder.TempFileName = dir.File("AudioRecorder.wav");
    recorder.NewFile(44100, 2);
    recorder.RecordDevice.SetVolume(EditorDevice::kMaxVolume);
    recorder.Record();
    player.Play();
    RunFor(hub, 20000, [&] { return ended; });
    EXPECT_TRUE(ended) << "the clip never finished playing";
    RunFor(hub, 300);
    recorder.Stop();

    const TakeSync sync = recorder.LastTakeSync();
    synccheck::PrintSync(sync);
    EXPECT_EQ(sync.source, TakeSync::Source::kReportedLatency) << "lined up by the graph's latencies";
    EXPECT_TRUE(sync.confident);
    const std::vector<synccheck::Mark> marks = synccheck::FindMarks(recorder.Content(), clip, kMarkEvery, 60);
    ASSERT_EQ(marks.size(), 2u);
    for (const synccheck::Mark& mark : marks) {
        std::printf("the clip's mark at %.0f ms is in the take at %+.2f ms (correlation %.3f)\n", mark.atMs,
                    mark.offsetMs, mark.score);
        EXPECT_GT(mark.score, synccheck::kMarkFound) << "the take holds the mark at " << mark.atMs << " ms";
        EXPECT_LE(std::fabs(mark.offsetMs), 1.0) << "the mark at " << mark.atMs << " ms is in line";
    }
    std::printf("stream: %lld late cycles\n", static_cast<long long>(device->LateCycles()));
}

// The session offers two loops, "Studio Loop" (the default) and "Second Loop".
TEST(PipeWireDeviceChoice, TheServersNodesAreOfferedByTheirDescriptionsTheDefaultFirst) {
    PipeWireDevice device;
    for (const DeviceDirection direction : {DeviceDirection::kOutput, DeviceDirection::kInput}) {
        const std::vector<DeviceInfo> list = device.ListDevices(direction);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].description, "Studio Loop");
        EXPECT_EQ(list[0].id, "pulse:studio_loop");
        EXPECT_TRUE(list[0].isDefault);
        EXPECT_EQ(list[1].description, "Second Loop");
        EXPECT_EQ(list[1].id, "pulse:second_loop");
        EXPECT_FALSE(list[1].isDefault);
    }
}

// A chosen device is the one the stream runs on; a gone one is told once and the default is used.
TEST(PipeWireDeviceChoice, TheStreamRunsOnTheChosenLoopAndAGoneChoiceFallsBackToTheDefault) {
    struct Case {
        const char* chosen;
        bool heard;  // the click, played into the default loop, comes back on the chosen input
        size_t notices;
    };
    const Case cases[] = {
        {"pulse:second_loop", false, 0}, {"pulse:studio_loop", true, 0}, {"pulse:unplugged", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        PipeWireDevice device;
        device.ChooseDevice(DeviceDirection::kInput, c.chosen);
        ClickLoop loop;
        device.Open(&loop, true);
        const auto start = Clock::now();
        while (loop.HeardAfterFrames() < 0 && MsSince(start) < 1500) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        device.Close();
        EXPECT_EQ(loop.HeardAfterFrames() >= 0, c.heard);
        const std::vector<DeviceNotice> notices = device.TakeNotices();
        EXPECT_EQ(notices.size(), c.notices);
        EXPECT_TRUE(device.TakeNotices().empty()) << "told once";
    }
}

// With monitoring on, the studio's microphone is the second loop and its output the studio loop; the test's own node
// plays a click into the second loop and listens to the studio loop: the click comes back through the monitor.
TEST(PipeWireMonitor, AClickIntoTheMicrophoneReachesTheOutputWithinTenMilliseconds) {
    AudioHub hub{std::make_unique<PipeWireDevice>()};
    hub.ChooseDevice(DeviceDirection::kInput, "pulse:second_loop");
    hub.SetMonitorReverb(ReverbAmount::kDry);
    hub.SetMonitoring(true);
    PipeWireDevice singer;
    singer.ChooseDevice(DeviceDirection::kOutput, "pulse:second_loop");
    singer.ChooseDevice(DeviceDirection::kInput, "pulse:studio_loop");
    ClickLoop loop;
    singer.Open(&loop, true);
    const auto start = Clock::now();
    while (loop.HeardAfterFrames() < 0 && MsSince(start) < 3000) {
        hub.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    singer.Close();
    const int64_t heard = loop.HeardAfterFrames();
    const double reportedMs = hub.MonitorDelayMs();
    // The way from the click to the microphone is inside this figure too: the singer's own delay is at most it.
    std::printf(
        "the click was heard %.2f ms after it was played into the microphone (the studio's stream reports "
        "%.2f ms from microphone to ear)\n",
        1000.0 * double(heard) / PipeWireDevice::kSampleRate, reportedMs);
    hub.SetMonitoring(false);
    ASSERT_GE(heard, 0) << "the monitor passes the microphone to the output";
    EXPECT_LE(heard, PipeWireDevice::kSampleRate / 100) << "within 10 ms, the click's way into the microphone included";
    EXPECT_GT(reportedMs, 0);
    EXPECT_LE(reportedMs, 10.0);
}

// Monitoring off: the same click is not heard at the output.
TEST(PipeWireMonitor, WithoutMonitoringTheMicrophoneIsNotHeard) {
    AudioHub hub{std::make_unique<PipeWireDevice>()};
    hub.ChooseDevice(DeviceDirection::kInput, "pulse:second_loop");
    hub.SetMonitoring(true);
    hub.SetMonitoring(false);  // the stream stays open a moment, the monitor silent
    PipeWireDevice singer;
    singer.ChooseDevice(DeviceDirection::kOutput, "pulse:second_loop");
    singer.ChooseDevice(DeviceDirection::kInput, "pulse:studio_loop");
    ClickLoop loop;
    singer.Open(&loop, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    singer.Close();
    EXPECT_LT(loop.HeardAfterFrames(), 0);
}

}  // namespace
}  // namespace sonavel
