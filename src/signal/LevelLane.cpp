// The level lane: Offer runs on the audio thread (no allocation, lock, logging, FFmpeg or Qt); Read and Drop
// on the reader's thread.
#include "signal/LevelLane.h"

namespace sonavel {

void LevelLane::Offer(const BlockLevel& block, uint32_t epoch) noexcept {
    if (hasWaiting_ && waiting_.epoch != epoch) hasWaiting_ = false;
    if (hasWaiting_) {
        waiting_.Merge(block);
    } else {
        waiting_ = block;
        hasWaiting_ = true;
    }
    waiting_.epoch = epoch;
    if (queue_.Push(waiting_)) hasWaiting_ = false;
}

BlockLevel LevelLane::Read(uint32_t epoch) noexcept {
    BlockLevel total;
    total.epoch = epoch;
    BlockLevel block;
    while (queue_.Pop(block)) {
        if (block.epoch == epoch) total.Merge(block);
    }
    return total;
}

void LevelLane::Drop() noexcept {
    BlockLevel stale;
    while (queue_.Pop(stale)) {
    }
}

}  // namespace sonavel
