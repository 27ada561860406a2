// On a real headless PipeWire (a duplex loop node whose monitor is the microphone): the native stream's latencies
// are exact, a take lines up with the clip by them alone, and the server's nodes are offered by their descriptions.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "device/PipeWireDevice.h"
#include "testing/NativeStream.h"

namespace sonavel {
namespace {

using namespace synccheck;

// The session's two loops, "Studio Loop" (the default) and "Second Loop": each node is both sink and source.
constexpr TwoLoops kLoops{{{"pulse:studio_loop", "Studio Loop"}, {"pulse:second_loop", "Second Loop"}},
                          {{"pulse:studio_loop", "Studio Loop"}, {"pulse:second_loop", "Second Loop"}}};

std::unique_ptr<AudioDevice> MakePipeWire() { return std::make_unique<PipeWireDevice>(); }

TEST(PipeWireDevice, TheRoundTripItReportsIsTheOneTheLoopbackHears) {
    ASSERT_TRUE(PipeWireDevice::ServerAnswers());
    PipeWireDevice device;
    ExpectReportedRoundTripHeard(device, 0);
    EXPECT_EQ(device.QuantumFrames(), PipeWireDevice::kQuantumFrames) << "the graph runs at the quantum asked for";
}

TEST(PipeWireDevice, ATakeLinesUpWithTheMusicWithinAMillisecond) {
    auto device = std::make_unique<PipeWireDevice>();
    const PipeWireDevice* card = device.get();
    ExpectTakeInLineByArithmetic(std::move(device), false, [card] {
        std::printf("stream: %lld late cycles\n", static_cast<long long>(card->LateCycles()));
    });
}

TEST(PipeWireDeviceChoice, TheServersNodesAreOfferedByTheirDescriptionsTheDefaultFirst) {
    PipeWireDevice device;
    ExpectTheLoopsOfferedByDescription(device, kLoops);
}

TEST(PipeWireDeviceChoice, TheStreamRunsOnTheChosenLoopAndAGoneChoiceFallsBackToTheDefault) {
    ExpectTheChosenInputUsedAndAGoneOneTold(MakePipeWire, kLoops);
}

// Within 10 ms, the click's way into the microphone (the singer's stream) included; not heard with monitoring off.
TEST(PipeWireMonitor, AClickIntoTheMicrophoneReachesTheOutputWithinTenMillisecondsOnlyWithMonitoring) {
    ExpectTheMonitorPassesTheMicrophone(MakePipeWire, kLoops, 10.0, true);
}

}  // namespace
}  // namespace sonavel
