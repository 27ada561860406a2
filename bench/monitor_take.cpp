// One measurement of a sound path through the studio's own code (run by monitor_latency.sh on fresh servers).
//
// Usage: monitor_take take | latency | long SECONDS
//   take: a 3 s take along a clip of marks; prints the worst mark's offset from the music and the time from the
//         Record click to the music's first note at the output.
//   latency: monitoring on (dry, then with the hall); prints the microphone-to-ear delay. On PipeWire a node of the
//         bench's own plays a click into the microphone (second_loop) and listens to the studio's output
//         (studio_loop); on PulseAudio a stream of its own plays into studio_out2 (heard on the studio's microphone,
//         studio_mic2) and listens to studio_mic, its own reported round trip taken away; on PortAudio the stream's
//         clock gives it.
//   long: a take of SECONDS with the music along and monitoring on (hall); prints the stream's dropouts.
// The sound path is the studio's choice (SONAVEL_SOUND_PATH forces one).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "device/SoundPath.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "engine/tests/EditorTestSupport.h"
#include "testing/HubLoop.h"
#include "testing/SyncMeasure.h"
#ifdef SONAVEL_HAVE_PIPEWIRE
#include "device/PipeWireDevice.h"
#endif
#ifdef SONAVEL_HAVE_PULSE
#include "device/PulseDevice.h"
#endif

namespace {

using namespace sonavel;
using sonavel::synccheck::Clock;
using sonavel::synccheck::MsSince;

void RunFor(AudioHub& hub, double ms, const std::function<bool()>& done = {}) {
    sonavel::synccheck::RunFor(hub, ms, done, 2);
}

struct Studio {
    SoundPath path = ChooseSoundPath();
    AudioDevice* device;
    AudioHub hub;
    sonavel::testing::ScratchDir dir;
    AudioEditor recorder{hub};
    AudioEditor player{hub};
    Studio() : device(MakeSoundCard(path).release()), hub(std::unique_ptr<AudioDevice>(device)) {
        hub.Prepare();
        recorder.TempFileName = dir.File("AudioRecorder.wav");
    }
    int64_t Dropouts() const {
#ifdef SONAVEL_HAVE_PIPEWIRE
        if (path == SoundPath::kPipeWire) return static_cast<PipeWireDevice*>(device)->LateCycles();
#endif
#ifdef SONAVEL_HAVE_PULSE
        if (path == SoundPath::kPulseAudio) return static_cast<PulseDevice*>(device)->Dropouts();
#endif
        return device->Counters().underruns;
    }
};

int Take() {
    Studio s;
    RunFor(s.hub, 1000, [&] { return s.hub.IsPrepared(); });
    const PcmBuffer clip = synccheck::MarkedClip(3.0, 1.0, 12000);
    sonavel::testing::LoadPcm(s.player, s.dir, clip);
    bool ended = false;
    s.player.OnEndPlay = [&](AudioEditor*) { ended = true; };
    s.recorder.NewFile(44100, 2);
    const auto click = Clock::now();
    s.recorder.Record();
    s.player.Play();
    // The music's first note leaves the stream when the player moves, and is heard an output latency later.
    double startedMs = -1;
    RunFor(s.hub, 20000, [&] {
        if (startedMs < 0 && s.player.Position.PlayPosition() > 0) startedMs = MsSince(click);
        return ended;
    });
    RunFor(s.hub, 300);
    s.recorder.Stop();
    const double heardMs = startedMs + 1000.0 * double(s.device->OutputLatencyFrames()) / s.device->SampleRate();
    double worst = 0;
    bool found = true;
    for (const synccheck::Mark& mark : synccheck::FindMarks(s.recorder.Content(), clip, 1.0, 60)) {
        if (mark.score < synccheck::kMarkFound) found = false;
        if (std::fabs(mark.offsetMs) > std::fabs(worst)) worst = mark.offsetMs;
    }
    std::printf("path=%s offset_ms=%.2f marks_found=%d click_to_music_ms=%.0f\n", SoundPathName(s.path), worst,
                found ? 1 : 0, heardMs);
    return found ? 0 : 1;
}

// Plays one click into the microphone and notes when the output gives it back.
class Singer : public AudioCallback {
public:
    static constexpr int64_t kClickAt = 48000 / 2;
    void Process(const float* input, float* output, int64_t frames) noexcept override {
        for (int64_t f = 0; f < frames; ++f) {
            const int64_t at = frame_ + f;
            output[2 * f] = output[2 * f + 1] = at == kClickAt ? 0.8f : 0.0f;
            if (input != nullptr && at >= kClickAt && heard_.load() < 0 && std::fabs(input[2 * f]) > 0.4f) {
                heard_.store(at - kClickAt);
            }
        }
        frame_ += frames;
    }
    int64_t Heard() const { return heard_.load(); }

private:
    int64_t frame_ = 0;
    std::atomic<int64_t> heard_{-1};
};

// The ids of the singer's and the studio's devices on a native path's session; nullptr where the path has none.
struct Loops {
    const char* studioInput;
    const char* singerOutput;
    const char* singerInput;
};

// With monitoring on (reverb as given), a stream of the bench's own plays a click into the studio's microphone and
// listens to its output; prints the delay through the studio (the singer's own reported round trip taken away when
// subtractSinger).
int MonitoredClick(SoundPath path, const Loops& loops, ReverbAmount reverb, const char* reverbName,
                   bool subtractSinger) {
    Studio s;
    s.hub.ChooseDevice(DeviceDirection::kInput, loops.studioInput);
    s.hub.SetMonitorReverb(reverb);
    s.hub.SetMonitoring(true);
    const std::unique_ptr<AudioDevice> singer = MakeSoundCard(path);
    singer->ChooseDevice(DeviceDirection::kOutput, loops.singerOutput);
    singer->ChooseDevice(DeviceDirection::kInput, loops.singerInput);
    Singer click;
    singer->Open(&click, true);
    const int64_t own = subtractSinger ? singer->OutputLatencyFrames() + singer->InputLatencyFrames() : 0;
    RunFor(s.hub, 3000, [&] { return click.Heard() >= 0; });
    singer->Close();
    const double rate = singer->SampleRate();
    // On PipeWire the click's own way into the microphone is part of it: the singer's delay is at most this.
    std::printf("path=%s reverb=%s mic_to_ear_ms=%.2f reported_ms=%.2f\n", SoundPathName(path), reverbName,
                1000.0 * double(click.Heard() - own) / rate, s.hub.MonitorDelayMs());
    return click.Heard() >= 0 ? 0 : 1;
}

int Latency() {
    const SoundPath path = ChooseSoundPath();
    if (path != SoundPath::kPortAudio) {
        const bool pipewire = path == SoundPath::kPipeWire;
        const Loops loops = pipewire ? Loops{"pulse:second_loop", "pulse:second_loop", "pulse:studio_loop"}
                                     : Loops{"pulse:studio_mic2", "pulse:studio_out2", "pulse:studio_mic"};
        const int dry = MonitoredClick(path, loops, ReverbAmount::kDry, "dry", !pipewire);
        const int hall = MonitoredClick(path, loops, ReverbAmount::kHall, "hall", !pipewire);
        return dry != 0 || hall != 0 ? 1 : 0;
    }
    Studio s;
    s.hub.SetMonitoring(true);
    RunFor(s.hub, 2000);
    std::printf("path=%s mic_to_ear_ms=%.2f (the stream's clock)\n", SoundPathName(s.path), s.hub.MonitorDelayMs());
    return 0;
}

int Long(int seconds) {
    Studio s;
    const PcmBuffer clip = synccheck::MarkedClip(double(seconds) + 1, 30.0, 8000);
    sonavel::testing::LoadPcm(s.player, s.dir, clip);
    s.hub.SetMonitorReverb(ReverbAmount::kHall);
    s.hub.SetMonitoring(true);
    const int64_t before = s.Dropouts();
    s.recorder.NewFile(44100, 2);
    s.recorder.Record();
    s.player.Play();
    RunFor(s.hub, 1000.0 * seconds);
    s.recorder.Stop();
    s.player.Stop();
    s.hub.SetMonitoring(false);
    const double keptS = s.recorder.Position.SamplesToMs(s.recorder.Position.Length()) / 1000.0;
    std::printf("path=%s long_take_s=%.1f kept_s=%.1f dropouts=%lld\n", SoundPathName(s.path), double(seconds), keptS,
                static_cast<long long>(s.Dropouts() - before));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "take") return Take();
        if (mode == "latency") return Latency();
        if (mode == "long" && argc > 2) return Long(std::atoi(argv[2]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "monitor_take: %s\n", error.what());
        return 1;
    }
    std::fputs("usage: monitor_take take | latency | long SECONDS\n", stderr);
    return 2;
}
