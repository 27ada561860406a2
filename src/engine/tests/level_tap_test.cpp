// The tap that hands block levels from the audio thread to the GUI: what it measures when, and
// that a GUI falling behind (or a second thread) loses no frame and no clip.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "engine/LevelTap.h"
#include "signal/LevelMeter.h"
#include "signal/tests/TestSignals.h"

namespace sonavel {
namespace {

using signaltest::Sine;
using signaltest::Stereo;

TEST(LevelTap, MeasuresOnlyWhatRunsAndHandsEveryBlockOver) {
    const std::vector<float> loud = Stereo(256, [](int64_t f, int) { return Sine(0.5, f); });
    const std::vector<float> quiet = Stereo(256, [](int64_t f, int) { return Sine(0.01, f); });
    LevelTap tap;

    struct Case {
        const char* name;
        bool withInput, capturing, playing, inputCheck;
        bool inputMeasured, outputMeasured;
    };
    const Case cases[] = {
        {"idle", true, false, false, false, false, false},
        {"recording", true, true, false, false, true, false},
        {"playing", true, false, true, false, false, true},
        {"recording along the music", true, true, true, false, true, true},
        {"input check", true, false, false, true, true, false},
        {"input check on an output-only stream", false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap.SetInputCheck(c.inputCheck);
        tap.Measure(c.withInput ? loud.data() : nullptr, quiet.data(), 256, c.capturing, c.playing);
        const BlockLevel input = tap.Read(LevelTap::kInput);
        const BlockLevel output = tap.Read(LevelTap::kOutput);
        EXPECT_EQ(input.frames, c.inputMeasured ? 256 : 0);
        EXPECT_EQ(output.frames, c.outputMeasured ? 256 : 0);
        if (c.inputMeasured) {
            EXPECT_NEAR(ToDbfs(input.peak), -6.0206, 0.001);
        }
        if (c.outputMeasured) {
            EXPECT_NEAR(ToDbfs(output.peak), -40.0, 0.001);
        }
    }
    tap.SetInputCheck(false);

    // A GUI that falls far behind still sees every frame and the one clipped block.
    const std::vector<float> clipped = Stereo(256, [](int64_t f, int) { return f == 7 ? 1.0f : 0.0f; });
    constexpr int kBlocks = 1000;  // far more than the queue holds
    for (int i = 0; i < kBlocks; ++i) tap.Measure(i == 600 ? clipped.data() : quiet.data(), nullptr, 256, true, false);
    BlockLevel behind = tap.Read(LevelTap::kInput);
    // What could not be queued waits in one folded block that goes out with the next one.
    tap.Measure(quiet.data(), nullptr, 256, true, false);
    behind.Merge(tap.Read(LevelTap::kInput));
    EXPECT_EQ(behind.frames, int64_t(kBlocks + 1) * 256);
    EXPECT_TRUE(behind.clipped);
    EXPECT_EQ(behind.peak, 1.0f);

    // A new epoch drops what was measured before it, also what waited for room.
    for (int i = 0; i < kBlocks; ++i) tap.Measure(clipped.data(), nullptr, 256, true, false);
    tap.NewEpoch();
    tap.Measure(quiet.data(), nullptr, 256, true, false);
    const BlockLevel fresh = tap.Read(LevelTap::kInput);
    EXPECT_EQ(fresh.frames, 256);
    EXPECT_FALSE(fresh.clipped);
    EXPECT_NEAR(ToDbfs(fresh.peak), -40.0, 0.001);
}

TEST(LevelTap, AnAudioThreadAndAGuiThreadLoseNoFrameAndNoClip) {
    LevelTap tap;
    const std::vector<float> quiet = Stereo(256, [](int64_t f, int) { return Sine(0.01, f); });
    const std::vector<float> clipped = Stereo(256, [](int64_t f, int) { return f == 3 ? -1.0f : 0.0f; });
    constexpr int kBlocks = 20000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < kBlocks; ++i) {
            tap.Measure(i % 5000 == 4999 ? clipped.data() : quiet.data(), quiet.data(), 256, true, true);
        }
        done.store(true, std::memory_order_release);
    });
    BlockLevel input, output;
    while (!done.load(std::memory_order_acquire)) {
        input.Merge(tap.Read(LevelTap::kInput));
        output.Merge(tap.Read(LevelTap::kOutput));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    audio.join();
    // What waited for room goes out with the next block once the queue has room.
    input.Merge(tap.Read(LevelTap::kInput));
    output.Merge(tap.Read(LevelTap::kOutput));
    tap.Measure(quiet.data(), quiet.data(), 256, true, true);
    input.Merge(tap.Read(LevelTap::kInput));
    output.Merge(tap.Read(LevelTap::kOutput));
    EXPECT_EQ(input.frames, int64_t(kBlocks + 1) * 256);
    EXPECT_EQ(output.frames, int64_t(kBlocks + 1) * 256);
    EXPECT_TRUE(input.clipped);
    EXPECT_FALSE(output.clipped);
    EXPECT_EQ(input.peak, 1.0f);
}

}  // namespace
}  // namespace sonavel
