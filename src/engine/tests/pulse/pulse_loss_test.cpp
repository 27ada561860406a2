// PortAudio through ALSA's pulse plugin, on a PulseAudio server that dies mid-take (the test kills its session's
// server): the studio notices, keeps the take so far as a whole WAV, and a process whose server died still ends (a
// stop that hangs in the plugin is left behind).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "device/PortAudioDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "testing/ServerLoss.h"
#include "testing/SyncMeasure.h"

namespace sonavel {
namespace {

using namespace synccheck;

bool KillServer() {
    const long pid = SoundServerPid();
    return pid > 0 && kill(pid_t(pid), SIGKILL) == 0;
}

TEST(PulseServerLoss, ATakeEndsWholeWhenTheServerDies) {
    LossStudio studio(std::make_unique<PortAudioDevice>());
    double keptMs = 0;
    // The take starts about half a second after the click on this path.
    ASSERT_NO_FATAL_FAILURE(CutTakeByServerLoss(studio, 2500, KillServer, keptMs));
    EXPECT_LT(keptMs, 2500) << "the take ended where the server died";

    // Recording fails while there is no server, with a message, and the studio goes on.
    EXPECT_THROW(studio.recorder.Record(), AudioError);
}

TEST(PulseServerLoss, AProcessWhoseServerDiedEndsWhenItCloses) {
    ExpectProcessEndsWhenItsServerDies([] { return std::make_unique<PortAudioDevice>(); }, KillServer);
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
