// The hub's live monitoring: the voice monitor installed as the engine's insert, and its delay on the stream.
#include "engine/HubMonitoring.h"

#include "engine/AudioEngine.h"
#include "engine/HubDevice.h"

namespace sonavel {

HubMonitoring::HubMonitoring(AudioEngine& engine, const HubDevice& device)
    : device_(device), monitor_(device.Card().SampleRate()) {
    engine.SetInsert(&monitor_);
}

double HubMonitoring::DelayMs() const { return device_.InputToOutputMs(); }

}  // namespace sonavel
