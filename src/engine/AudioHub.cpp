// The hub: one device stream for every editor, command staging, notices and events, and the slots
// through which the editors use it.
//
// Threads: every method here runs on the GUI thread unless it says otherwise. The audio thread
// only runs AudioEngine::Process (no allocation, no lock, no logging, no FFmpeg or Qt call) and
// meets this code through the engine's lock-free queues and atomics.
#include "engine/AudioHub.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>

#include "device/PortAudioDevice.h"
#include "device/SoundPath.h"
#include "engine/AudioSlot.h"
#include "engine/HubInternals.h"
#include "engine/RoundTripProbe.h"

namespace sonavel {

namespace {
constexpr int kPollIntervalMs = 10;
constexpr auto kIdleClose = std::chrono::seconds(3);
// A handler stages a handful of commands; this many means the audio thread stopped taking them.
constexpr size_t kMaxBatch = 256;
// What the stream plays during a take is kept for twice as long as the capture ring holds: the
// two must stay frame for frame.
constexpr int kCaptureRingSeconds = 8;
constexpr int kPlayedRingSeconds = 16;
}  // namespace

AudioHub::Impl::Impl(std::unique_ptr<AudioDevice> dev) : device(std::move(dev)) {
    // The sound card itself is not touched until Prepare, or the first Play or Record; only
    // whether a PipeWire daemon answers is asked now.
    if (!device) device = MakeSoundCard(ChooseSoundPath());
    engine = std::make_unique<AudioEngine>(device->SampleRate(), device.get());
    monitor = std::make_unique<VoiceMonitor>(device->SampleRate());
    engine->SetInsert(monitor.get());
}

AudioHub::Impl::~Impl() {
    if (preparer.joinable()) {
        // Closing the studio never waits without bound on a sound server that died.
        std::unique_lock<std::mutex> lock(prepareState->mutex);
        if (prepareState->finished.wait_for(lock, kPrepareCloseLimit, [this] { return prepareState->done; })) {
            lock.unlock();
            preparer.join();
        } else {
            prepareState->orphan = std::move(device);
            lock.unlock();
            preparer.detach();
        }
    }
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        if (clients[slot] != nullptr) clients[slot]->HubClosing();
        if (places[slot] != nullptr) places[slot]->hub_ = nullptr;
    }
    if (device != nullptr && device->IsOpen()) device->Close();
    delete ticker.data();
}

AudioDevice& AudioHub::Impl::ReadyDevice() const {
    if (preparer.joinable()) preparer.join();
    return *device;
}

void AudioHub::Impl::EnsureOpen(bool withInput) {
    ReadyDevice();
    // A device chosen while the stream ran: the stream moves to it once nothing uses it.
    if (device->StreamBehindChoice() && !AnythingActive()) {
        device->Close();
        openWithInput = false;
    }
    if (device->IsOpen() && (openWithInput || !withInput)) return;
    const bool wasOpen = device->IsOpen();
    // Capture needs a duplex stream: reopen; the voices keep their places in the engine.
    if (wasOpen) device->Close();
    engine->StreamOpening();
    try {
        device->Open(engine.get(), withInput);
        openWithInput = withInput;
        for (DeviceNotice& notice : device->TakeNotices()) deviceNotices.push_back(std::move(notice));
    } catch (...) {
        for (DeviceNotice& notice : device->TakeNotices()) deviceNotices.push_back(std::move(notice));
        if (wasOpen) {
            try {
                engine->StreamOpening();
                device->Open(engine.get(), false);
            } catch (...) {
            }
        }
        throw;
    }
    idleSince = std::chrono::steady_clock::now();
}

void AudioHub::Impl::Stage(const EngineCommand& command) {
    if (batch.size() >= kMaxBatch) {
        Commit();
        if (!batch.empty()) throw AudioError("The sound device does not respond.");
    }
    batch.push_back(command);
    QueueCommit();
}

std::shared_ptr<RoundTripProbe> AudioHub::Impl::HoldBatchForProbe() {
    if (batchProbe != nullptr) return batchProbe;
    batchProbe = std::make_shared<RoundTripProbe>(engine->DeviceRate());
    holdCommand = EngineCommand{};
    holdCommand.kind = EngineCommand::kHold;
    holdCommand.gen = NextGen();
    holdCommand.holdFrames = batchProbe->HoldFrames();
    holdCommand.probe = batchProbe.get();
    probes[holdCommand.gen] = batchProbe;
    QueueCommit();
    return batchProbe;
}

void AudioHub::Impl::QueueCommit() {
    // Everything staged in this handler goes out together right after it.
    if (!commitQueued && Ticker() != nullptr) {
        commitQueued = true;
        QMetaObject::invokeMethod(
            ticker.data(),
            [this] {
                commitQueued = false;
                Commit();
            },
            Qt::QueuedConnection);
    }
}

void AudioHub::Impl::Commit() {
    auto& queue = engine->Commands();
    if (batchProbe != nullptr) {
        if (!queue.Stage(holdCommand)) return;
        batchProbe.reset();
    }
    size_t staged = 0;
    while (staged < batch.size() && queue.Stage(batch[staged])) ++staged;
    batch.erase(batch.begin(), batch.begin() + ptrdiff_t(staged));
    queue.Publish();
}

AudioHub::StreamHealth AudioHub::Impl::Health() {
    StreamHealth health;
    const AudioDevice::StreamCounters counters =
        preparer.joinable() ? AudioDevice::StreamCounters{} : device->Counters();
    health.underruns = counters.underruns;
    health.overruns = counters.overruns;
    health.delaySteps = engine->DelaySteps();
    return health;
}

void AudioHub::Impl::DrainNotices() {
    EngineNotice notice;
    while (engine->Notices().Pop(notice)) {
        switch (notice.kind) {
            case EngineNotice::kRecordReleased:
                recordRings.erase(notice.gen);
                playedRings.erase(notice.gen);
                break;
            case EngineNotice::kProbeReleased:
                probes.erase(notice.gen);
                break;
            case EngineNotice::kPlayReleased:
                playSnapshots.erase(notice.gen);
                if (clients[notice.slot] != nullptr)
                    clients[notice.slot]->PlaybackReleased(notice.gen, notice.reachedEnd);
                break;
        }
    }
}

bool AudioHub::Impl::AnythingActive() const {
    if (inputCheck || monitor->On()) return true;
    for (const SlotClient* client : clients) {
        if (client != nullptr && client->Busy()) return true;
    }
    return false;
}

QObject* AudioHub::Impl::Ticker() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
    if (ticker.isNull()) {
        commitQueued = false;
        ticker = new QObject(app);
        timer = new QTimer(ticker.data());
        timer->setInterval(kPollIntervalMs);
        QObject::connect(timer.data(), &QTimer::timeout, ticker.data(), [this] {
            try {
                Poll();
            } catch (const std::exception& error) {
                // Event handlers of the studio report their own errors; this is a last resort.
                std::fprintf(stderr, "audio event handler failed: %s\n", error.what());
            }
        });
    }
    return ticker.data();
}

void AudioHub::Impl::ScheduleTick() {
    idleSince = std::chrono::steady_clock::now();
    if (Ticker() != nullptr && !timer->isActive()) timer->start();
}

void AudioHub::Impl::CloseWhenIdle() {
    const auto now = std::chrono::steady_clock::now();
    if (AnythingActive() || !playSnapshots.empty() || !recordRings.empty() || !probes.empty() || preparer.joinable()) {
        idleSince = now;
        return;
    }
    if (device->IsOpen() && now - idleSince >= kIdleClose) {
        device->Close();
        openWithInput = false;
    }
    if (!device->IsOpen() && !timer.isNull()) timer->stop();
}

void AudioHub::Impl::CheckStream() {
    if (preparer.joinable() || !device->IsOpen() || !device->StreamFailed()) return;
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        if (clients[slot] != nullptr) clients[slot]->StreamLost();
    }
    if (inputCheck) {
        inputCheck = false;
        engine->Levels().SetInputCheck(false);
    }
    monitor->SetOn(false);
    if (streamLostListener) streamLostListener();
    // Bounded whatever the server does (the device abandons a stop that hangs).
    device->Close();
    openWithInput = false;
}

void AudioHub::Impl::Poll() {
    Commit();
    if (polling) return;  // an event handler polled again: its commands are out, events wait
    polling = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{polling};

    DrainNotices();
    CheckStream();
    const int64_t now = engine->DeviceFrames();
    using Event = SlotClient::Event;
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        if (clients[slot] == nullptr) continue;
        const uint64_t serial = slotSerial[slot];
        clients[slot]->Update();
        // A handler may destroy its editor, or another editor may take the slot.
        for (const Event event : {Event::kStartRecord, Event::kPosition, Event::kEndRecord, Event::kEndPlay}) {
            if (!StillThere(slot, serial)) break;
            clients[slot]->Raise(event, now);
        }
    }
    Commit();
    PollLevels();
    CloseWhenIdle();
}

// ---- AudioHub ----

AudioHub::AudioHub(std::unique_ptr<AudioDevice> device) : impl_(std::make_unique<Impl>(std::move(device))) {}

AudioHub::~AudioHub() = default;

void AudioHub::Prepare() {
    Impl& d = *impl_;
    if (d.prepareState != nullptr) return;
    d.prepareState = std::make_shared<Impl::PrepareState>();
    d.preparer = std::thread([device = d.device.get(), state = d.prepareState] {
        try {
            device->Prepare();
        } catch (const std::exception&) {
            // The first Open tries again and reports what fails.
        }
        state->prepared.store(true, std::memory_order_release);
        std::unique_ptr<AudioDevice> orphan;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            orphan = std::move(state->orphan);
        }
        state->finished.notify_all();
        // orphan: the hub went away meanwhile and left the device to this thread.
    });
}

bool AudioHub::IsPrepared() const {
    return impl_->prepareState == nullptr || impl_->prepareState->prepared.load(std::memory_order_acquire);
}

AudioDevice& AudioHub::Device() { return impl_->ReadyDevice(); }

AudioHub::StreamHealth AudioHub::Health() { return impl_->Health(); }

std::unique_ptr<AudioSlot> AudioHub::Attach(SlotClient& client, int32_t playVolume, int32_t recordVolume) {
    Impl& d = *impl_;
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        if (d.clients[slot] != nullptr) continue;
        std::unique_ptr<AudioSlot> place(new AudioSlot(&d, slot, d.engine->DeviceRate()));
        d.clients[slot] = &client;
        d.places[slot] = place.get();
        d.slotSerial[slot] = d.nextSerial++;
        d.engine->Shared(slot).playVolume.store(playVolume);
        d.engine->Shared(slot).recordVolume.store(recordVolume);
        return place;
    }
    throw AudioError("Too many audio editors are open at once.");
}

void AudioHub::Poll() { impl_->Poll(); }

// ---- AudioSlot ----

AudioSlot::~AudioSlot() {
    if (hub_ == nullptr) return;
    hub_->Commit();
    hub_->clients[slot_] = nullptr;
    hub_->places[slot_] = nullptr;
    hub_->slotSerial[slot_] = 0;
}

AudioHub::Impl& AudioSlot::Hub() const {
    if (hub_ == nullptr) throw AudioError("The sound device has been shut down.");
    return *hub_;
}

int64_t AudioSlot::DeviceFrames() const { return hub_ != nullptr ? hub_->engine->DeviceFrames() : 0; }

bool AudioSlot::HasInput() { return Hub().ReadyDevice().HasInput(); }

bool AudioSlot::MeasuresRoundTrip() { return Hub().ReadyDevice().MeasuresRoundTrip(); }

int64_t AudioSlot::ReportedRoundTripFrames() {
    AudioDevice& device = Hub().ReadyDevice();
    return std::max<int64_t>(0, device.OutputLatencyFrames() + device.InputLatencyFrames());
}

int64_t AudioSlot::LatestRoundTripFrames() const {
    return hub_ != nullptr ? hub_->device->CurrentRoundTripFrames() : -1;
}

AudioHub::StreamHealth AudioSlot::Health() { return hub_ != nullptr ? hub_->Health() : AudioHub::StreamHealth{}; }

void AudioSlot::OpenStream(bool withInput) { Hub().EnsureOpen(withInput); }

uint32_t AudioSlot::StartPlay(std::shared_ptr<const PcmBuffer> content, int64_t startFrame, int64_t endFrame,
                              const std::atomic<int64_t>* readyFrames) {
    AudioHub::Impl& hub = Hub();
    EngineCommand command;
    command.kind = EngineCommand::kStartPlay;
    command.slot = slot_;
    command.gen = hub.NextGen();
    command.data = content->samples.data();
    command.contentFrames = content->frames();
    command.channels = content->channels;
    command.sampleRate = content->sampleRate;
    command.startFrame = startFrame;
    command.endFrame = endFrame;
    command.readyFrames = readyFrames;
    hub.Stage(command);
    hub.playSnapshots[command.gen] = std::move(content);
    return command.gen;
}

namespace {
EngineCommand SlotCommand(EngineCommand::Kind kind, int slot, uint32_t gen) {
    EngineCommand command;
    command.kind = kind;
    command.slot = slot;
    command.gen = gen;
    return command;
}
}  // namespace

void AudioSlot::Pause(uint32_t gen) { Hub().Stage(SlotCommand(EngineCommand::kPause, slot_, gen)); }
void AudioSlot::Resume(uint32_t gen) { Hub().Stage(SlotCommand(EngineCommand::kResume, slot_, gen)); }
void AudioSlot::StopPlay(uint32_t gen) { Hub().Stage(SlotCommand(EngineCommand::kStopPlay, slot_, gen)); }
void AudioSlot::StopRecord(uint32_t gen) { Hub().Stage(SlotCommand(EngineCommand::kStopRecord, slot_, gen)); }

AudioSlot::Take AudioSlot::NewTake() {
    AudioHub::Impl& hub = Hub();
    AudioDevice& device = hub.ReadyDevice();
    Take take;
    take.gen = hub.NextGen();
    AudioEngine::SlotShared& shared = hub.engine->Shared(slot_);
    shared.recordShift.Open(take.gen);
    shared.clockShift.Open(take.gen);
    // Room for a few seconds of capture in case the writer thread is held up.
    take.capture = std::make_shared<SampleRing>(size_t(deviceRate_) * AudioDevice::kChannels * kCaptureRingSeconds);
    // On a real stream, what it plays along is kept too, so that the take's music can be
    // listened for in the capture; and a hold with a probe measures the round trip first.
    if (device.MeasuresRoundTrip()) {
        take.played = std::make_shared<SampleRing>(size_t(deviceRate_) * kPlayedRingSeconds);
        take.probe = hub.HoldBatchForProbe();
    }
    return take;
}

void AudioSlot::StartRecord(const Take& take, int64_t reportedShift) {
    AudioHub::Impl& hub = Hub();
    EngineCommand command = SlotCommand(EngineCommand::kStartRecord, slot_, take.gen);
    command.ring = take.capture.get();
    command.playedRing = take.played.get();
    command.dropFrames = reportedShift;
    command.measureShift = take.probe != nullptr;
    hub.Stage(command);
    hub.recordRings[take.gen] = take.capture;
    if (take.played != nullptr) hub.playedRings[take.gen] = take.played;
}

void AudioSlot::Send() {
    if (hub_ != nullptr) hub_->Commit();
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
