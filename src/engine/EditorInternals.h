// Private state shared by the editor and the hub: the editor's implementation and the hub's.
#pragma once

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioEngine.h"
#include "engine/AudioHub.h"
#include "engine/RecordingWriter.h"
#include "engine/RoundTripProbe.h"

namespace sonavel {

// GUI thread only (content methods also from a worker while the GUI thread waits and the
// editor is idle); the audio thread sees none of it.
struct TAudioEditor2::Impl {
    enum class Transport { kIdle, kPlaying, kPaused, kRecording };

    explicit Impl(TAudioEditor2& owner) : self(owner) {}

    TAudioEditor2& self;
    AudioHub::Impl* hub = nullptr;
    int slot = -1;

    // Copy-on-write: a playing snapshot shares this pointer, so edits copy first.
    std::shared_ptr<PcmBuffer> content = std::make_shared<PcmBuffer>();
    int32_t selectionMode = -1;
    int32_t selectionStart = 0;
    int32_t selectionEnd = 0;
    bool selectionSet = false;
    int64_t playPosition = 0;
    int32_t playVolume = TAudioEditor2Device::kMaxVolume;
    int32_t recordVolume = TAudioEditor2Device::kMaxVolume;

    Transport transport = Transport::kIdle;
    uint32_t playGen = 0;
    int64_t playStartFrame = 0;
    uint32_t recordGen = 0;
    int64_t recordShiftFallback = 0;  // the device's reported round trip
    std::unique_ptr<RecordingWriter> writer;
    int64_t lastEventDeviceFrame = 0;
    bool endPending = false;
    // The running take: its probe until its shift is decided, and the stream's counts at its start.
    std::shared_ptr<RoundTripProbe> probe;
    int64_t burstSearched = -1;     // round trips searched for the burst so far
    int64_t provisionalShift = -1;  // the take counts from this until the shift is decided
    AudioHub::StreamHealth healthAtStart;
    bool takeStarted = false;       // OnStartRecord raised
    bool recordEndPending = false;  // OnEndRecord due
    TakeSync sync;                  // how the latest take was lined up

    AudioHub::Impl& Hub();  // throws when the hub is gone
    int64_t Frames() const { return content->frames(); }
    // The content for an edit, copied first (with room for capacitySamples) while a playback shares it.
    PcmBuffer& Mutable(size_t capacitySamples = 0);
    void ResetSelection();
    // The written selection clamped into [0, Length]; start > end reads as empty at start.
    void ClampedSelection(int64_t& start, int64_t& end) const;
    int64_t CurrentPlayPosition() const;
    int64_t RecordedFrames() const;
    // A command that needs nothing but this editor's slot and a generation.
    void StageCommand(EngineCommand::Kind kind, uint32_t gen);
    void StopTransport();
    void StopRecording();
    // Decides the running take's shift: first provisionally (the burst heard back, else the
    // clock, else the reported latencies), then for good once the take's music was looked for
    // (when final, with whatever is known by then). True when decided for good.
    bool DecideTakeShift(bool final);
    bool FindProvisionalShift(bool final);
    void Decide(int64_t frames);
    // Adds what the stream went through during the take to its sync report.
    void ReportStreamHealth();
    // Hub notices (GUI thread, from Poll).
    void OnPlayReleased(const EngineNotice& notice);
};

// One shared stream for every editor of the process. GUI thread only unless noted.
struct AudioHub::Impl {
    explicit Impl(std::unique_ptr<AudioDevice> dev);
    ~Impl();

    std::unique_ptr<AudioDevice> device;
    std::unique_ptr<AudioEngine> engine;
    TAudioEditor2::Impl* editors[AudioEngine::kMaxSlots] = {};
    // Kept alive until the audio thread says it let go of them.
    std::map<uint32_t, std::shared_ptr<const PcmBuffer>> playSnapshots;
    std::map<uint32_t, std::shared_ptr<SampleRing>> recordRings;
    std::map<uint32_t, std::shared_ptr<SampleRing>> playedRings;
    std::map<uint32_t, std::shared_ptr<RoundTripProbe>> probes;
    uint32_t nextGen = 1;
    // The commands of the running handler, published together (a hold first) by Commit.
    std::vector<EngineCommand> batch;
    bool batchHold = false;
    EngineCommand holdCommand;
    std::shared_ptr<RoundTripProbe> batchProbe;
    // Prepare's worker; the device is touched by nobody else until it is joined.
    std::thread preparer;
    std::atomic<bool> prepared{true};
    bool prepareAsked = false;
    bool polling = false;
    bool commitQueued = false;
    std::chrono::steady_clock::time_point idleSince = std::chrono::steady_clock::now();
    bool openWithInput = false;
    uint64_t slotSerial[AudioEngine::kMaxSlots] = {};
    uint64_t nextSerial = 1;
    // Lives in the GUI thread as a child of the application, which may go first.
    QPointer<QObject> ticker;
    QPointer<QTimer> timer;

    int Register(TAudioEditor2::Impl* editor);
    void Unregister(int slot);
    // Generations tell playbacks apart in the packed atomics; 0 is never used.
    uint32_t NextGen() {
        nextGen = (nextGen + 1) & ((1u << AudioEngine::kGenBits) - 1);
        if (nextGen == 0) nextGen = 1;
        return nextGen;
    }
    // The device, once Prepare's worker (if any) is done with it.
    AudioDevice& ReadyDevice();
    // Opens the stream (with capture when asked); reopens it duplex if capture is needed.
    void EnsureOpen(bool withInput);
    // Queues a command; it reaches the audio thread with the others of the same handler.
    void Stage(const EngineCommand& command);
    // The commands of this handler start after a hold in which a probe measures the round trip;
    // returns that probe (one for every take the handler starts).
    std::shared_ptr<RoundTripProbe> HoldBatchForProbe();
    void QueueCommit();
    void Commit();
    AudioHub::StreamHealth Health();
    void DrainNotices();
    bool AnythingActive() const;
    // Makes sure Poll runs from the event loop soon (when there is one).
    void ScheduleTick();
    QObject* Ticker();
    void CloseWhenIdle();
    void Poll();
};

}  // namespace sonavel
