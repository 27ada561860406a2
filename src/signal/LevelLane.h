// One meter's block levels handed from the audio thread to a reader, lock-free, without losing a peak or a clip.
#pragma once

#include <cstdint>

#include "signal/LevelMeter.h"
#include "signal/SpscQueue.h"

namespace sonavel {

// One block level per stream block through a lock-free queue. When the reader falls behind, the
// producer folds further blocks into one that waits for room, so no peak and no clip is ever lost.
// Each block carries the epoch (metering run) it was measured in; the reader keeps only those of
// its own epoch, so a new run starts with nothing of the old.
class LevelLane {
public:
    // Producer (the audio thread), no allocation, no lock: one block measured in epoch.
    void Offer(const BlockLevel& block, uint32_t epoch) noexcept;
    // Consumer: every block of epoch handed over since the last Read, merged (frames == 0: nothing).
    BlockLevel Read(uint32_t epoch) noexcept;
    // Consumer: drops every block handed over so far.
    void Drop() noexcept;

private:
    SpscQueue<BlockLevel, 256> queue_;
    BlockLevel waiting_;  // producer only
    bool hasWaiting_ = false;
};

}  // namespace sonavel
