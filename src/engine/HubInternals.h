// The hub's parts, composed: the card's life, the engine on it, monitoring, the event loop's timer, command
// batches, the editors' places, and the meter with its input check. Editors never see it: they meet the hub
// through AudioSlot and SlotClient.
#pragma once

#include <functional>
#include <memory>

#include "device/AudioDevice.h"
#include "engine/AudioEngine.h"
#include "engine/AudioHub.h"
#include "engine/HubCommands.h"
#include "engine/HubDevice.h"
#include "engine/HubMeters.h"
#include "engine/HubMonitoring.h"
#include "engine/HubSlots.h"
#include "engine/HubTicker.h"

namespace sonavel {

// GUI thread only (the audio thread meets it through the engine's queues and atomics). What one part does
// because of another (a stream that failed ends the input check and monitoring, a check that ended closes the
// microphone) is decided here.
struct AudioHub::Impl {
    explicit Impl(std::unique_ptr<AudioDevice> dev);
    // Lets go of Prepare's worker, stops every client without events, closes the stream.
    ~Impl();

    // Declared in the order they are made: the card first, the engine on it, then what uses both.
    HubDevice device;
    std::unique_ptr<AudioEngine> engine;
    HubMonitoring monitoring;
    HubTicker ticker;
    HubCommands commands;
    HubSlots places;
    HubMeters meters;
    std::function<void()> streamLostListener;
    bool polling = false;

    // Opens the stream, with capture when withInput. Blocks while the card opens; throws AudioError.
    void EnsureOpen(bool withInput);
    // Something keeps the stream open: the input check, monitoring, or a client that plays or records.
    bool AnythingActive() const;
    // Makes sure Poll runs from the event loop soon (when there is one), and the stream stays open meanwhile.
    void ScheduleTick();
    MeterSource CurrentMeterSource() const;
    StreamHealth Health();
    void Poll();
    // From Poll: a failed stream ends what runs, closes and says so.
    void CheckStream();
    // From Poll: ends a due input check, raises device notices and meter changes.
    void PollLevels();
    void EndInputCheck();
    void CloseWhenIdle();
};

}  // namespace sonavel
