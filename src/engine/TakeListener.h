// What follows a take as it is captured (a pitch trace, a level history, the take watch):
// fed on the recorder's writer thread, never on the audio thread.
#pragma once

#include <cstdint>

namespace sonavel {

// The take's format as the listener receives it.
struct TakeFormat {
    int sampleRate = 44100;
    int channels = 2;
};

// Every method is called on the writer thread, in order: TakeStarted once, TakeFrames any
// number of times, TakeEnded once (also when the take ends early: a lost stream, a failed
// file). A listener may take its time (it slows the writer, not the audio thread) but must not
// throw; it holds whatever it wants to keep, and hands results to other threads itself.
class TakeListener {
public:
    virtual ~TakeListener() = default;
    // Before any frames: the take's format.
    virtual void TakeStarted(const TakeFormat& format) = 0;
    // Interleaved 16-bit frames of the take as kept (lined up with its music), in order;
    // firstFrame is the take frame the first of them is.
    virtual void TakeFrames(const int16_t* interleaved, int64_t frames, int64_t firstFrame) = 0;
    // The take holds totalFrames frames; nothing more will come.
    virtual void TakeEnded(int64_t totalFrames) = 0;
};

}  // namespace sonavel
