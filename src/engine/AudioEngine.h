// The mixing engine run by the audio callback: voices of the editors, capture, command queues.
//
// Audio thread rules for everything reached from Process: no allocation, no lock, no logging,
// no FFmpeg or Qt call. The GUI thread talks to the audio thread only through the command
// queue (GUI -> audio), the notice queue (audio -> GUI) and the atomics of each slot.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/AudioDevice.h"
#include "engine/DelayTracker.h"
#include "engine/LevelTap.h"
#include "engine/RealtimeEffect.h"
#include "engine/TakeShiftCell.h"
#include "signal/SpscQueue.h"

namespace sonavel {

class RoundTripProbe;
using SampleRing = SpscRing<float>;

struct EngineCommand {
    enum Kind : uint8_t { kStartPlay, kPause, kResume, kStopPlay, kStartRecord, kStopRecord, kHold };
    Kind kind = kStartPlay;
    int slot = 0;
    uint32_t gen = 0;
    // kStartPlay: the content snapshot (kept alive by the GUI side until released).
    const int16_t* data = nullptr;
    int64_t contentFrames = 0;
    int channels = 2;
    int sampleRate = 44100;
    int64_t startFrame = 0;
    int64_t endFrame = 0;
    // kStartPlay: content still being written by another thread: only frames below this count
    // are read (the rest plays as silence while the position moves on); nullptr when whole.
    const std::atomic<int64_t>* readyFrames = nullptr;
    // kStartRecord: where captured stereo frames go; the round trip to drop from the take's
    // start: dropFrames at once, or decided later by the GUI side when measureShift (the audio
    // thread then publishes what the stream's clock says in SlotShared::clockShift).
    SampleRing* ring = nullptr;
    SampleRing* playedRing = nullptr;  // (may be null) what the stream plays meanwhile, mono
    int64_t dropFrames = 0;
    bool measureShift = false;
    // kHold: the commands after it wait holdFrames (whatever already plays goes on); probe, when
    // given, plays and listens from the hold's first frame (kept alive until kProbeReleased).
    int64_t holdFrames = 0;
    RoundTripProbe* probe = nullptr;
};

struct EngineNotice {
    enum Kind : uint8_t { kPlayReleased, kRecordReleased, kProbeReleased };
    Kind kind = kPlayReleased;
    int slot = 0;
    uint32_t gen = 0;
    bool reachedEnd = false;  // kPlayReleased: the playback ran to its end frame
    int64_t position = 0;     // kPlayReleased: content frame where it stopped
};

class AudioEngine : public AudioCallback {
public:
    static constexpr int kMaxSlots = 16;
    static constexpr int kGenBits = 24;
    static constexpr uint64_t kValueMask = (uint64_t{1} << (64 - kGenBits)) - 1;

    // Any thread, none of these block. Packs a generation with a frame count so both are read in
    // one atomic load (the positions).
    static uint64_t Pack(uint32_t gen, int64_t value) {
        return (uint64_t{gen & ((1u << kGenBits) - 1)} << (64 - kGenBits)) | (uint64_t(value) & kValueMask);
    }
    static bool Matches(uint64_t packed, uint32_t gen) {
        return (packed >> (64 - kGenBits)) == (gen & ((1u << kGenBits) - 1));
    }
    static int64_t Value(uint64_t packed) { return int64_t(packed & kValueMask); }
    // In clockShift: the stream's clock gave nothing usable for the take.
    static constexpr int64_t kNoClock = -1;

    // Shared per-slot state, written by one side only as noted.
    struct SlotShared {
        std::atomic<uint64_t> playPosition{0};     // audio: (gen, content frame reached)
        std::atomic<uint64_t> capturedFrames{0};   // audio: (gen, frames written to the ring)
        std::atomic<int32_t> playVolume{65535};    // GUI
        std::atomic<int32_t> recordVolume{65535};  // GUI
        // The captured frames to drop at take gen's start. The GUI opens it for a new take; then
        // whichever side gets there first (the audio thread with the reported latencies, the
        // GUI with what it measured) decides it once; the take's writer waits for it.
        TakeShiftCell recordShift;
        // audio: the round trip the stream's clock gave over the take's first half second,
        // kNoClock when the clock gave nothing usable.
        TakeShiftCell clockShift;
    };

    // GUI thread. device: asked on the audio thread for the stream's view of its round trip.
    AudioEngine(int deviceRate, const AudioDevice* device = nullptr);

    // GUI thread, while the stream is closed (no audio thread runs): a new stream starts.
    void StreamOpening() noexcept;

    // Audio thread; never blocks.
    void Process(const float* input, float* output, int64_t frames) noexcept override;
    // Audio thread, between callbacks; never blocks.
    bool CaptureHasRoom(int64_t frames) const noexcept override;

    // GUI thread, never blocks: the command side (producer) and the notice side (consumer).
    SpscQueue<EngineCommand, 1024>& Commands() { return commands_; }
    SpscQueue<EngineNotice, 1024>& Notices() { return notices_; }
    // Any thread, each field written by one side only (see SlotShared).
    SlotShared& Shared(int slot) { return shared_[slot]; }
    // GUI thread, never blocks: the level meter's read side (and its input check switch).
    LevelTap& Levels() { return levels_; }
    // Any thread, never blocks: device frames processed so far.
    int64_t DeviceFrames() const { return deviceFrames_.load(std::memory_order_acquire); }
    int DeviceRate() const { return deviceRate_; }
    // Any thread, never blocks: steps of the stream clock's round trip so far (DelayTracker).
    int64_t DelaySteps() const { return delaySteps_.load(std::memory_order_acquire); }
    // GUI thread, never blocks: the real-time effect that hears the input and adds to the output
    // (nullptr: none). It must outlive every stream that runs this engine.
    void SetInsert(RealtimeEffect* effect) noexcept { insert_.store(effect, std::memory_order_release); }

private:
    struct Voice {
        bool active = false;
        bool paused = false;
        uint32_t gen = 0;
        const int16_t* data = nullptr;
        int64_t frames = 0;
        const std::atomic<int64_t>* readyFrames = nullptr;
        int channels = 2;
        double position = 0;
        double step = 1;
        int64_t endFrame = 0;
        float gain = 1;
    };
    // The stream's timestamps are unsettled right after it opens: skip a few callbacks,
    // then take the lower decile of the next ones.
    static constexpr int kSettleCallbacks = 8;
    static constexpr int kMeasureCallbacks = 64;
    struct Capture {
        bool active = false;
        uint32_t gen = 0;
        SampleRing* ring = nullptr;
        SampleRing* played = nullptr;
        bool clockMeasured = false;
        int callbacks = 0;
        int measured = 0;
        int64_t measurements[kMeasureCallbacks] = {};
        int64_t written = 0;
    };

    void Apply(const EngineCommand& command) noexcept;
    void ReleaseVoice(int slot, bool reachedEnd) noexcept;
    void RenderVoice(int slot, float* output, int64_t frames) noexcept;
    void CaptureInto(int slot, const float* input, const float* output, int64_t frames) noexcept;
    void MeasureClock(int slot) noexcept;
    void PublishClock(int slot, int64_t frames) noexcept;
    void RunProbe(const float* input, float* output, int64_t frames) noexcept;

    int deviceRate_;
    const AudioDevice* device_;
    SpscQueue<EngineCommand, 1024> commands_;
    SpscQueue<EngineNotice, 1024> notices_;
    SlotShared shared_[kMaxSlots];
    Voice voices_[kMaxSlots];
    Capture captures_[kMaxSlots];
    std::atomic<int64_t> deviceFrames_{0};
    int64_t holdFrames_ = 0;  // frames the waiting commands still wait
    RoundTripProbe* probe_ = nullptr;
    uint32_t probeGen_ = 0;
    int64_t probeFrames_ = 0;  // frames since the probe's hold began
    DelayTracker delays_;
    std::atomic<int64_t> delaySteps_{0};
    LevelTap levels_;
    std::atomic<RealtimeEffect*> insert_{nullptr};
};

}  // namespace sonavel
