// The recorder's writer thread: takes captured frames off the ring and assembles the take
// (shift, resampling, mends), which it hands to the growing WAV file and the take's listeners.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTypes.h"
#include "engine/AudioEngine.h"
#include "engine/GrowingWav.h"
#include "engine/TakeListener.h"
#include "engine/TakeWatch.h"

namespace sonavel {

// Created, finished and read on the GUI thread; its own thread does the work in between. The
// constructor creates the file (blocking on the disk for a moment) and starts the thread.
class RecordingWriter {
public:
    static constexpr int kHeaderRefreshMs = 250;

    // wavPath may be empty (no file). shift: the engine's (gen, frames to drop at the start);
    // the writer takes nothing off the ring until it is decided. played (may be null): what
    // the stream played during the take, mono, frame for frame with the ring; the music in it
    // is then listened for in the capture (TakeWatch), and the take mended where it stepped.
    // listeners are fed the take on the writer thread (see TakeListener), TakeEnded included
    // whichever way the take ends. Throws AudioError when the file cannot be created (no
    // listener was told anything then).
    RecordingWriter(std::shared_ptr<SampleRing> ring, const std::atomic<uint64_t>* shift, uint32_t gen, int deviceRate,
                    int sampleRate, int channels, const std::string& wavPath,
                    std::shared_ptr<SampleRing> played = nullptr,
                    std::vector<std::shared_ptr<TakeListener>> listeners = {});
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Blocks until deviceFrames captured frames have been taken off the ring (they are all
    // there already, and the shift is decided: a few milliseconds), completes the file and ends
    // the thread.
    void Finish(int64_t deviceFrames);
    // After Finish: the take at the content's rate and channels.
    PcmBuffer TakeResult() { return std::move(take_); }
    // After Finish: whether the take's music kept coming back where its start said, and the
    // steps that were mended.
    const TakeWatch::Report& Watch() const { return watch_.Result(); }

private:
    void Run();
    void Consume(const float* stereo, int64_t frames);
    void AppendFrame(float left, float right);
    // Writer thread: drops (or repeats) what the steps the watch placed put in (or took out), so
    // the rest of the take is back in line with its music; until the take ended, only steps the
    // take already reaches past. Tells the file and the listeners what changed.
    void Mend(bool takeEnded);
    // Writer thread: the listeners get the frames they have not had yet.
    void Feed();

    std::shared_ptr<SampleRing> ring_;
    std::shared_ptr<SampleRing> played_;
    std::vector<std::shared_ptr<TakeListener>> listeners_;
    TakeWatch watch_;
    PcmBuffer take_;
    std::unique_ptr<GrowingWav> file_;
    size_t mended_ = 0;  // steps the watch placed that the take has been mended for
    int64_t fed_ = 0;    // take frames the listeners have had (where the next ones go)
    const std::atomic<uint64_t>* shift_;
    uint32_t gen_;
    int64_t shiftFrames_ = -1;
    int64_t consumed_ = 0;  // device frames taken off the ring
    int64_t kept_ = 0;      // of those, after the shift
    // Streaming linear resampler state (device rate -> content rate).
    double ratio_ = 1;
    double nextInput_ = 0;
    float prevLeft_ = 0, prevRight_ = 0;
    std::atomic<int64_t> target_{-1};  // -1: keep going
    std::atomic<bool> abort_{false};
    std::thread thread_;
};

}  // namespace sonavel
