// The seam where a real-time effect joins the audio callback: it hears the microphone and adds to what plays.
#pragma once

#include <cstdint>

namespace sonavel {

// Made and set up on the GUI thread (every buffer allocated there); Process runs on the audio
// thread inside the engine's callback, after the voices are summed and the takes are fed with
// the dry input, and must not allocate, lock, log or call FFmpeg or Qt. Its parameters cross
// threads through atomics of its own.
class RealtimeEffect {
public:
    virtual ~RealtimeEffect() = default;
    // input: interleaved stereo capture of this callback; output: interleaved stereo of what
    // plays, to add to. frames: any count (the stream's buffer size).
    virtual void Process(const float* input, float* output, int64_t frames) noexcept = 0;
};

}  // namespace sonavel
