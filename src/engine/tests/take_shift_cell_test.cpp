// The take's shift cell: decided once per take, never read as another take's, and the same value
// for whichever thread decides first.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "engine/TakeShiftCell.h"

namespace sonavel {
namespace {

// Open names the take that counts from then on, and Decide and Read carry a take number that is
// checked against it.
TEST(TakeShiftCell, IsDecidedOncePerTakeAndReadOnlyForItsOwnTake) {
    TakeShiftCell cell;
    EXPECT_EQ(cell.Read(0), std::nullopt) << "nothing before the first take";
    cell.Open(7);
    struct Step {
        const char* name = nullptr;
        uint32_t gen = 0;
        int64_t decide = 0;
        int64_t inForce = 0;  // what Decide returns
        std::optional<int64_t> take7;
    };
    // The rows share one cell, so their order matters: the 1200 stored by the second row is what
    // the third gets back in place of its own 300.
    const Step steps[] = {
        {"an earlier take decides late: nothing changes", 6, 900, 0, std::nullopt},
        {"the first decision wins", 7, 1200, 1200, 1200},
        {"a second one is told the first", 7, 300, 1200, 1200},
        {"a stale take still changes nothing", 6, 50, 0, 1200},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(cell.Decide(s.gen, s.decide), s.inForce);
        EXPECT_EQ(cell.Read(7), s.take7);
        EXPECT_EQ(cell.Read(6), std::nullopt);
    }
    cell.Open(8);
    EXPECT_EQ(cell.Read(7), std::nullopt) << "a new take forgets the last one's value";
    EXPECT_EQ(cell.Decide(8, -40), 0) << "a negative shift counts as none";
    cell.Open(9);
    cell.Publish(9, -1);
    EXPECT_EQ(cell.Read(9), -1) << "published as it is: the clock said nothing";
    // Unlike Decide, a second Publish replaces the first, so -1 gives way here. The low 32 bits of
    // 2^40 are all zero, so plain truncation would read as 0 and fail.
    cell.Publish(9, int64_t{1} << 40);
    EXPECT_GT(cell.Read(9).value_or(0), 0) << "clamped, never wrapped";
}

TEST(TakeShiftCell, TwoThreadsDecidingAtOnceAgree) {
    TakeShiftCell cell;
    // A fresh number each round reopens the decision; either 100 or 200 may win.
    for (uint32_t gen = 1; gen <= 2000; ++gen) {
        cell.Open(gen);
        std::atomic<bool> go{false};
        int64_t fromAudio = -1;
        std::thread audio([&] {
            // Spinning lets both Decide calls start close together, despite the time a thread
            // takes to start.
            while (!go.load(std::memory_order_acquire)) {
            }
            fromAudio = cell.Decide(gen, 100);
        });
        go.store(true, std::memory_order_release);
        const int64_t fromGui = cell.Decide(gen, 200);
        // The join must come before fromAudio is read, as it is not atomic.
        audio.join();
        ASSERT_EQ(fromAudio, fromGui) << gen;
        ASSERT_EQ(cell.Read(gen), fromGui);
    }
}

}  // namespace
}  // namespace sonavel
