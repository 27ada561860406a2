// A PipeWire that dies mid-take (the test kills and restarts the daemon of its session): the studio notices, keeps the
// take so far as a whole WAV, records again on the restarted server, and a process whose server died still ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/PipeWireDevice.h"
#include "testing/ServerLoss.h"
#include "testing/SyncMeasure.h"

namespace sonavel {
namespace {

using namespace synccheck;

// Runs a function of the test's session script (pipewire_kill, pipewire_restart).
bool Session(const char* function) {
    const char* script = std::getenv("SONAVEL_PIPEWIRE_SESSION_SCRIPT");
    if (script == nullptr) return false;
    const std::string command = std::string("bash -c 'source \"") + script + "\" && " + function + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(PipeWireServerLoss, ATakeEndsWholeWhenTheServerDiesAndTheNextTakeRunsOnTheRestartedServer) {
    LossStudio studio(std::make_unique<PipeWireDevice>());
    double keptMs = 0;
    ASSERT_NO_FATAL_FAILURE(CutTakeByServerLoss(
        studio, 1500, [] { return Session("pipewire_kill"); }, keptMs));
    EXPECT_LT(keptMs, 3000) << "the take ended where the server died";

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

TEST(PipeWireServerLoss, AProcessWhoseServerDiedEndsWhenItCloses) {
    ExpectProcessEndsWhenItsServerDies([] { return std::make_unique<PipeWireDevice>(); },
                                       [] { return Session("pipewire_kill"); });
    ASSERT_TRUE(Session("pipewire_restart"));
}

}  // namespace
}  // namespace sonavel
