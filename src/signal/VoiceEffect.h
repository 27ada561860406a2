// A voice effect the monitor runs live and the mix runs offline: a mono voice in, stereo out, the same code both ways.
#pragma once

#include <cstdint>

#include "audio/AudioTypes.h"

namespace sonavel {

// Made (every buffer allocated) off the audio thread. Process then allocates, locks and logs
// nothing, so the audio callback may run it; it keeps its state from one call to the next, so a
// voice cut into blocks of any size sounds as the whole voice would.
class VoiceEffect {
public:
    virtual ~VoiceEffect() = default;
    // mono: frames of the voice; stereoOut: 2 * frames interleaved, written over. Any frames.
    virtual void Process(const float* mono, float* stereoOut, int64_t frames) noexcept = 0;
    // How late the effect's output comes after its input, as its parts report it.
    virtual int64_t LatencyFrames() const noexcept = 0;
};

// Offline: the voice (its channels summed) through effect, back into pcm as stereo at pcm's rate
// and of the same length. With compensateLatency the effect's latency is taken off the front
// (silence fed after the end brings the tail out), so the voice stays in time with the music.
void ApplyVoiceEffect(PcmBuffer& pcm, VoiceEffect& effect, bool compensateLatency);

}  // namespace sonavel
