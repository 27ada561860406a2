// A take's pitch traced while it records: a listener the take's writer feeds, whose frames the thread that
// shows them collects.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/AudioTypes.h"
#include "engine/TakeListener.h"
#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

class PitchTracker;

// The writer thread feeds it (TakeListener); any other thread collects the frames made so far (Collect).
// Frames come out within the tracker's latency (91 ms) of their audio reaching the writer, and are the
// frames TracePitch makes of the take as saved, with the same music: both run the same tracker over the
// same samples (a take mended mid-way excepted, as TakeListener says). Frames are placed by firstFrame: a
// gap is heard as silence, frames fed twice count once. The writer's side costs the tracker's work and a
// short lock.
class LiveTrace : public TakeListener {
public:
    LiveTrace();
    ~LiveTrace() override;

    // Any thread, before the take starts: what the next take is sung over (the tracker then holds the music
    // apart from the voice), lined up as TracePitch takes it; null: not known. Taken by that take alone, and
    // only if someone still holds it then (a take that never started keeps no song in memory).
    void SetMusic(const std::shared_ptr<const PcmBuffer>& music, int64_t musicFirstFrame);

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
    // Any thread: the music the take fed last was traced with, and its first frame. Null when there was none,
    // or when nothing else holds it any more (the take lets go of it as it ends).
    std::shared_ptr<const PcmBuffer> Music() const;
    int64_t MusicFirstFrame() const;

private:
    class Sink;
    // Pushes the next frames of the take (in mono_) with their music. Writer thread.
    void Feed(int64_t frames);

    // Writer thread only.
    std::unique_ptr<PitchTracker> tracker_;
    bool withMusic_ = false;
    std::unique_ptr<Sink> sink_;
    int channels_ = 0;
    int rate_ = 0;
    int64_t nextFrame_ = 0;
    std::vector<float> mono_;       // a block of the take as the tracker takes it
    std::vector<float> musicMono_;  // and of its music
    // Shared, under lock_.
    mutable std::mutex lock_;
    std::weak_ptr<const PcmBuffer> nextMusic_;
    int64_t nextMusicFirst_ = 0;
    std::shared_ptr<const PcmBuffer> music_;    // the take's own, from its start to its end
    std::weak_ptr<const PcmBuffer> musicSeen_;  // which it was, once it ended
    int64_t musicFirst_ = 0;
    std::vector<PitchFrame> made_;
    int take_ = 0;
    int collectedTake_ = 0;
    bool ended_ = false;
    bool mended_ = false;
    int64_t endedFrames_ = 0;
};

}  // namespace sonavel::pitch
