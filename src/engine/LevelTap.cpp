// The meter's tap: Measure runs on the audio thread (no allocation, lock, logging, FFmpeg or
// Qt); Read and NewEpoch on the GUI thread.
#include "engine/LevelTap.h"

namespace sonavel {

void LevelTap::Measure(const float* input, const float* output, int64_t frames, bool capturing, bool playing) noexcept {
    if (frames <= 0) return;
    if (input != nullptr && (capturing || inputCheck_.load(std::memory_order_acquire))) {
        lanes_[kInput].Offer(BlockLevel::Measure(input, frames), epoch_.load(std::memory_order_acquire));
    }
    if (output != nullptr && playing) {
        lanes_[kOutput].Offer(BlockLevel::Measure(output, frames), epoch_.load(std::memory_order_acquire));
    }
}

BlockLevel LevelTap::Read(Side side) noexcept { return lanes_[side].Read(epoch_.load(std::memory_order_relaxed)); }

void LevelTap::NewEpoch() noexcept {
    uint32_t next = epoch_.load(std::memory_order_relaxed) + 1;
    if (next == 0) next = 1;
    epoch_.store(next, std::memory_order_release);
    for (LevelLane& lane : lanes_) lane.Drop();
}

}  // namespace sonavel
