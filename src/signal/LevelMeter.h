// Level meter arithmetic: peak and RMS of sound blocks in dBFS, peak hold and clip light.
#pragma once

#include <cstdint>

namespace sonavel {

// What one or more blocks of interleaved stereo held, in linear full scale (1.0 = 0 dBFS).
// Trivially copyable: it crosses from the audio thread to the GUI through a lock-free queue.
struct BlockLevel {
    float peak = 0;                 // largest |sample| of either channel
    double sumSquares[2] = {0, 0};  // per channel
    int64_t frames = 0;
    bool clipped = false;  // some sample reached full scale
    uint32_t epoch = 0;    // which metering run measured it (see LevelLane)

    // Any thread, no allocation: measures frames of interleaved stereo.
    static BlockLevel Measure(const float* interleavedStereo, int64_t frames) noexcept;
    // Adds the blocks of other, measured after this one.
    void Merge(const BlockLevel& other) noexcept;
    // RMS of the louder channel: a microphone on one channel of a stereo input reads at its
    // own level, not 3 dB below it.
    double Rms() const noexcept;
};

// A sample at or beyond this magnitude counts as clipped: the largest positive 16-bit value
// (a card that clips delivers it; a float stream may deliver 1.0 or more).
inline constexpr float kClipLevel = 32767.0f / 32768.0f;

// 20 log10(linear), never below kSilenceDb.
double ToDbfs(double linear) noexcept;
inline constexpr double kSilenceDb = -100.0;

// What the banner draws: levels in dBFS and whether the clip light is lit.
struct LevelView {
    double peakDb = kSilenceDb;
    double rmsDb = kSilenceDb;
    double holdDb = kSilenceDb;
    bool clipLit = false;
};

// The meter of one signal as the window sees it. Time comes from the caller (milliseconds
// on any steady clock), so tests drive it with a simulated clock. GUI thread only.
class LevelMeter {
public:
    static constexpr int64_t kHoldMs = 1500;
    static constexpr int64_t kClipLightMs = 2000;

    // The blocks measured since the last call (frames == 0: nothing new, the bars stay).
    void Feed(const BlockLevel& level, int64_t nowMs);
    LevelView View(int64_t nowMs) const;
    void Reset() { *this = LevelMeter(); }

    // Where a level sits on a bar that spans rangeDb below full scale: 0 (empty) to 1 (full).
    static double BarFraction(double db, double rangeDb = 60.0) noexcept;

private:
    double peakDb_ = kSilenceDb;
    double rmsDb_ = kSilenceDb;
    double holdDb_ = kSilenceDb;
    int64_t holdSinceMs_ = 0;
    bool clipSeen_ = false;
    int64_t clipAtMs_ = 0;
};

}  // namespace sonavel
