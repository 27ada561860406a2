// Live monitoring on the virtual card: the microphone in the output only while monitoring is on, with every take
// kept dry.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "engine/AudioEditor.h"
#include "engine/VoiceMonitor.h"
#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

// The microphone hears a steady tone; an editor records while monitoring switches on and off.
TEST(VoiceMonitor, TheMicrophoneReachesTheOutputOnlyWhileMonitoringIsOnAndTheTakeStaysDry) {
    testing::VirtualHub v;
    testing::ScratchDir dir;
    constexpr float kTone = 0.25f;
    std::vector<float> capture(size_t(44100) * 6 * 2);
    for (size_t f = 0; f < capture.size() / 2; ++f) {
        capture[2 * f] = capture[2 * f + 1] = kTone * float(std::sin(2 * 3.14159265 * 440 * double(f) / 44100));
    }
    v.device->SetCapture(capture);
    AudioEditor recorder(v.hub);
    recorder.TempFileName = dir.File("AudioRecorder.wav");
    EXPECT_FALSE(v.hub.Monitoring()) << "off at start";

    recorder.NewFile(44100, 2);
    recorder.Record();
    v.Run(1000);
    const auto peakOfOutput = [&](size_t fromFrame) {
        float peak = 0;
        for (size_t i = 2 * fromFrame; i < v.device->Output().size(); ++i)
            peak = std::max(peak, std::fabs(v.device->Output()[i]));
        return peak;
    };
    EXPECT_EQ(peakOfOutput(0), 0.0f) << "nothing of the microphone plays while monitoring is off";

    v.hub.SetMonitorReverb(ReverbAmount::kDry);
    v.hub.SetMonitoring(true);
    EXPECT_TRUE(v.hub.Monitoring());
    size_t from = v.device->Output().size() / 2;
    v.Run(1000);
    // Dry, full gain: the voice as the microphone hears it (after the switch's short glide).
    EXPECT_NEAR(peakOfOutput(from + 44100 / 10), kTone, 0.01) << "monitoring on: the voice is heard";

    v.hub.SetMonitorReverb(ReverbAmount::kHall);
    v.Run(500);
    v.hub.SetMonitoring(false);
    v.Run(100);
    from = v.device->Output().size() / 2;
    v.Run(500);
    EXPECT_EQ(peakOfOutput(from), 0.0f) << "off again: silence";

    recorder.Stop();
    v.Run(50);
    // The take holds the tone as the microphone heard it, never the reverb or the monitor's output.
    const PcmBuffer& take = recorder.Content();
    ASSERT_GT(take.frames(), 44100);
    int16_t peak = 0;
    for (int16_t s : take.samples) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
    EXPECT_NEAR(peak, kTone * 32768, 40) << "the take stays dry";
}

TEST(VoiceMonitor, AFailedOpenLeavesMonitoringOff) {
    testing::VirtualHub v;
    v.device->SetHasInput(true);
    v.device->SetFailOpen(true);
    EXPECT_THROW(v.hub.SetMonitoring(true), AudioError);
    EXPECT_FALSE(v.hub.Monitoring());
}

}  // namespace
}  // namespace sonavel
