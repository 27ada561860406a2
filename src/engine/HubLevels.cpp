// The hub's level meter, input check and device choice. GUI thread only; the audio thread
// measures levels in AudioEngine::Process and hands them over through the LevelTap's queues.
#include <algorithm>

#include "engine/AudioHub.h"
#include "engine/HubInternals.h"

namespace sonavel {

MeterSource AudioHub::Impl::CurrentMeterSource() const {
    if (inputCheck) return MeterSource::kInput;
    bool playing = false;
    for (const SlotClient* client : clients) {
        if (client == nullptr) continue;
        if (client->Doing() == SlotClient::Activity::kRecording) return MeterSource::kInput;
        if (client->Doing() == SlotClient::Activity::kPlaying) playing = true;
    }
    return playing ? MeterSource::kOutput : MeterSource::kNone;
}

void AudioHub::Impl::PollLevels() {
    if (inputCheck && engine->DeviceFrames() >= inputCheckEndFrame) EndInputCheck();
    if (!deviceNotices.empty()) {
        const std::vector<DeviceNotice> notices = std::exchange(deviceNotices, {});
        for (const DeviceNotice& notice : notices) {
            if (noticeListener) noticeListener(notice);
        }
    }
    const MeterSource now = CurrentMeterSource();
    if (now == meterSource) return;
    if (now == MeterSource::kNone) {
        // The next run starts with empty bars, no old hold and no old clip.
        engine->Levels().NewEpoch();
        inputMeter.Reset();
        outputMeter.Reset();
    }
    meterSource = now;
    if (meterListener) meterListener(now);
}

void AudioHub::Impl::EndInputCheck() {
    inputCheck = false;
    engine->Levels().SetInputCheck(false);
    // The blocks measured up to now are the check's last; the meter's bars empty at the next epoch anyway.
    inputCheckHeard.Merge(engine->Levels().Read(LevelTap::kInput));
    const InputCheckResult heard{ToDbfs(inputCheckHeard.peak), inputCheckHeard.clipped, inputCheckHeard.frames};
    // The microphone stays open no longer than the check needs it.
    if (device->IsOpen() && !AnythingActive() && playSnapshots.empty() && recordRings.empty()) {
        device->Close();
        openWithInput = false;
    }
    ScheduleTick();
    if (inputCheckListener) inputCheckListener(heard);
}

MeterSource AudioHub::Metering() const { return impl_->CurrentMeterSource(); }

MeterReadout AudioHub::ReadMeter(int64_t nowMs) {
    Impl& d = *impl_;
    const BlockLevel input = d.engine->Levels().Read(LevelTap::kInput);
    if (d.inputCheck) d.inputCheckHeard.Merge(input);
    d.inputMeter.Feed(input, nowMs);
    d.outputMeter.Feed(d.engine->Levels().Read(LevelTap::kOutput), nowMs);
    MeterReadout readout;
    readout.source = d.CurrentMeterSource();
    if (readout.source == MeterSource::kInput) readout.view = d.inputMeter.View(nowMs);
    if (readout.source == MeterSource::kOutput) readout.view = d.outputMeter.View(nowMs);
    return readout;
}

void AudioHub::SetMeterListener(std::function<void(MeterSource)> listener) {
    impl_->meterListener = std::move(listener);
}

void AudioHub::StartInputCheck(int32_t durationMs) {
    Impl& d = *impl_;
    if (!d.ReadyDevice().HasInput()) throw AudioError("Cannot check the microphone: no recording device.");
    d.EnsureOpen(true);
    const int64_t frames = int64_t(std::max<int32_t>(durationMs, 0)) * d.engine->DeviceRate() / 1000;
    d.inputCheckEndFrame = d.engine->DeviceFrames() + frames;
    // A check started again goes on with what it heard.
    if (!d.inputCheck) d.inputCheckHeard = {};
    d.inputCheck = true;
    d.engine->Levels().SetInputCheck(true);
    d.ScheduleTick();
}

void AudioHub::StopInputCheck() {
    if (impl_->inputCheck) impl_->EndInputCheck();
}

bool AudioHub::InputCheckRunning() const { return impl_->inputCheck; }

void AudioHub::SetInputCheckListener(std::function<void(const InputCheckResult&)> listener) {
    impl_->inputCheckListener = std::move(listener);
}

std::vector<DeviceInfo> AudioHub::ListDevices(DeviceDirection direction) const {
    return impl_->ReadyDevice().ListDevices(direction);
}

void AudioHub::ChooseDevice(DeviceDirection direction, const std::string& id) {
    impl_->ReadyDevice().ChooseDevice(direction, id);
}

std::string AudioHub::ChosenDevice(DeviceDirection direction) const {
    return impl_->ReadyDevice().ChosenDevice(direction);
}

void AudioHub::SetMonitoring(bool on) {
    Impl& d = *impl_;
    if (on) {
        d.EnsureOpen(true);
        d.monitor->SetOn(true);
        d.ScheduleTick();
    } else {
        d.monitor->SetOn(false);
        d.ScheduleTick();
    }
}

bool AudioHub::Monitoring() const { return impl_->monitor->On(); }

void AudioHub::SetMonitorReverb(ReverbAmount amount) { impl_->monitor->SetAmount(amount); }

ReverbAmount AudioHub::MonitorReverb() const { return impl_->monitor->Amount(); }

double AudioHub::MonitorDelayMs() const {
    const Impl& d = *impl_;
    if (d.preparer.joinable() || !d.device->IsOpen() || !d.openWithInput) return -1;
    // The stream's clock where it measures one (it also holds on a sound server whose
    // latencies are guesses), else the latencies it reported.
    int64_t frames = d.device->CurrentRoundTripFrames();
    if (frames < 0) frames = d.device->InputLatencyFrames() + d.device->OutputLatencyFrames();
    return 1000.0 * double(frames) / d.device->SampleRate();
}

void AudioHub::SetStreamLostListener(std::function<void()> listener) {
    impl_->streamLostListener = std::move(listener);
}

void AudioHub::SetDeviceNoticeListener(std::function<void(const DeviceNotice&)> listener) {
    impl_->noticeListener = std::move(listener);
}

}  // namespace sonavel
