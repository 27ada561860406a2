// The two rules every knob of the window follows: its scale, and where a drag puts it.
#pragma once

#include <cstdint>

namespace sonavel {

// span div travel, truncating; 0 when the travel is not positive (a skin without room for the
// knob), so that no caller ever divides by it.
inline int32_t PixelScale(int32_t span, int32_t travel) { return travel > 0 ? span / travel : 0; }

// The knob's new left edge during a drag: the grabbed point (downX, in the knob's coordinates)
// stays under the pointer (x), held first at the lower and then at the upper limit.
inline int DraggedLeft(int left, int x, int downX, int lower, int upper) {
    const int candidate = left + x - downX;
    if (candidate < lower) return lower;
    if (candidate > upper) return upper;
    return candidate;
}

}  // namespace sonavel
