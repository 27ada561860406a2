// Why a sample rate or channel count is refused.
#include "codec/Limits.h"

namespace sonavel {
namespace codec {

// Scales lengths through a 128-bit product and words the refusal of a sample rate or channel count
// outside the limits.
int64_t ScaledDown(int64_t a, int64_t b, int64_t c) {
    // Two non-negative int64 values multiply to less than 2^126, so the product always fits; a
    // negative one would convert to a huge number.
    const unsigned __int128 wide =
        static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b) / static_cast<unsigned __int128>(c);
    return wide > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(wide);
}

std::string FormatProblem(int64_t sampleRate, int64_t channels) {
    // The rate is tested first, so when both values are out of range only the rate is reported.
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
        return "its sample rate of " + std::to_string(sampleRate) + " Hz is not supported (" +
               std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)";
    }
    if (channels < 1 || channels > kMaxChannels) {
        return "its " + std::to_string(channels) + " channels are not supported (1 to " + std::to_string(kMaxChannels) +
               ")";
    }
    return {};
}

}  // namespace codec

}  // namespace sonavel
