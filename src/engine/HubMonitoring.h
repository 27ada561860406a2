// The hub's live monitoring: the microphone through the voice's reverb into the headphones, as the engine's insert.
#pragma once

#include "engine/VoiceMonitor.h"
#include "signal/VoiceReverb.h"

namespace sonavel {

class AudioEngine;
class HubDevice;

// Off at start. Switching needs no lock and never blocks; the hub opens the stream with input before it switches
// monitoring on, and keeps the stream open while it is on.
class HubMonitoring {
public:
    // GUI thread: allocates the reverb for the card's rate and makes the monitor engine's insert, which it
    // stays while the hub lives.
    HubMonitoring(AudioEngine& engine, const HubDevice& device);
    HubMonitoring(const HubMonitoring&) = delete;
    HubMonitoring& operator=(const HubMonitoring&) = delete;

    // Any thread, never blocks.
    void SetOn(bool on) noexcept { monitor_.SetOn(on); }
    bool On() const noexcept { return monitor_.On(); }
    void SetReverb(ReverbAmount amount) noexcept { monitor_.SetAmount(amount); }
    ReverbAmount Reverb() const noexcept { return monitor_.Amount(); }
    // GUI thread, never blocks (see VoiceMonitor::SetEffect).
    void SetEffect(std::unique_ptr<VoiceEffect> effect) { monitor_.SetEffect(std::move(effect)); }
    VoiceEffect* Effect() const { return monitor_.Effect(); }
    void FreeRetired() { monitor_.FreeRetired(); }
    // GUI thread, never blocks: from the microphone to the ear on the open stream with input, in ms; -1 when no
    // stream with input is open.
    double DelayMs() const;

private:
    const HubDevice& device_;
    VoiceMonitor monitor_;
};

}  // namespace sonavel
