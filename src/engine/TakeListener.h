// What follows a take as it is captured (a pitch trace, a level history): fed on the recorder's
// writer thread, never on the audio thread.
#pragma once

#include <cstdint>

namespace sonavel {

// The take's format as the listener receives it.
struct TakeFormat {
    int sampleRate = 44100;
    int channels = 2;
};

// Every method is called on the writer thread, in order: TakeStarted once, TakeFrames and
// TakeMended any number of times, TakeEnded once (also when the take ends early: a lost stream,
// a failed file, the editor or the hub going away). A listener may take its time (it slows the
// writer, not the audio thread) but must not throw; it holds whatever it wants to keep, and
// hands results to other threads itself.
//
// Frames come as soon as the writer has them (a few milliseconds after the take's shift is
// decided, then within tens of milliseconds of their capture), not held back for mends: the
// take watch may place a step of the sound server seconds after it happened. When the take is
// mended there, the listener is told (TakeMended) after it was fed the frames around the step;
// the frames that follow come with firstFrame where they are in the mended take. A listener that
// ignores mends and places frames by firstFrame therefore holds the saved take, except between
// a step and its mend (a few seconds at most), where its frames sit by the step's size (a few
// to tens of milliseconds) off. Where nothing steps (every take on a device that reports its
// latencies exactly, most takes on a sound server) the frames fed are the saved take, bit for bit.
class TakeListener {
public:
    virtual ~TakeListener() = default;
    // Before any frames: the take's format.
    virtual void TakeStarted(const TakeFormat& format) = 0;
    // Interleaved 16-bit frames of the take as kept (lined up with its music), in order;
    // firstFrame is the take frame the first of them is.
    virtual void TakeFrames(const int16_t* interleaved, int64_t frames, int64_t firstFrame) = 0;
    // The take was mended at atFrame, which was fed already: from there on it goes on with what
    // was frames later (frames < 0: it repeats the -frames frames before atFrame), cross-faded
    // over the few milliseconds before atFrame.
    virtual void TakeMended(int64_t atFrame, int64_t frames) {
        static_cast<void>(atFrame);
        static_cast<void>(frames);
    }
    // The take holds totalFrames frames; nothing more will come.
    virtual void TakeEnded(int64_t totalFrames) = 0;
};

}  // namespace sonavel
