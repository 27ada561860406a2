// On a real PulseAudio server (a null sink whose monitor is the microphone), through libpulse's own streams: the
// round trip they report is the one the loopback hears, a take lines up with the clip by it alone, the server's
// sinks and sources are offered by their descriptions and chosen, and the monitor passes the microphone at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "device/PulseDevice.h"
#include "testing/NativeStream.h"

namespace sonavel {
namespace {

using namespace synccheck;

// The pair2 session: studio_out heard on studio_mic (the defaults), studio_out2 heard on studio_mic2.
constexpr TwoLoops kPairs{{{"pulse:studio_out", "Studio Speakers"}, {"pulse:studio_out2", "Second Speakers"}},
                          {{"pulse:studio_mic", "Studio Microphone"}, {"pulse:studio_mic2", "Second Microphone"}}};

std::unique_ptr<AudioDevice> MakePulse() { return std::make_unique<PulseDevice>(); }

// Within a millisecond: the streams' timing is interpolated between the server's reports.
TEST(PulseDevice, TheRoundTripItReportsIsTheOneTheLoopbackHears) {
    ASSERT_TRUE(PulseDevice::ServerAnswers());
    PulseDevice device;
    EXPECT_STREQ(device.PathName(), "PulseAudio");
    ExpectReportedRoundTripHeard(device, PulseDevice::kSampleRate / 1000);
}

TEST(PulseDevice, ATakeLinesUpWithTheMusicWithinAMillisecond) {
    auto device = std::make_unique<PulseDevice>();
    const PulseDevice* card = device.get();
    ExpectTakeInLineByArithmetic(std::move(device), true, [card] {
        std::printf("stream: %lld dropouts\n", static_cast<long long>(card->Dropouts()));
    });
}

TEST(PulseDeviceChoice, TheServersSinksAndSourcesAreOfferedByTheirDescriptionsTheDefaultFirst) {
    PulseDevice device;
    ExpectTheLoopsOfferedByDescription(device, kPairs);
}

TEST(PulseDeviceChoice, TheStreamRunsOnTheChosenSourceAndAGoneChoiceFallsBackToTheDefault) {
    ExpectTheChosenInputUsedAndAGoneOneTold(MakePulse, kPairs);
}

// Within 30 ms from the microphone to the ear (the singer's own stream, whose round trip is checked above, taken
// away); not heard with monitoring off.
TEST(PulseMonitor, AClickIntoTheMicrophoneReachesTheOutputWithinThirtyMillisecondsOnlyWithMonitoring) {
    ExpectTheMonitorPassesTheMicrophone(MakePulse, kPairs, 30.0, false);
}

}  // namespace
}  // namespace sonavel
