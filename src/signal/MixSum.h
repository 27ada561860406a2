// The sum every mix is made of: sources laid onto silence one after another at their levels, as
// 16-bit samples (what is heard and saved) or before rounding (what the limiter and the loudness see).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavel {

// present * targetLevel% + source * sourceLevel%, rounded to the nearest value (ties to even)
// and saturated. Whole percentages (what the mix uses) are mixed in exact integer arithmetic,
// which also leaves the present audio bit for bit as it is at a target level of 100.
class LevelMix {
public:
    LevelMix(double targetLevel, double sourceLevel);
    // out[i] := the mix of out[i] (present) and in[i] (source), for count samples.
    void Apply(int16_t* out, const int16_t* in, size_t count) const;

private:
    double target_;
    double gain_;
    bool exact_ = false;
    int32_t targetPercent_ = 0;
    int32_t sourcePercent_ = 0;
};

// One source of a mix over a stretch of it: interleaved frames in the mix's format from the
// stretch's first frame on, how many of them there are (fewer than the stretch: the source ends
// inside it; 0 or null samples: it takes no part there), and its level in whole percent.
struct MixPart {
    const int16_t* samples = nullptr;
    int64_t frames = 0;
    int32_t level = 0;
};

// count frames of the mix of parts (in their order) onto silence, in 16-bit samples: each part
// goes in as LevelMix(100, level) lays it onto what the parts before it left.
void SumRounded(const MixPart* parts, size_t partCount, int64_t count, int channels, int16_t* out);

// The same frames before any rounding or saturation, in full-scale units (1.0 = the top of 16-bit
// PCM): sample * level / 100 summed over the parts in single precision.
void SumUnrounded(const MixPart* parts, size_t partCount, int64_t count, int channels, float* out);

}  // namespace sonavel
