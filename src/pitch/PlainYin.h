// A plain YIN tracker (aubio's, one frame at a time, no smoothing, no knowledge of the music): the
// reference the tracker is measured against.
#pragma once

#include <cstdint>

#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

// Frames every 10 ms centred like the tracker's: voiced where YIN's first dip under 0.15 lies in
// the tracked range and the frame is louder than -60 dBFS. Any thread; blocks.
PitchTrace TracePlainYin(const float* mono, int64_t frames, int sampleRate);

}  // namespace sonavel::pitch
