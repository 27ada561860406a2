// On a real sound server (PortAudio through ALSA's pulse plugin to a null sink whose monitor is the
// microphone): one editor plays a clip while another records, as the voice row does. The take must
// hold the clip where it was heard, also when the server stalls mid-take, and the first take of a
// fresh studio must start as promptly as later ones (also on libpulse's own streams). The test command runs the
// alignment tests once per fresh server, several times.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "device/PortAudioDevice.h"
#include "device/PulseDevice.h"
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

struct AlignedTake {
    TakeSync sync;
    std::vector<synccheck::Mark> marks;
};

// The voice row's record click with a clip of marks played along (3 s, a mark every 2.5 s);
// midTake runs on a thread of its own once the take and its music started.
AlignedTake RecordAlongMarks(const std::function<void()>& midTake = {}) {
    testing::ScratchDir dir;
    AudioHub hub{std::make_unique<PortAudioDevice>()};
    hub.Prepare();  // as the window does when it opens
    AudioEditor recorder(hub), player(hub);
    constexpr double kMarkEvery = 2.5;
    const PcmBuffer clip = synccheck::MarkedClip(3.0, kMarkEvery, 12000);
    testing::LoadPcm(player, dir, clip);
    bool ended = false;
    player.OnEndPlay = [&](AudioEditor*) { ended = true; };
    std::thread during;
    recorder.OnStartRecord = [&](AudioEditor*) {
        if (midTake) during = std::thread(midTake);
    };
    recorder.TempFileName = dir.File("AudioRecorder.wav");

    // A new take, and the clip played along in the same handler.
    recorder.NewFile(44100, 2);
    recorder.RecordDevice.SetVolume(EditorDevice::kMaxVolume);
    recorder.Record();
    player.Play();
    RunFor(hub, 20000, [&] { return ended; });
    if (during.joinable()) during.join();
    EXPECT_TRUE(ended) << "the clip never finished playing";
    RunFor(hub, 300);
    recorder.Stop();
    if (const char* keep = std::getenv("SONAVEL_PULSE_TAKE")) recorder.Save(keep, FileFormat::Wav);

    AlignedTake take{recorder.LastTakeSync(), synccheck::FindMarks(recorder.Content(), clip, kMarkEvery, 60)};
    synccheck::PrintSync(take.sync);
    for (const synccheck::Mark& mark : take.marks) {
        std::printf("the clip's mark at %.0f ms is in the take at %+.2f ms (correlation %.3f)\n", mark.atMs,
                    mark.offsetMs, mark.score);
    }
    EXPECT_TRUE(take.sync.source == TakeSync::Source::kProbe || take.sync.source == TakeSync::Source::kMusic)
        << "the loopback hears the probe";
    return take;
}

// A take starts in line with its music and stays in line (a step of the stream that the music
// shows is mended); a take the studio could not keep in line says so. A busy server sometimes
// drops a stretch of the music it plays without a word (seen under the sanitizers, during the
// first mark): the take cannot hold what was never heard, so a confident take may show its start
// by the clip's next mark instead, in line as well.
void ExpectInLineOrSaysSo(const AlignedTake& take) {
    ASSERT_EQ(take.marks.size(), 2u);
    const std::vector<synccheck::Mark>& marks = take.marks;
    const TakeSync& sync = take.sync;
    const bool startShown = marks[0].score > synccheck::kMarkFound;
    EXPECT_TRUE(startShown || (sync.confident && marks[1].score > synccheck::kMarkFound))
        << "the take does not hold the clip's first mark (correlation " << marks[0].score << ")";
    if (startShown) {
        EXPECT_LE(std::fabs(marks[0].offsetMs), 5.0) << "the take starts in line with the music";
    }
    if (sync.confident) {
        EXPECT_GT(marks[1].score, synccheck::kMarkFound) << "a take that lost the music must not pass as lined up";
        EXPECT_LE(std::fabs(marks[1].offsetMs), 5.0) << "a take that drifted off the music must not pass as lined up";
    } else {
        EXPECT_TRUE(sync.doubt == TakeSync::Doubt::kStreamRanDry || sync.doubt == TakeSync::Doubt::kDelayMoved)
            << sync.reason;
    }
}

TEST(SyncOnPulse, ATakeLinesUpWithTheMusicAsHeard) { ExpectInLineOrSaysSo(RecordAlongMarks()); }

// The sound server stopped for 60 ms between the clip's marks, as a busy computer stops it: the
// stream often slips by a buffer without a word, and the music comes back about 5.8 ms later from
// then on. The take is put back in line, or says that it is not.
TEST(SyncOnPulse, ATakeStaysInLineThroughAStallOfTheSoundServer) {
    const long server = synccheck::SoundServerPid();
    ASSERT_GT(server, 0) << "runs inside the test's own sound server session";
    ExpectInLineOrSaysSo(
        RecordAlongMarks([server] { synccheck::StallSoundServer(server, synccheck::kStallAfterMs, 60); }));
}

struct HeldTake {
    double keptMs = 0;
    double startedAfterMs = -1;  // click to OnStartRecord
    double recordCallMs = 0;     // Record and Play returned after this (the stream opened)
    bool ended = false;
    TakeSync sync;
};

// Record held for heldMs with the music along, the way the voice row does it.
HeldTake HoldRecord(AudioHub& hub, AudioEditor& recorder, AudioEditor& player, double heldMs) {
    HeldTake take;
    const auto click = Clock::now();
    recorder.OnStartRecord = [&](AudioEditor*) { take.startedAfterMs = MsSince(click); };
    recorder.OnEndRecord = [&](AudioEditor*) { take.ended = true; };
    recorder.NewFile(44100, 2);
    recorder.Record();
    player.Play();
    take.recordCallMs = MsSince(click);
    RunFor(hub, heldMs - MsSince(click));
    recorder.Stop();
    player.Stop();
    RunFor(hub, 100, [&] { return take.ended; });
    take.keptMs = recorder.Position.SamplesToMs(recorder.Position.Length());
    take.sync = recorder.LastTakeSync();
    recorder.OnStartRecord = nullptr;
    recorder.OnEndRecord = nullptr;
    return take;
}

// The window opens on a fresh studio over device, waits, and records three takes of 3 s: the first keeps as much as
// the later ones.
void ExpectTheFirstTakeKeepsAsMuchAsALaterOne(std::unique_ptr<AudioDevice> card) {
    testing::ScratchDir dir;
    AudioDevice* device = card.get();
    AudioHub hub{std::move(card)};
    AudioEditor recorder(hub), player(hub);
    testing::LoadPcm(player, dir, synccheck::MarkedClip(8.0, 1.0, 8000));
    recorder.TempFileName = dir.File("AudioRecorder.wav");

    // The window opens: the sound system gets ready behind it, with the microphone closed.
    const auto opened = Clock::now();
    hub.Prepare();
    const double prepareCallMs = MsSince(opened);
    RunFor(hub, 30000, [&] { return hub.IsPrepared(); });
    const double preparedMs = MsSince(opened);
    EXPECT_TRUE(hub.IsPrepared());
    EXPECT_FALSE(device->IsOpen()) << "no stream, no microphone, before the first take";
    // The singer looks at the window for a moment before the first click.
    RunFor(hub, 1500 - MsSince(opened));

    constexpr double kHeldMs = 3000;
    const HeldTake first = HoldRecord(hub, recorder, player, kHeldMs);
    // The stream closes when idle: the next take opens it again, as the first one did.
    RunFor(hub, 6000, [&] { return !device->IsOpen(); });
    EXPECT_FALSE(device->IsOpen()) << "the microphone closes once nothing runs";
    const HeldTake later = HoldRecord(hub, recorder, player, kHeldMs);
    const HeldTake atOnce = HoldRecord(hub, recorder, player, kHeldMs);

    std::printf("Prepare returned after %.1f ms; the sound system was ready after %.0f ms\n", prepareCallMs,
                preparedMs);
    const HeldTake* takes[] = {&first, &later, &atOnce};
    const char* names[] = {"first take", "later take (stream reopened)", "take right after (stream open)"};
    for (int i = 0; i < 3; ++i) {
        std::printf(
            "%s: held %.0f ms, Record returned after %.0f ms, first sample %.0f ms after the click, keeps %.0f ms\n",
            names[i], kHeldMs, takes[i]->recordCallMs, takes[i]->startedAfterMs, takes[i]->keptMs);
        synccheck::PrintSync(takes[i]->sync);
        EXPECT_GT(takes[i]->startedAfterMs, 0) << names[i] << ": OnStartRecord came";
        EXPECT_TRUE(takes[i]->ended) << names[i] << ": OnEndRecord came";
    }
    const auto health = hub.Health();
    std::printf("stream: %lld underruns, %lld overruns, %lld round-trip steps\n",
                static_cast<long long>(health.underruns), static_cast<long long>(health.overruns),
                static_cast<long long>(health.delaySteps));
    EXPECT_LT(prepareCallMs, 50) << "Prepare does not hold up the window";
    EXPECT_NEAR(first.keptMs, later.keptMs, 150);
    EXPECT_NEAR(first.keptMs, atOnce.keptMs, 150);
}

TEST(SyncOnPulse, TheFirstTakeOfAFreshStudioKeepsAsMuchOfTheHeldTimeAsALaterOne) {
    ExpectTheFirstTakeKeepsAsMuchAsALaterOne(std::make_unique<PortAudioDevice>());
}

// The same on libpulse's own streams, the path the studio takes on a PulseAudio desktop.
TEST(SyncOnPulse, TheFirstTakeOfAFreshStudioOnPulseAudiosOwnStreamsKeepsAsMuchAsALaterOne) {
    ExpectTheFirstTakeKeepsAsMuchAsALaterOne(std::make_unique<PulseDevice>());
}

}  // namespace
}  // namespace sonavel
