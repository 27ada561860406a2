// A PipeWire that dies mid-take (the test kills and restarts the daemon of its session): the studio notices, keeps the
// take so far as a whole WAV, records again on the restarted server, and a process whose server died still ends.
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
#include "device/PipeWireDevice.h"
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

// Runs a function of the test's session script (pipewire_kill, pipewire_restart).
bool Session(const char* function) {
    const char* script = std::getenv("SONAVEL_PIPEWIRE_SESSION_SCRIPT");
    if (script == nullptr) return false;
    const std::string command = std::string("bash -c 'source \"") + script + "\" && " + function + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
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
    AudioHub hub{std::make_unique<PipeWireDevice>()};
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

TEST(PipeWireServerLoss, ATakeEndsWholeWhenTheServerDiesAndTheNextTakeRunsOnTheRestartedServer) {
    Studio studio;
    studio.Record();
    RunFor(studio.hub, 1500);
    ASSERT_TRUE(studio.recorder.IsRecording());
    ASSERT_TRUE(Session("pipewire_kill"));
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
    EXPECT_LT(keptMs, 3000) << "the take ended where the server died";
    ExpectWholeWav(studio.recorder.TempFileName);
    const PcmBuffer onDisk = DecodeFile(studio.recorder.TempFileName);
    EXPECT_EQ(onDisk.frames(), studio.recorder.Content().frames()) << "the file holds the take";

    // Recording fails while there is no server, and works once it is back.
    EXPECT_THROW(studio.recorder.Record(), AudioError);
    ASSERT_TRUE(Session("pipewire_restart"));
    studio.Record();
    RunFor(studio.hub, 1500);
    studio.recorder.Stop();
    studio.player.Stop();
    RunFor(studio.hub, 300, [&] { return studio.recordEnded; });
    const double secondMs = studio.recorder.Position.SamplesToMs(studio.recorder.Position.Length());
    std::printf("the take on the restarted server kept %.0f ms\n", secondMs);
    EXPECT_GT(secondMs, 1000);
    const std::vector<synccheck::Mark> marks =
        synccheck::FindMarks(studio.recorder.Content(), synccheck::MarkedClip(8.0, 1.0, 8000), 1.0, 60);
    ASSERT_FALSE(marks.empty());
    for (const synccheck::Mark& mark : marks) {
        std::printf("the clip's mark at %.0f ms is in the new take at %+.2f ms (correlation %.3f)\n", mark.atMs,
                    mark.offsetMs, mark.score);
    }
    EXPECT_GT(marks[0].score, synccheck::kMarkFound) << "the new take hears the music";
    EXPECT_LE(std::fabs(marks[0].offsetMs), 1.0) << "and holds it in line";
}

// The studio's process with a take running when the server dies: it ends (editors, hub and all) on its own.
TEST(PipeWireServerLoss, AProcessWhoseServerDiedEndsWhenItCloses) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        {
            Studio studio;
            studio.Record();
            RunFor(studio.hub, 1000);
            if (!studio.recorder.IsRecording()) status = 2;
            if (!Session("pipewire_kill")) status = 3;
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
    ASSERT_TRUE(Session("pipewire_restart"));
}

}  // namespace
}  // namespace sonavel
