// The meter's tap: Measure runs on the audio thread (no allocation, lock, logging, FFmpeg or
// Qt); Read and NewEpoch on the GUI thread.
#include "engine/LevelTap.h"

namespace sonavel {

void LevelTap::Measure(const float* input, const float* output, int64_t frames, bool capturing, bool playing) noexcept {
    if (frames <= 0) return;
    if (input != nullptr && (capturing || inputCheck_.load(std::memory_order_acquire))) {
        Offer(lanes_[kInput], BlockLevel::Measure(input, frames));
    }
    if (output != nullptr && playing) Offer(lanes_[kOutput], BlockLevel::Measure(output, frames));
}

void LevelTap::Offer(Lane& lane, const BlockLevel& block) noexcept {
    const uint32_t epoch = epoch_.load(std::memory_order_acquire);
    if (lane.hasWaiting && lane.waiting.epoch != epoch) lane.hasWaiting = false;
    if (lane.hasWaiting) {
        lane.waiting.Merge(block);
    } else {
        lane.waiting = block;
        lane.hasWaiting = true;
    }
    lane.waiting.epoch = epoch;
    if (lane.queue.Push(lane.waiting)) lane.hasWaiting = false;
}

BlockLevel LevelTap::Read(Side side) noexcept {
    const uint32_t epoch = epoch_.load(std::memory_order_relaxed);
    BlockLevel total;
    total.epoch = epoch;
    BlockLevel block;
    while (lanes_[side].queue.Pop(block)) {
        if (block.epoch == epoch) total.Merge(block);
    }
    return total;
}

void LevelTap::NewEpoch() noexcept {
    uint32_t next = epoch_.load(std::memory_order_relaxed) + 1;
    if (next == 0) next = 1;
    epoch_.store(next, std::memory_order_release);
    BlockLevel stale;
    for (Lane& lane : lanes_) {
        while (lane.queue.Pop(stale)) {
        }
    }
}

}  // namespace sonavel
