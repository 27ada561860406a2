// The meter's tap on the stream: levels measured per block on the audio thread, read by the GUI.
#pragma once

#include <atomic>
#include <cstdint>

#include "signal/LevelLane.h"
#include "signal/LevelMeter.h"

namespace sonavel {

// Measures the input while something captures (or the input check runs) and the output while
// something plays, one BlockLevel per stream block, and hands them over through a lane each
// (no peak and no clip is lost when the GUI falls behind).
class LevelTap {
public:
    enum Side { kInput = 0, kOutput = 1 };

    // Audio thread, no allocation, no lock: one stream block after the output is final.
    // input may be nullptr (no capture in the stream).
    void Measure(const float* input, const float* output, int64_t frames, bool capturing, bool playing) noexcept;

    // GUI thread: everything measured on side since the last Read (frames == 0: nothing).
    BlockLevel Read(Side side) noexcept;
    // GUI thread: blocks measured so far are dropped, also those still on their way.
    void NewEpoch() noexcept;
    // Any thread: the input is measured even though nothing captures (the input check).
    void SetInputCheck(bool on) noexcept { inputCheck_.store(on, std::memory_order_release); }

private:
    LevelLane lanes_[2];
    std::atomic<bool> inputCheck_{false};
    std::atomic<uint32_t> epoch_{1};
};

}  // namespace sonavel
