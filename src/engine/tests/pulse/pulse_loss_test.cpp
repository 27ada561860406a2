// PortAudio through ALSA's pulse plugin, on a PulseAudio server that dies mid-take (the test kills its session's
// server): the studio notices, keeps the take so far as a whole WAV, and a process whose server died still ends (a
// stop that hangs in the plugin is left behind).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <csignal>
#include <memory>

#include "device/PortAudioDevice.h"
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

}  // namespace
}  // namespace sonavel
