// The audio the codecs take: frame count, sample rate and channel limits.
#pragma once

#include <cstdint>
#include <string>

namespace sonavel::codec {

// The largest frame count a content may hold: positions are 32-bit signed sample counts.
inline constexpr int64_t kMaxFrames = INT32_MAX;

// The audio the studio takes: what real recordings and songs use, on every reading path alike.
// Anything outside is refused before a byte of it is decoded (a header claiming 1 Hz would
// otherwise turn a few kilobytes into hours of audio).
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 32;

// a * b / c rounded down, for a, b >= 0 and c > 0, without overflow on the way; a result past int64
// saturates. For lengths and times computed from a file's own fields, which may be anything.
int64_t ScaledDown(int64_t a, int64_t b, int64_t c);

// Empty when rate and channels are within the limits above, else why not, e.g.
// "its sample rate of 1 Hz is not supported (1000 to 768000 Hz)".
std::string FormatProblem(int64_t sampleRate, int64_t channels);

}  // namespace sonavel::codec
