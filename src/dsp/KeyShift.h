// Changing the key of a clip while keeping its tempo, length and start (Rubber Band, R3 engine).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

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

// The same shift for a clip that is not held: read in blocks, its render handed on as it comes.

// A clip's rate, channel count and length, without its samples.
struct ClipShape {
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
};
// Channels [first, first + count): the stretcher renders each group apart, on a thread of its own.
struct KeyGroup {
    int first = 0;
    int count = 1;
};
std::vector<KeyGroup> KeyGroups(int channels);

// One reading of a clip from its first frame: each call gives the next n frames, interleaved, valid
// until the next call.
using ClipReading = std::function<const int16_t*(int64_t n)>;
// A new reading from the first frame. Each group reads the clip twice (to study it, then to render
// it), on its own thread.
using OpenClipReading = std::function<ClipReading()>;
// The next n shifted frames of one group, one array per channel of the group.
using PutShifted = std::function<void(const float* const* planar, int64_t n)>;

// Shifts the clip as ShiftKey does (semitones not 0, the clip not empty), each group's frames going
// in order to the sink made for it (exactly shape.frames of them), unscaled: KeyShiftScale of the
// peak of every group's frames turns them into ShiftKey's samples with KeyShiftSample. Throws what
// ShiftKey throws and what the readings and sinks throw. Any thread; blocks for the whole render.
void ShiftKeyGroups(const ClipShape& shape, int semitones, const OpenClipReading& open,
                    const std::function<PutShifted(const KeyGroup&)>& sinks, const RenderControl& control = {});

// The factor from a render's float frames to 16-bit ones: a render that would pass full scale is
// scaled down as a whole.
float KeyShiftScale(float peak);
inline int16_t KeyShiftSample(float value, float scale) {
    const float v = std::nearbyint(value * scale);
    return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace sonavel::dsp
