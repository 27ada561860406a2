// A take's pitch traced while it records: a listener the take's writer feeds, whose frames the thread that
// shows them collects.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/TakeListener.h"
#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

class PitchTracker;

// The writer thread feeds it (TakeListener); any other thread collects the frames made so far (Collect).
// Frames come out within the tracker's latency (91 ms) of their audio reaching the writer, and are the
// frames TracePitch makes of the take as saved: both run the same tracker over the same samples (a take
// mended mid-way excepted, as TakeListener says). Frames are placed by firstFrame: a gap is heard as
// silence, frames fed twice count once. The writer's side costs the tracker's work and a short lock.
class LiveTrace : public TakeListener {
public:
    LiveTrace();
    ~LiveTrace() override;

    // TakeListener, on the writer thread.
    void TakeStarted(const TakeFormat& format) override;
    void TakeFrames(const int16_t* interleaved, int64_t frames, int64_t firstFrame) override;
    void TakeMended(int64_t atFrame, int64_t frames) override;
    void TakeEnded(int64_t totalFrames) override;

    // Any thread: fresh := the frames made since the last call. Returns true when a take started since then
    // (fresh then holds the new take's first frames: what was collected before belongs to an older take).
    bool Collect(std::vector<PitchFrame>& fresh);
    // Any thread: the take fed last has ended and every one of its frames was made.
    bool Ended() const;
    // Any thread: the length of the take fed last, once it ended.
    int64_t EndedFrames() const;
    // Any thread: the take fed last was mended while it ran (its trace is not quite the saved take's there).
    bool Mended() const;
    // Any thread: how many takes were started on it (a take's frames belong to take Takes()).
    int Takes() const;

private:
    class Sink;
    // Writer thread only.
    std::unique_ptr<PitchTracker> tracker_;
    std::unique_ptr<Sink> sink_;
    int channels_ = 0;
    int64_t nextFrame_ = 0;
    std::vector<int16_t> silence_;
    // Shared, under lock_.
    mutable std::mutex lock_;
    std::vector<PitchFrame> made_;
    int take_ = 0;
    int collectedTake_ = 0;
    bool ended_ = false;
    bool mended_ = false;
    int64_t endedFrames_ = 0;
};

}  // namespace sonavel::pitch
