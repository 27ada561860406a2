// One take on the sound card the way the studio makes it, measured: the window opens (the hub
// readies the sound system), the singer clicks Record, the voice row records while the music row
// plays the clip, the take ends at the clip's length, the mix row builds the mix; then the clip's
// marks are looked for in the voice of the mix. On a PulseAudio null sink whose monitor is the
// microphone (bench/sync_check.sh), the voice is the music itself, as it came back. The sound path
// is the studio's choice (libpulse's own streams there; SONAVEL_SOUND_PATH=portaudio forces
// PortAudio through ALSA's pulse plugin).
//
// Usage: sync_take [SECONDS [MARK_EVERY_SECONDS [STALL_MS]]]   (default 4, 3 and 0)
// STALL_MS: the sound server is stopped for that long 1.2 s into the take, as a busy computer
// starves it.
// Prints what it saw and a last line "RESULT key=value ...".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codec/Codec.h"
#include "device/SoundPath.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "mix/MixBuilder.h"
#include "testing/SyncMeasure.h"

namespace {

using namespace sonavel;

// Runs the event loop (the hub polls from it, as in the window) for ms, or until done.
template <typename Done>
void RunEvents(int ms, Done done) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int Run(double seconds, double markEvery, int stallMs) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "sonavel-sync-XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};

    const PcmBuffer clip = synccheck::MarkedClip(seconds, markEvery, 12000);
    const std::string clipFile = (dir / "song.wav").string();
    EncodeFile(clipFile, clip, 0, clip.frames(), FileFormat::Wav);

    // The window opens: three editors on one hub, the sound system readied behind it.
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    AudioHub hub{MakeSoundCard(ChooseSoundPath())};
    hub.Prepare();
    AudioEditor recorder(hub), player(hub), mixer(hub);
    recorder.TempFileName = (dir / "AudioRecorder.wav").string();
    recorder.NewFile(44100, 2);
    mixer.NewFile(44100, 2);
    // The music row opens the song; the clip is all of it.
    player.Load(clipFile);
    player.Position.Select(0, player.Position.Length());
    const int32_t recordLimitMs = player.Position.SamplesToMs(player.Position.Length());
    // The singer looks at the window for a moment; a sound server started moments ago may keep
    // the sound system from being ready that soon (then the click waits for it).
    RunEvents(10000, [&] { return hub.IsPrepared(); });
    const qint64 readyMs = sinceOpen.elapsed();
    RunEvents(1500 - int(sinceOpen.elapsed()), [] { return false; });

    // The record click, as the voice row makes it; the take ends at the recording limit.
    QElapsedTimer sinceClick;
    qint64 firstSampleMs = -1, endedMs = -1;
    std::thread stall;
    recorder.OnStartRecord = [&](AudioEditor*) {
        firstSampleMs = sinceClick.elapsed();
        const long server = synccheck::SoundServerPid();
        if (stallMs <= 0 || server <= 0) return;
        stall =
            std::thread([server, stallMs] { synccheck::StallSoundServer(server, synccheck::kStallAfterMs, stallMs); });
    };
    recorder.OnChangePlayPosition = [&](AudioEditor* r) {
        if (endedMs < 0 && r->IsRecording() && r->Position.SamplesToMs(r->Position.PlayPosition()) >= recordLimitMs) {
            r->Stop();
            player.Stop();
            endedMs = sinceClick.elapsed();
        }
    };
    sinceClick.start();
    recorder.RecordDevice.SetVolume(EditorDevice::kMaxVolume);
    recorder.CloseFile();
    recorder.NewFile(44100, 2);
    recorder.Record();
    player.Play();
    RunEvents(int(seconds * 1000) + 20000, [&] { return endedMs >= 0; });
    if (stall.joinable()) stall.join();
    if (endedMs < 0) {
        std::fprintf(stderr, "the take never reached its limit\n");
        return 1;
    }
    RunEvents(200, [] { return false; });
    const TakeSync sync = recorder.LastTakeSync();
    const int32_t keptMs = recorder.Position.SamplesToMs(recorder.Position.Length());

    // The mix row: voice and music at full volume.
    MixInputs in{recorder, player, mixer, {}, {}, 0, player.Position.Length(), recordLimitMs};
    in.voice.ready = in.music.ready = true;
    in.voice.volume = in.music.volume = EditorDevice::kMaxVolume;
    BuildMixInto(in);
    // What the voice added to the music in the mix.
    PcmBuffer voice;
    const PcmBuffer& mix = mixer.Content();
    voice.samples.resize(std::min(mix.samples.size(), clip.samples.size()));
    for (size_t i = 0; i < voice.samples.size(); ++i) voice.samples[i] = int16_t(mix.samples[i] - clip.samples[i]);

    const std::vector<synccheck::Mark> marks = synccheck::FindMarks(voice, clip, markEvery, 60);
    double worst = 0, startOffset = 0, lowestScore = 1;
    for (const synccheck::Mark& mark : marks) {
        std::printf("  mark at %6.0f ms: voice in the mix at %+.2f ms (correlation %.3f)\n", mark.atMs, mark.offsetMs,
                    mark.score);
        if (std::fabs(mark.offsetMs) > std::fabs(worst)) worst = mark.offsetMs;
        lowestScore = std::min(lowestScore, mark.score);
    }
    if (!marks.empty()) startOffset = marks.front().offsetMs;
    std::printf(
        "  sound system ready %lld ms after the window opened; take lined up by the %s (round trip %.2f ms, probe "
        "%.3f, music %.3f, moved %+.2f ms, clock %.2f ms; music heard back %lld of %lld times)%s%s\n",
        static_cast<long long>(readyMs), synccheck::SourceName(sync.source), sync.roundTripMs, sync.probePeak,
        sync.musicPeak, sync.roundTripMovedMs, sync.clockRoundTripMs, static_cast<long long>(sync.musicHeard),
        static_cast<long long>(sync.musicChecks), sync.confident ? "" : "; doubt: ", sync.reason.c_str());
    std::printf(
        "RESULT start_offset_ms=%.2f worst_offset_ms=%.2f lowest_correlation=%.3f ready_ms=%lld first_sample_ms=%lld "
        "held_ms=%lld kept_ms=%d underruns=%lld overruns=%lld steps=%lld music_checks=%lld music_heard=%lld "
        "music_steps=%lld music_steps_mended=%lld source=%s confident=%d marks=%zu\n",
        startOffset, worst, lowestScore, static_cast<long long>(readyMs), static_cast<long long>(firstSampleMs),
        static_cast<long long>(endedMs), keptMs, static_cast<long long>(sync.underruns),
        static_cast<long long>(sync.overruns), static_cast<long long>(sync.delaySteps),
        static_cast<long long>(sync.musicChecks), static_cast<long long>(sync.musicHeard),
        static_cast<long long>(sync.musicSteps), static_cast<long long>(sync.musicStepsMended),
        synccheck::SourceName(sync.source), sync.confident ? 1 : 0, marks.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    const double markEvery = argc > 2 ? std::atof(argv[2]) : 3.0;
    const int stallMs = argc > 3 ? std::atoi(argv[3]) : 0;
    if (seconds < 1 || markEvery <= 0 || stallMs < 0) {
        std::fprintf(stderr, "usage: sync_take [SECONDS [MARK_EVERY_SECONDS [STALL_MS]]]\n");
        return 2;
    }
    try {
        return Run(seconds, markEvery, stallMs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sync_take: %s\n", error.what());
        return 1;
    }
}
