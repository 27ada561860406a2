// A punch-in put together: the new voice replaces a part of the old take, with equal-power crossfades at both
// joins, and everything outside the crossfades stays the old take sample for sample.
#pragma once

#include <cstdint>

#include "audio/AudioTypes.h"

namespace sonavel {

// How long each crossfade runs.
inline constexpr int32_t kPunchFadeMs = 15;

struct PunchJoins {
    int64_t inFrames = 0;   // where the new voice takes over (the centre of the first crossfade)
    int64_t outFrames = 0;  // where the old take comes back (the centre of the second); -1: it does not
    int64_t fadeFrames = 0;
};

// old: the take sung over. fresh: the new voice, whose first frame stands at freshStartFrames of the old take
// (where the pre-roll began). punchInFrames: where the new voice takes over. The old take comes back half a
// crossfade before the new voice ends (the crossfade has new voice all through), unless the new voice runs
// to the old take's end or beyond, which then makes the end. Both buffers have one format; fresh must start at
// or before punchInFrames. The crossfades run an even number of frames (fadeFrames rounded down). Pure: any thread.
PcmBuffer SplicePunchIn(const PcmBuffer& old, const PcmBuffer& fresh, int64_t freshStartFrames, int64_t punchInFrames,
                        int64_t fadeFrames, PunchJoins* joins = nullptr);

}  // namespace sonavel
