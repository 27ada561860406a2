// Changing the key of a clip while keeping its tempo, length and start (Rubber Band, R3 engine).
#pragma once

#include "audio/AudioTypes.h"
#include "dsp/RenderControl.h"

namespace sonavel::dsp {

// What the studio offers, and what the library and the command line accept.
constexpr int kStudioKeyLimit = 6;
constexpr int kKeyLimit = 12;

// Throws AudioError naming the allowed range when semitones lies outside -kKeyLimit..kKeyLimit.
void CheckKeyShift(int semitones);

// The clip shifted by semitones (-12..12), rendered offline with a study pass, at its own rate
// and channel count. The result has exactly the clip's frame count and its first sound lines
// up with the original's. A render that would pass full scale is scaled down as a whole
// rather than clipped. Throws AudioError for a shift out of range; RenderCancelled when
// control's flag is raised. Any thread; blocks for the whole render.
PcmBuffer ShiftKey(const PcmBuffer& clip, int semitones, const RenderControl& control = {});

}  // namespace sonavel::dsp
