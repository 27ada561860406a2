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

#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "codec/Codec.h"
#include "device/PortAudioDevice.h"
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
    const auto start = Clock::now();
    int status = -1;
    while (MsSince(start) < 20000) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double endedMs = MsSince(start);
    if (!(WIFEXITED(status) || WIFSIGNALED(status))) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process did not end";
    }
    std::printf("the process ended %.0f ms after it started its take\n", endedMs);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sonavel
