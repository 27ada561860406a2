// The hub: its parts composed into one device stream for every editor, the poll that raises events, and the
// public face the editors and the window use.
//
// Threads: every method here runs on the GUI thread unless it says otherwise. The audio thread
// only runs AudioEngine::Process (no allocation, no lock, no logging, no FFmpeg or Qt call) and
// meets this code through the engine's lock-free queues and atomics.
#include "engine/AudioHub.h"

#include "engine/AudioSlot.h"
#include "engine/HubInternals.h"

namespace sonavel {

AudioHub::Impl::Impl(std::unique_ptr<AudioDevice> dev)
    : device(std::move(dev)),
      engine(std::make_unique<AudioEngine>(device.Card().SampleRate(), &device.Card())),
      monitoring(*engine, device),
      ticker([this] { Poll(); }, [this] { commands.Commit(); }),
      commands(*engine, ticker),
      meters(*engine) {}

AudioHub::Impl::~Impl() {
    // Closing the studio never waits without bound on a sound server that died.
    device.LetGoOfWorker();
    places.HubClosing();
    device.Close();
}

void AudioHub::Impl::EnsureOpen(bool withInput) { device.Open(*engine, withInput, AnythingActive()); }

bool AudioHub::Impl::AnythingActive() const { return meters.CheckRunning() || monitoring.On() || places.AnyBusy(); }

void AudioHub::Impl::ScheduleTick() {
    device.StayOpen();
    ticker.Start();
}

MeterSource AudioHub::Impl::CurrentMeterSource() const {
    const HubSlots::Doings doings = places.Doing();
    return meters.Source(doings.recording, doings.playing);
}

AudioHub::StreamHealth AudioHub::Impl::Health() {
    StreamHealth health;
    const AudioDevice::StreamCounters counters = device.Counters();
    health.underruns = counters.underruns;
    health.overruns = counters.overruns;
    health.delaySteps = engine->DelaySteps();
    return health;
}

void AudioHub::Impl::Poll() {
    commands.Commit();
    if (polling) return;  // an event handler polled again: its commands are out, events wait
    polling = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{polling};

    commands.DrainNotices(
        [this](int slot, uint32_t gen, bool reachedEnd) { places.PlaybackReleased(slot, gen, reachedEnd); });
    CheckStream();
    places.RaiseEvents(engine->DeviceFrames());
    commands.Commit();
    PollLevels();
    monitoring.FreeRetired();
    CloseWhenIdle();
}

void AudioHub::Impl::CheckStream() {
    if (!device.StreamFailed()) return;
    places.StreamLost();
    meters.CancelCheck();
    monitoring.SetOn(false);
    if (streamLostListener) streamLostListener();
    // Bounded whatever the server does (the device abandons a stop that hangs).
    device.Close();
}

void AudioHub::Impl::PollLevels() {
    if (meters.CheckDue()) EndInputCheck();
    device.RaiseNotices();
    meters.Follow(CurrentMeterSource());
}

void AudioHub::Impl::EndInputCheck() {
    const InputCheckResult heard = meters.EndCheck();
    // The microphone stays open no longer than the check needs it.
    if (!AnythingActive() && !commands.HoldsPlaybackOrTake()) device.Close();
    ScheduleTick();
    meters.ReportCheck(heard);
}

void AudioHub::Impl::CloseWhenIdle() {
    if (device.CloseWhenIdle(AnythingActive() || commands.HoldsAnything())) ticker.Stop();
}

// ---- AudioHub ----

AudioHub::AudioHub(std::unique_ptr<AudioDevice> device) : impl_(std::make_unique<Impl>(std::move(device))) {}

AudioHub::~AudioHub() = default;

void AudioHub::Prepare() { impl_->device.Prepare(); }

bool AudioHub::IsPrepared() const { return impl_->device.IsPrepared(); }

AudioDevice& AudioHub::Device() { return impl_->device.Ready(); }

AudioHub::StreamHealth AudioHub::Health() { return impl_->Health(); }

std::unique_ptr<AudioSlot> AudioHub::Attach(SlotClient& client, int32_t playVolume, int32_t recordVolume) {
    Impl& d = *impl_;
    const int slot = d.places.FreePlace();
    if (slot < 0) throw AudioError("Too many audio editors are open at once.");
    std::unique_ptr<AudioSlot> place(new AudioSlot(&d, slot, d.engine->DeviceRate()));
    d.places.Take(slot, client, *place);
    d.engine->Shared(slot).playVolume.store(playVolume);
    d.engine->Shared(slot).recordVolume.store(recordVolume);
    return place;
}

void AudioHub::Poll() { impl_->Poll(); }

// ---- Level meter and input check ----

MeterSource AudioHub::Metering() const { return impl_->CurrentMeterSource(); }

MeterReadout AudioHub::ReadMeter(int64_t nowMs) {
    Impl& d = *impl_;
    return d.meters.Read(nowMs, d.CurrentMeterSource());
}

void AudioHub::SetMeterListener(std::function<void(MeterSource)> listener) {
    impl_->meters.SetListener(std::move(listener));
}

void AudioHub::StartInputCheck(int32_t durationMs) {
    Impl& d = *impl_;
    if (!d.device.Ready().HasInput()) throw AudioError("Cannot check the microphone: no recording device.");
    d.EnsureOpen(true);
    d.meters.StartCheck(durationMs);
    d.ScheduleTick();
}

void AudioHub::StopInputCheck() {
    if (impl_->meters.CheckRunning()) impl_->EndInputCheck();
}

bool AudioHub::InputCheckRunning() const { return impl_->meters.CheckRunning(); }

void AudioHub::SetInputCheckListener(std::function<void(const InputCheckResult&)> listener) {
    impl_->meters.SetCheckListener(std::move(listener));
}

// ---- Device choice ----

std::vector<DeviceInfo> AudioHub::ListDevices(DeviceDirection direction) const {
    return impl_->device.ListDevices(direction);
}

void AudioHub::ChooseDevice(DeviceDirection direction, const std::string& id) {
    impl_->device.ChooseDevice(direction, id);
}

std::string AudioHub::ChosenDevice(DeviceDirection direction) const { return impl_->device.ChosenDevice(direction); }

void AudioHub::SetDeviceNoticeListener(std::function<void(const DeviceNotice&)> listener) {
    impl_->device.SetNoticeListener(std::move(listener));
}

void AudioHub::SetStreamLostListener(std::function<void()> listener) {
    impl_->streamLostListener = std::move(listener);
}

// ---- Live monitoring ----

void AudioHub::SetMonitoring(bool on) {
    Impl& d = *impl_;
    if (on) d.EnsureOpen(true);
    d.monitoring.SetOn(on);
    d.ScheduleTick();
}

bool AudioHub::Monitoring() const { return impl_->monitoring.On(); }

void AudioHub::SetMonitorReverb(ReverbAmount amount) { impl_->monitoring.SetReverb(amount); }

ReverbAmount AudioHub::MonitorReverb() const { return impl_->monitoring.Reverb(); }

void AudioHub::SetMonitorEffect(std::unique_ptr<VoiceEffect> effect) { impl_->monitoring.SetEffect(std::move(effect)); }

VoiceEffect* AudioHub::MonitorEffect() const { return impl_->monitoring.Effect(); }

int AudioHub::MonitorSampleRate() const { return impl_->device.Card().SampleRate(); }

double AudioHub::MonitorDelayMs() const { return impl_->monitoring.DelayMs(); }

}  // namespace sonavel
