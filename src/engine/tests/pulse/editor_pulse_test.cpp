// On a real sound server: one editor plays a chirp while another records the sink's monitor
// through PortAudio; the recording must hold the chirp where the music was heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "engine/Codec.h"
#include "engine/EditorInternals.h"
#include "engine/PortAudioDevice.h"
#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// 0.25 s linear chirp from 300 Hz to 6 kHz under a Hann window, then 2 s of silence.
PcmBuffer Chirp(int64_t& chirpFrames) {
    chirpFrames = kRate / 4;
    const int64_t total = chirpFrames + 2 * kRate;
    const int64_t n = chirpFrames;
    return testing::MakePcm(kRate, 2, total, [n](int64_t f, int) {
        if (f >= n) return int16_t(0);
        const double t = double(f) / kRate, duration = double(n) / kRate;
        const double phase = 2 * kPi * (300.0 * t + 0.5 * (6000.0 - 300.0) / duration * t * t);
        const double window = 0.5 - 0.5 * std::cos(2 * kPi * double(f) / double(n - 1));
        return int16_t(std::lround(16000.0 * window * std::sin(phase)));
    });
}

// The lag (in frames) at which the clip's first chirpFrames best match the take.
int64_t BestLag(const PcmBuffer& take, const PcmBuffer& clip, int64_t chirpFrames, int64_t minLag, int64_t maxLag,
                double& score) {
    std::vector<float> a(static_cast<size_t>(take.frames()));
    std::vector<float> b(static_cast<size_t>(chirpFrames));
    for (int64_t f = 0; f < take.frames(); ++f) a[size_t(f)] = take.samples[size_t(f * take.channels)];
    for (int64_t f = 0; f < chirpFrames; ++f) b[size_t(f)] = clip.samples[size_t(f * clip.channels)];
    double energy = 0;
    for (float v : b) energy += double(v) * v;
    int64_t best = minLag;
    double bestSum = -1e300;
    for (int64_t lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0, takeEnergy = 0;
        for (int64_t f = 0; f < chirpFrames; ++f) {
            const int64_t at = f + lag;
            if (at < 0 || at >= int64_t(a.size())) continue;
            sum += double(a[size_t(at)]) * b[size_t(f)];
            takeEnergy += double(a[size_t(at)]) * a[size_t(at)];
        }
        const double normalised = takeEnergy > 0 ? sum / std::sqrt(takeEnergy * energy) : 0;
        if (normalised > bestSum) {
            bestSum = normalised;
            best = lag;
        }
    }
    score = bestSum;
    return best;
}

TEST(EditorOnPulse, TheRecordingHoldsTheClipWhereItWasHeard) {
    testing::ScratchDir dir;
    auto* device = new PortAudioDevice();
    AudioHub hub{std::unique_ptr<AudioDevice>(device)};
    TAudioEditor2 recorder(&hub), player(&hub);
    int64_t chirpFrames = 0;
    const PcmBuffer clip = Chirp(chirpFrames);
    testing::LoadPcm(player, dir, clip);
    bool ended = false;
    player.OnEndPlay = [&](TAudioEditor2*) { ended = true; };

    recorder.TempFileName = dir.File("AudioRecorder.wav");
    recorder.NewFile(kRate, 2);
    recorder.RecordDevice.SetVolume(65535);
    recorder.Record(1);
    player.Play(1);
    const int64_t outputLatency = device->OutputLatencyFrames(), inputLatency = device->InputLatencyFrames();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        hub.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ended) << "the clip never finished playing";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hub.Poll();
    const int64_t shift = AudioEngine::Value(hub.impl().engine->Shared(0).recordShift.load());
    recorder.Stop();
    const PcmBuffer& take = recorder.Content();
    if (const char* keep = std::getenv("SONAVEL_PULSE_TAKE")) recorder.SaveToFile(keep, false, 1);
    ASSERT_GT(take.frames(), clip.frames() / 2);

    double score = 0;
    const int64_t lag = BestLag(take, clip, chirpFrames, -kRate / 10, kRate * 4 / 10, score);
    const double offsetMs = 1000.0 * double(lag) / kRate;
    std::printf("PortAudio latencies: output %lld frames (%.1f ms), input %lld frames (%.1f ms)\n",
                static_cast<long long>(outputLatency), 1000.0 * double(outputLatency) / kRate,
                static_cast<long long>(inputLatency), 1000.0 * double(inputLatency) / kRate);
    std::printf("round trip measured by the stream's clock when the recording started: %lld frames (%.1f ms)\n",
                static_cast<long long>(shift), 1000.0 * double(shift) / kRate);
    std::printf(
        "clip found in the recording at %+lld frames = %+.2f ms (correlation %.3f); "
        "unshifted it would be at %+.2f ms\n",
        static_cast<long long>(lag), offsetMs, score, 1000.0 * double(lag + shift) / kRate);
    EXPECT_GT(score, 0.6) << "the recording does not hold the clip";
    EXPECT_LE(std::fabs(offsetMs), 5.0);
}

}  // namespace
}  // namespace sonavel
