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

struct Take {
    double offsetMs = 0;
    double score = 0;
    int64_t glitches = 0;
};

// One run on a fresh stream: the recorder starts, the player starts in the same go.
Take RecordAlongAClip() {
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
    EXPECT_TRUE(ended) << "the clip never finished playing";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hub.Poll();
    const int64_t shift = AudioEngine::Value(hub.impl().engine->Shared(0).recordShift.load());
    recorder.Stop();
    const PcmBuffer& take = recorder.Content();
    if (const char* keep = std::getenv("SONAVEL_PULSE_TAKE")) recorder.SaveToFile(keep, false, 1);
    EXPECT_GT(take.frames(), clip.frames() / 2);

    Take result;
    const int64_t lag = BestLag(take, clip, chirpFrames, -kRate / 10, kRate * 4 / 10, result.score);
    result.offsetMs = 1000.0 * double(lag) / kRate;
    result.glitches = device->Counters().underruns + device->Counters().overruns;
    std::printf("PortAudio reports latencies of %.1f ms (output) + %.1f ms (input) = %.1f ms\n",
                1000.0 * double(outputLatency) / kRate, 1000.0 * double(inputLatency) / kRate,
                1000.0 * double(outputLatency + inputLatency) / kRate);
    std::printf("round trip measured on the stream's clock and dropped from the take: %.1f ms\n",
                1000.0 * double(shift) / kRate);
    std::printf(
        "the clip is in the recording at %+.2f ms (correlation %.3f); unshifted it would be at %+.2f ms; "
        "stream under/overflows: %lld\n",
        result.offsetMs, result.score, 1000.0 * double(lag + shift) / kRate, static_cast<long long>(result.glitches));
    return result;
}

TEST(EditorOnPulse, TheRecordingHoldsTheClipWhereItWasHeard) {
    // A stream that ran dry moved the music by the gap, whatever the engine does; such a
    // run measures the machine's load, not the sync. Up to three runs for a clean one.
    Take take;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        take = RecordAlongAClip();
        if (take.glitches == 0) break;
        std::printf("the stream glitched during run %d\n", attempt);
    }
    EXPECT_GT(take.score, 0.6) << "the recording does not hold the clip";
    EXPECT_LE(std::fabs(take.offsetMs), 5.0);
}

}  // namespace
}  // namespace sonavel
