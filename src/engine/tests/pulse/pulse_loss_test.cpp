// PortAudio through ALSA's pulse plugin, on a PulseAudio server that dies mid-take (the test kills its session's
// server): the studio notices, keeps the take so far as a whole WAV, and a process whose server died still ends (a
// stop that hangs in the plugin is left behind).
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "codec/Codec.h"
#include "device/PortAudioDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "engine/tests/EditorTestSupport.h"
#include "testing/SyncMeasure.h"

namespace sonavel {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void RunFor(AudioHub& hub, double ms, const std::function<bool()>& done = {}) {
    const auto start = Clock::now();
    while (MsSince(start) < ms && !(done && done())) {
        hub.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool KillServer() {
    const long pid = synccheck::SoundServerPid();
    return pid > 0 && kill(pid_t(pid), SIGKILL) == 0;
}

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// A whole WAV: its header's sizes are the file's own.
void ExpectWholeWav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(LittleEndian32(bytes, 4), bytes.size() - 8) << "RIFF size";
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(LittleEndian32(bytes, 40), bytes.size() - 44) << "data size";
}

// Waits for a forked child to end (20 s at most: longer is a hang, and it is killed), saying how long it took.
int WaitForEnd(pid_t child) {
    const auto start = Clock::now();
    int status = -1;
    bool ended = false;
    while (!ended && MsSince(start) < 20000) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the process did not end";
        return -1;
    }
    std::printf("the process ended %.0f ms after it started\n", MsSince(start));
    return status;
}

struct Studio {
    testing::ScratchDir dir;
    AudioHub hub{std::make_unique<PortAudioDevice>()};
    AudioEditor recorder{hub};
    AudioEditor player{hub};
    int lost = 0;
    bool recordEnded = false;
    bool playEnded = false;

    Studio() {
        hub.SetStreamLostListener([this] { ++lost; });
        testing::LoadPcm(player, dir, synccheck::MarkedClip(8.0, 1.0, 8000));
        recorder.TempFileName = dir.File("AudioRecorder.wav");
        recorder.OnEndRecord = [this](AudioEditor*) { recordEnded = true; };
        player.OnEndPlay = [this](AudioEditor*) { playEnded = true; };
    }
    void Record() {
        recordEnded = playEnded = false;
        recorder.NewFile(44100, 2);
        recorder.Record();
        player.Position.SetPlayPosition(0);
        player.Play();
    }
};

TEST(PulseServerLoss, ATakeEndsWholeWhenTheServerDies) {
    Studio studio;
    studio.Record();
    // The take starts about half a second after the click on this path.
    RunFor(studio.hub, 2500);
    ASSERT_TRUE(studio.recorder.IsRecording());
    ASSERT_TRUE(KillServer());
    const auto killed = Clock::now();
    RunFor(studio.hub, 5000, [&] { return studio.lost > 0 && studio.recordEnded && studio.playEnded; });
    std::printf("the loss was noticed %.0f ms after the server died\n", MsSince(killed));
    EXPECT_EQ(studio.lost, 1) << "the loss is told once";
    EXPECT_TRUE(studio.recordEnded) << "the take ended with its event";
    EXPECT_TRUE(studio.playEnded) << "the music ended with its event";
    EXPECT_FALSE(studio.recorder.IsRecording());
    const double keptMs = studio.recorder.Position.SamplesToMs(studio.recorder.Position.Length());
    std::printf("the take kept %.0f ms\n", keptMs);
    EXPECT_GT(keptMs, 1000) << "what was sung before the server died is kept";
    EXPECT_LT(keptMs, 2500) << "the take ended where the server died";
    ExpectWholeWav(studio.recorder.TempFileName);
    const PcmBuffer onDisk = DecodeFile(studio.recorder.TempFileName);
    EXPECT_EQ(onDisk.frames(), studio.recorder.Content().frames()) << "the file holds the take";

    // Recording fails while there is no server, with a message, and the studio goes on.
    EXPECT_THROW(studio.recorder.Record(), AudioError);
}

// The studio's process with a take running when the server dies: it ends (editors, hub and all) on its own.
TEST(PulseServerLoss, AProcessWhoseServerDiedEndsWhenItCloses) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        {
            Studio studio;
            studio.Record();
            RunFor(studio.hub, 1000);
            if (!studio.recorder.IsRecording()) status = 2;
            if (!KillServer()) status = 3;
            // The window closes at once, before any poll noticed.
        }
        std::exit(status);
    }
    const int status = WaitForEnd(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The studio closed while it still readies the sound system (PortAudio starts and wakes the server's output with a
// moment of silence, which a fresh server holds back for a while) on a server that died meanwhile: the close ends
// within two seconds, leaving a Prepare that may hang behind.
TEST(PulseServerLoss, ClosingWhilePrepareRunsOnADeadServerEnds) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        auto hub = std::make_unique<AudioHub>(std::make_unique<PortAudioDevice>());
        auto recorder = std::make_unique<AudioEditor>(*hub);
        hub->Prepare();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!KillServer()) status = 3;
        // The window closes at once.
        const auto closing = Clock::now();
        recorder.reset();
        hub.reset();
        const double closedMs = MsSince(closing);
        std::printf("closed %.0f ms after the server died\n", closedMs);
        if (closedMs > 2000 && status == 0) status = 4;
        std::exit(status);
    }
    const int status = WaitForEnd(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no server to kill; 4: closing took more than two seconds";
}

}  // namespace
}  // namespace sonavel
