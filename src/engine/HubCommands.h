// The commands of the running handler, staged and published to the audio thread together, and what they point at,
// kept alive until the audio thread lets go of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "audio/AudioTypes.h"
#include "engine/AudioEngine.h"

namespace sonavel {

class HubTicker;

// GUI thread only; nothing blocks. The audio thread meets it through the engine's command and notice queues.
class HubCommands {
public:
    // ticker: where the commit after each handler is queued.
    HubCommands(AudioEngine& engine, HubTicker& ticker);
    HubCommands(const HubCommands&) = delete;
    HubCommands& operator=(const HubCommands&) = delete;

    // A new generation, which tells playbacks and takes apart in the engine's packed atomics (0 is never used).
    uint32_t NextGen();
    // Adds command to the handler's batch, which goes out right after the handler (or at Commit). Throws
    // AudioError when the audio thread takes no more commands.
    void Stage(const EngineCommand& command);
    // The commands of this handler start after a hold in which a probe measures the round trip; returns that
    // probe (one for every take the handler starts).
    std::shared_ptr<RoundTripProbe> HoldForProbe();
    // Publishes what the engine's queue has room for, the hold first, all at once.
    void Commit();

    // What a staged command points at lives until the audio thread lets go of it: a playback's content, a take's
    // capture ring and the ring of what played along (may be null).
    void KeepPlayback(uint32_t gen, std::shared_ptr<const PcmBuffer> content);
    void KeepTake(uint32_t gen, std::shared_ptr<SampleRing> capture, std::shared_ptr<SampleRing> played);
    // Frees what the audio thread let go of since the last call; playbackReleased(slot, gen, reachedEnd) hears
    // of each playback released.
    void DrainNotices(const std::function<void(int slot, uint32_t gen, bool reachedEnd)>& playbackReleased);
    // The audio thread still holds a playback or a take of the hub.
    bool HoldsPlaybackOrTake() const { return !playSnapshots_.empty() || !recordRings_.empty(); }
    // ... or a probe.
    bool HoldsAnything() const { return HoldsPlaybackOrTake() || !probes_.empty(); }

private:
    AudioEngine& engine_;
    HubTicker& ticker_;
    uint32_t nextGen_ = 1;
    std::vector<EngineCommand> batch_;
    EngineCommand holdCommand_;
    std::shared_ptr<RoundTripProbe> batchProbe_;  // the batch waits behind holdCommand_ while set
    std::map<uint32_t, std::shared_ptr<const PcmBuffer>> playSnapshots_;
    std::map<uint32_t, std::shared_ptr<SampleRing>> recordRings_;
    std::map<uint32_t, std::shared_ptr<SampleRing>> playedRings_;
    std::map<uint32_t, std::shared_ptr<RoundTripProbe>> probes_;
};

}  // namespace sonavel
