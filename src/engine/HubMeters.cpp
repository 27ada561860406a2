// The hub's level meter and input check on the GUI thread; the audio thread measures levels in
// AudioEngine::Process and hands them over through the LevelTap's lanes.
#include "engine/HubMeters.h"

#include <algorithm>

#include "engine/AudioEngine.h"

namespace sonavel {

HubMeters::HubMeters(AudioEngine& engine) : engine_(engine) {}

MeterSource HubMeters::Source(bool recording, bool playing) const {
    if (checking_ || recording) return MeterSource::kInput;
    return playing ? MeterSource::kOutput : MeterSource::kNone;
}

MeterReadout HubMeters::Read(int64_t nowMs, MeterSource source) {
    const BlockLevel input = engine_.Levels().Read(LevelTap::kInput);
    if (checking_) checkHeard_.Merge(input);
    inputMeter_.Feed(input, nowMs);
    outputMeter_.Feed(engine_.Levels().Read(LevelTap::kOutput), nowMs);
    MeterReadout readout;
    readout.source = source;
    if (source == MeterSource::kInput) readout.view = inputMeter_.View(nowMs);
    if (source == MeterSource::kOutput) readout.view = outputMeter_.View(nowMs);
    return readout;
}

void HubMeters::Follow(MeterSource now) {
    if (now == shown_) return;
    if (now == MeterSource::kNone) {
        engine_.Levels().NewEpoch();
        inputMeter_.Reset();
        outputMeter_.Reset();
    }
    shown_ = now;
    if (listener_) listener_(now);
}

void HubMeters::StartCheck(int32_t durationMs) {
    const int64_t frames = int64_t(std::max<int32_t>(durationMs, 0)) * engine_.DeviceRate() / 1000;
    checkEndFrame_ = engine_.DeviceFrames() + frames;
    if (!checking_) checkHeard_ = {};
    checking_ = true;
    engine_.Levels().SetInputCheck(true);
}

bool HubMeters::CheckDue() const { return checking_ && engine_.DeviceFrames() >= checkEndFrame_; }

InputCheckResult HubMeters::EndCheck() {
    checking_ = false;
    engine_.Levels().SetInputCheck(false);
    // The blocks measured up to now are the check's last; the meter's bars empty at the next epoch anyway.
    checkHeard_.Merge(engine_.Levels().Read(LevelTap::kInput));
    return InputCheckResult{ToDbfs(checkHeard_.peak), checkHeard_.clipped, checkHeard_.frames};
}

void HubMeters::CancelCheck() {
    if (!checking_) return;
    checking_ = false;
    engine_.Levels().SetInputCheck(false);
}

void HubMeters::ReportCheck(const InputCheckResult& heard) {
    if (checkListener_) checkListener_(heard);
}

}  // namespace sonavel
