// libpulse's own streams on a PulseAudio server that dies mid-take (the test kills its session's server): the studio
// notices, keeps the take so far as a whole WAV, says so once, and a process whose server died still ends.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <csignal>
#include <memory>

#include "device/PulseDevice.h"
#include "testing/ServerLoss.h"
#include "testing/SyncMeasure.h"

namespace sonavel {
namespace {

using namespace synccheck;

bool KillServer() {
    const long pid = SoundServerPid();
    return pid > 0 && kill(pid_t(pid), SIGKILL) == 0;
}

TEST(PulseNativeServerLoss, ATakeEndsWholeWhenTheServerDies) {
    LossStudio studio(std::make_unique<PulseDevice>());
    double keptMs = 0;
    ASSERT_NO_FATAL_FAILURE(CutTakeByServerLoss(studio, 1500, KillServer, keptMs));
    EXPECT_LT(keptMs, 2500) << "the take ended where the server died";
    // Recording fails while there is no server, with a message, and the studio goes on.
    EXPECT_THROW(studio.recorder.Record(), AudioError);
}

TEST(PulseNativeServerLoss, AProcessWhoseServerDiedEndsWhenItCloses) {
    ExpectProcessEndsWhenItsServerDies([] { return std::make_unique<PulseDevice>(); }, KillServer);
}

}  // namespace
}  // namespace sonavel
