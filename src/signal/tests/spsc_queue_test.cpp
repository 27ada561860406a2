// The lock-free queues: batches appear at once, capacity is respected, two threads lose nothing.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "signal/SpscQueue.h"

namespace sonavel {
namespace {

// Checks two queues that join one producer to one consumer: staged items stay hidden until
// Publish, a full queue refuses another push, and nothing is lost or reordered between two
// threads. The first test works on a single thread; the second drains the queue, then the ring,
// while a producer thread fills them in that same order.
TEST(SpscQueue, StagedItemsAppearTogetherAtPublish) {
    SpscQueue<int, 8> queue;
    int item = 0;
    EXPECT_TRUE(queue.Stage(1));
    EXPECT_TRUE(queue.Stage(2));
    EXPECT_EQ(queue.StagedCount(), 2u);
    EXPECT_FALSE(queue.Pop(item)) << "nothing is visible before Publish";
    queue.Publish();
    ASSERT_TRUE(queue.Pop(item));
    EXPECT_EQ(item, 1);
    ASSERT_TRUE(queue.Pop(item));
    EXPECT_EQ(item, 2);
    EXPECT_FALSE(queue.Pop(item));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(queue.Push(i));
    EXPECT_FALSE(queue.Push(99)) << "full";
}

TEST(SpscQueue, TwoThreadsPassEveryItemInOrder) {
    SpscQueue<int64_t, 64> queue;
    SpscRing<float> ring(1000);
    constexpr int64_t kItems = 200000;
    std::thread producer([&] {
        // The index advances only on success, so a value refused by a full queue is offered again.
        for (int64_t i = 0; i < kItems;) {
            if (queue.Push(i)) ++i;
        }
        for (int64_t i = 0; i < kItems;) {
            const float value = float(i % 1000);
            i += int64_t(ring.Write(&value, 1));
        }
    });
    int64_t expected = 0, item = 0;
    while (expected < kItems) {
        if (queue.Pop(item)) {
            ASSERT_EQ(item, expected++);
        }
    }
    std::vector<float> chunk(37);
    for (int64_t got = 0; got < kItems;) {
        const size_t n = ring.Read(chunk.data(), chunk.size());
        // Values wrap at 1000: with got = 990 and i = 15 the expected sample is 5.
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(chunk[i], float((got + int64_t(i)) % 1000));
        got += int64_t(n);
    }
    producer.join();
    EXPECT_EQ(ring.Available(), 0u);
}

}  // namespace
}  // namespace sonavel
