// An editor's place on the hub's stream: its commands go to the hub's batch, its positions and volumes to the
// engine's atomics of the slot. GUI thread unless AudioSlot.h says otherwise.
#include "engine/AudioSlot.h"

#include <algorithm>

#include "engine/HubInternals.h"

namespace sonavel {

namespace {
// What the stream plays during a take is kept for twice as long as the capture ring holds: the
// two must stay frame for frame.
constexpr int kCaptureRingSeconds = 8;
constexpr int kPlayedRingSeconds = 16;

EngineCommand SlotCommand(EngineCommand::Kind kind, int slot, uint32_t gen) {
    EngineCommand command;
    command.kind = kind;
    command.slot = slot;
    command.gen = gen;
    return command;
}
}  // namespace

AudioSlot::~AudioSlot() {
    if (hub_ == nullptr) return;
    hub_->commands.Commit();
    hub_->places.Free(slot_);
}

AudioHub::Impl& AudioSlot::Hub() const {
    if (hub_ == nullptr) throw AudioError("The sound device has been shut down.");
    return *hub_;
}

int64_t AudioSlot::DeviceFrames() const { return hub_ != nullptr ? hub_->engine->DeviceFrames() : 0; }

bool AudioSlot::HasInput() { return Hub().device.Ready().HasInput(); }

bool AudioSlot::MeasuresRoundTrip() { return Hub().device.Ready().MeasuresRoundTrip(); }

int64_t AudioSlot::ReportedRoundTripFrames() {
    AudioDevice& device = Hub().device.Ready();
    return std::max<int64_t>(0, device.OutputLatencyFrames() + device.InputLatencyFrames());
}

int64_t AudioSlot::LatestRoundTripFrames() const {
    return hub_ != nullptr ? hub_->device.Card().CurrentRoundTripFrames() : -1;
}

AudioHub::StreamHealth AudioSlot::Health() { return hub_ != nullptr ? hub_->Health() : AudioHub::StreamHealth{}; }

void AudioSlot::OpenStream(bool withInput) { Hub().EnsureOpen(withInput); }

uint32_t AudioSlot::StartPlay(std::shared_ptr<const PcmBuffer> content, int64_t startFrame, int64_t endFrame,
                              const std::atomic<int64_t>* readyFrames) {
    HubCommands& commands = Hub().commands;
    EngineCommand command;
    command.kind = EngineCommand::kStartPlay;
    command.slot = slot_;
    command.gen = commands.NextGen();
    command.data = content->samples.data();
    command.contentFrames = content->frames();
    command.channels = content->channels;
    command.sampleRate = content->sampleRate;
    command.startFrame = startFrame;
    command.endFrame = endFrame;
    command.readyFrames = readyFrames;
    commands.Stage(command);
    commands.KeepPlayback(command.gen, std::move(content));
    return command.gen;
}

void AudioSlot::Pause(uint32_t gen) { Hub().commands.Stage(SlotCommand(EngineCommand::kPause, slot_, gen)); }
void AudioSlot::Resume(uint32_t gen) { Hub().commands.Stage(SlotCommand(EngineCommand::kResume, slot_, gen)); }
void AudioSlot::StopPlay(uint32_t gen) { Hub().commands.Stage(SlotCommand(EngineCommand::kStopPlay, slot_, gen)); }
void AudioSlot::StopRecord(uint32_t gen) { Hub().commands.Stage(SlotCommand(EngineCommand::kStopRecord, slot_, gen)); }

AudioSlot::Take AudioSlot::NewTake() {
    AudioHub::Impl& hub = Hub();
    AudioDevice& device = hub.device.Ready();
    Take take;
    take.gen = hub.commands.NextGen();
    AudioEngine::SlotShared& shared = hub.engine->Shared(slot_);
    shared.recordShift.Open(take.gen);
    shared.clockShift.Open(take.gen);
    // Room for a few seconds of capture in case the writer thread is held up.
    take.capture = std::make_shared<SampleRing>(size_t(deviceRate_) * AudioDevice::kChannels * kCaptureRingSeconds);
    // On a real stream, what it plays along is kept too, so that the take's music can be
    // listened for in the capture; and a hold with a probe measures the round trip first.
    if (device.MeasuresRoundTrip()) {
        take.played = std::make_shared<SampleRing>(size_t(deviceRate_) * kPlayedRingSeconds);
        take.probe = hub.commands.HoldForProbe();
    }
    return take;
}

void AudioSlot::StartRecord(const Take& take, int64_t reportedShift) {
    HubCommands& commands = Hub().commands;
    EngineCommand command = SlotCommand(EngineCommand::kStartRecord, slot_, take.gen);
    command.ring = take.capture.get();
    command.playedRing = take.played.get();
    command.dropFrames = reportedShift;
    command.measureShift = take.probe != nullptr;
    commands.Stage(command);
    commands.KeepTake(take.gen, take.capture, take.played);
}

void AudioSlot::Send() {
    if (hub_ != nullptr) hub_->commands.Commit();
}

void AudioSlot::WakeEvents() {
    if (hub_ != nullptr) hub_->ScheduleTick();
}

void AudioSlot::SetPlayVolume(int32_t volume) {
    if (hub_ != nullptr) hub_->engine->Shared(slot_).playVolume.store(volume, std::memory_order_relaxed);
}

void AudioSlot::SetRecordVolume(int32_t volume) {
    if (hub_ != nullptr) hub_->engine->Shared(slot_).recordVolume.store(volume, std::memory_order_relaxed);
}

int64_t AudioSlot::PlayedFrame(uint32_t gen, int64_t otherwise) const {
    if (hub_ == nullptr) return otherwise;
    const uint64_t packed = hub_->engine->Shared(slot_).playPosition.load(std::memory_order_acquire);
    return AudioEngine::Matches(packed, gen) ? AudioEngine::Value(packed) : otherwise;
}

int64_t AudioSlot::CapturedFrames(uint32_t gen) const {
    if (hub_ == nullptr) return 0;
    const uint64_t packed = hub_->engine->Shared(slot_).capturedFrames.load(std::memory_order_acquire);
    return AudioEngine::Matches(packed, gen) ? AudioEngine::Value(packed) : 0;
}

std::optional<int64_t> AudioSlot::Shift(uint32_t gen) const {
    if (hub_ == nullptr) return std::nullopt;
    return hub_->engine->Shared(slot_).recordShift.Read(gen);
}

std::optional<int64_t> AudioSlot::ClockShift(uint32_t gen) const {
    if (hub_ == nullptr) return std::nullopt;
    return hub_->engine->Shared(slot_).clockShift.Read(gen);
}

int64_t AudioSlot::DecideShift(uint32_t gen, int64_t frames) {
    return Hub().engine->Shared(slot_).recordShift.Decide(gen, frames);
}

const TakeShiftCell& AudioSlot::ShiftCell() const { return Hub().engine->Shared(slot_).recordShift; }

}  // namespace sonavel
