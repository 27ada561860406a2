// The hub's own state, shared by its two files (AudioHub.cpp: the stream, commands, events and
// slots; HubLevels.cpp: meter, input check, device choice). Editors never see it: they meet the hub
// through AudioSlot and SlotClient.
#pragma once

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/AudioDevice.h"
#include "engine/AudioEngine.h"
#include "engine/AudioHub.h"
#include "engine/AudioSlot.h"
#include "engine/VoiceMonitor.h"

namespace sonavel {

// GUI thread only (the audio thread meets it through the engine's queues and atomics).
struct AudioHub::Impl {
    explicit Impl(std::unique_ptr<AudioDevice> dev);
    ~Impl();

    std::unique_ptr<AudioDevice> device;
    std::unique_ptr<AudioEngine> engine;
    // The engine's insert: live monitoring of the microphone.
    std::unique_ptr<VoiceMonitor> monitor;
    SlotClient* clients[AudioEngine::kMaxSlots] = {};
    AudioSlot* places[AudioEngine::kMaxSlots] = {};
    // Tells a slot's successive owners apart while events run.
    uint64_t slotSerial[AudioEngine::kMaxSlots] = {};
    uint64_t nextSerial = 1;
    // Kept alive until the audio thread says it let go of them.
    std::map<uint32_t, std::shared_ptr<const PcmBuffer>> playSnapshots;
    std::map<uint32_t, std::shared_ptr<SampleRing>> recordRings;
    std::map<uint32_t, std::shared_ptr<SampleRing>> playedRings;
    std::map<uint32_t, std::shared_ptr<RoundTripProbe>> probes;
    uint32_t nextGen = 1;
    // The commands of the running handler, published together (a hold first) by Commit.
    std::vector<EngineCommand> batch;
    EngineCommand holdCommand;
    std::shared_ptr<RoundTripProbe> batchProbe;  // the batch waits behind holdCommand while set
    bool polling = false;
    bool commitQueued = false;
    std::chrono::steady_clock::time_point idleSince = std::chrono::steady_clock::now();
    bool openWithInput = false;
    // Prepare's worker; the device is touched by nobody else until it is joined. What it shares
    // with the hub outlives the hub: a hub that goes away while Prepare hangs (on a sound server
    // that died) leaves the worker behind with the device, which the worker frees if it ever ends.
    struct PrepareState {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;                    // under mutex
        std::unique_ptr<AudioDevice> orphan;  // under mutex: the device, once the hub left it
        std::atomic<bool> prepared{false};
    };
    mutable std::thread preparer;
    std::shared_ptr<PrepareState> prepareState;  // null until Prepare
    // The hub's destructor waits this long for Prepare's worker, then leaves it behind.
    static constexpr std::chrono::milliseconds kPrepareCloseLimit{1000};
    // Lives in the GUI thread as a child of the application, which may go first.
    QPointer<QObject> ticker;
    QPointer<QTimer> timer;

    // Generations tell playbacks and takes apart in the packed atomics; 0 is never used.
    uint32_t NextGen() {
        nextGen = (nextGen + 1) & ((1u << AudioEngine::kGenBits) - 1);
        if (nextGen == 0) nextGen = 1;
        return nextGen;
    }
    // The device, once Prepare's worker (if any) is done with it.
    AudioDevice& ReadyDevice() const;
    void EnsureOpen(bool withInput);
    void Stage(const EngineCommand& command);
    // The commands of this handler start after a hold in which a probe measures the round trip;
    // returns that probe (one for every take the handler starts).
    std::shared_ptr<RoundTripProbe> HoldBatchForProbe();
    void QueueCommit();
    void Commit();
    StreamHealth Health();
    void DrainNotices();
    bool AnythingActive() const;
    // Makes sure Poll runs from the event loop soon (when there is one).
    void ScheduleTick();
    QObject* Ticker();
    void CloseWhenIdle();
    // From Poll: a failed stream ends what runs, closes and says so.
    void CheckStream();
    std::function<void()> streamLostListener;
    void Poll();
    // Level meter, input check and device notices (HubLevels.cpp).
    LevelMeter inputMeter;
    LevelMeter outputMeter;
    MeterSource meterSource = MeterSource::kNone;  // as last reported to meterListener
    bool inputCheck = false;
    int64_t inputCheckEndFrame = 0;
    BlockLevel inputCheckHeard;  // every input block since the check started
    std::function<void(const InputCheckResult&)> inputCheckListener;
    std::vector<DeviceNotice> deviceNotices;
    std::function<void(MeterSource)> meterListener;
    std::function<void(const DeviceNotice&)> noticeListener;
    MeterSource CurrentMeterSource() const;
    // From Poll: ends a due input check, raises device notices and meter changes.
    void PollLevels();
    void EndInputCheck();

    // A slot owned by the same client as when serial was read.
    bool StillThere(int slot, uint64_t serial) const { return clients[slot] != nullptr && slotSerial[slot] == serial; }
};

}  // namespace sonavel
