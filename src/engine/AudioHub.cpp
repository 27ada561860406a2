// The hub: one device stream for every editor, command staging, notices and events.
//
// Threads: every method here runs on the GUI thread. The audio thread only runs
// AudioEngine::Process (no allocation, no lock, no logging, no FFmpeg or Qt call) and
// meets this code through the engine's lock-free queues and atomics.
#include "engine/AudioHub.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>

#include "engine/EditorInternals.h"
#include "engine/PortAudioDevice.h"

namespace sonavel {

namespace {
constexpr int kPositionEventMs = 50;
constexpr int kPollIntervalMs = 10;
constexpr auto kIdleClose = std::chrono::seconds(3);
// A handler stages a handful of commands; this many means the audio thread stopped taking them.
constexpr size_t kMaxBatch = 256;
}  // namespace

AudioHub::Impl::Impl(std::unique_ptr<AudioDevice> dev) : device(std::move(dev)) {
    // The sound card itself is not touched until the first Play or Record.
    if (!device) device = std::make_unique<PortAudioDevice>();
    engine = std::make_unique<AudioEngine>(device->SampleRate(), device.get());
}

AudioHub::Impl::~Impl() {
    if (preparer.joinable()) preparer.join();
    if (device->IsOpen()) device->Close();
    for (TAudioEditor2::Impl* editor : editors) {
        if (editor == nullptr) continue;
        editor->writer.reset();
        editor->transport = TAudioEditor2::Impl::Transport::kIdle;
        editor->hub = nullptr;
    }
    delete ticker.data();
}

int AudioHub::Impl::Register(TAudioEditor2::Impl* editor) {
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        if (editors[slot] != nullptr) continue;
        editors[slot] = editor;
        slotSerial[slot] = nextSerial++;
        engine->Shared(slot).playVolume.store(editor->playVolume);
        engine->Shared(slot).recordVolume.store(editor->recordVolume);
        return slot;
    }
    throw AudioError("Too many audio editors are open at once.");
}

void AudioHub::Impl::Unregister(int slot) {
    editors[slot] = nullptr;
    slotSerial[slot] = 0;
}

AudioDevice& AudioHub::Impl::ReadyDevice() {
    if (preparer.joinable()) preparer.join();
    return *device;
}

void AudioHub::Impl::EnsureOpen(bool withInput) {
    ReadyDevice();
    if (device->IsOpen() && (openWithInput || !withInput)) return;
    const bool wasOpen = device->IsOpen();
    // Capture needs a duplex stream: reopen; the voices keep their places in the engine.
    if (wasOpen) device->Close();
    engine->StreamOpening();
    try {
        device->Open(engine.get(), withInput);
        openWithInput = withInput;
    } catch (...) {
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
    if (batchHold) return batchProbe;
    batchProbe = std::make_shared<RoundTripProbe>(engine->DeviceRate());
    holdCommand = EngineCommand{};
    holdCommand.kind = EngineCommand::kHold;
    holdCommand.gen = NextGen();
    holdCommand.holdFrames = batchProbe->HoldFrames();
    holdCommand.probe = batchProbe.get();
    probes[holdCommand.gen] = batchProbe;
    batchHold = true;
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
    if (batchHold) {
        if (!queue.Stage(holdCommand)) return;
        batchHold = false;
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
        if (notice.kind == EngineNotice::kRecordReleased) {
            recordRings.erase(notice.gen);
            playedRings.erase(notice.gen);
            continue;
        }
        if (notice.kind == EngineNotice::kProbeReleased) {
            probes.erase(notice.gen);
            continue;
        }
        playSnapshots.erase(notice.gen);
        if (TAudioEditor2::Impl* editor = editors[notice.slot]) editor->OnPlayReleased(notice);
    }
}

bool AudioHub::Impl::AnythingActive() const {
    for (const TAudioEditor2::Impl* editor : editors) {
        if (editor != nullptr && (editor->transport != TAudioEditor2::Impl::Transport::kIdle || editor->endPending ||
                                  editor->recordEndPending)) {
            return true;
        }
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

void AudioHub::Impl::Poll() {
    Commit();
    if (polling) return;  // an event handler polled again: its commands are out, events wait
    polling = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{polling};

    DrainNotices();
    const int64_t now = engine->DeviceFrames();
    const int64_t interval = int64_t(engine->DeviceRate()) * kPositionEventMs / 1000;
    for (int slot = 0; slot < AudioEngine::kMaxSlots; ++slot) {
        TAudioEditor2::Impl* editor = editors[slot];
        if (editor == nullptr) continue;
        const uint64_t serial = slotSerial[slot];
        using Transport = TAudioEditor2::Impl::Transport;
        if (editor->transport == Transport::kRecording) {
            editor->DecideTakeShift(false);
            if (!editor->takeStarted && editor->RecordedFrames() > 0) {
                editor->takeStarted = true;
                if (editor->self.OnStartRecord) editor->self.OnStartRecord(&editor->self);
                if (editors[slot] == nullptr || slotSerial[slot] != serial) continue;
            }
        }
        const bool running = editor->transport == Transport::kPlaying || editor->transport == Transport::kRecording;
        if (running && now - editor->lastEventDeviceFrame >= interval) {
            editor->lastEventDeviceFrame += (now - editor->lastEventDeviceFrame) / interval * interval;
            if (editor->self.OnChangePlayPosition) editor->self.OnChangePlayPosition(&editor->self);
        }
        // A handler may have destroyed the editor, or another may have taken its slot.
        if (editors[slot] == nullptr || slotSerial[slot] != serial) continue;
        if (editor->recordEndPending) {
            editor->recordEndPending = false;
            if (editor->self.OnEndRecord) editor->self.OnEndRecord(&editor->self);
            if (editors[slot] == nullptr || slotSerial[slot] != serial) continue;
        }
        if (editor->endPending) {
            editor->endPending = false;
            if (editor->self.OnEndPlay) editor->self.OnEndPlay(&editor->self);
        }
    }
    Commit();
    CloseWhenIdle();
}

AudioHub::AudioHub(std::unique_ptr<AudioDevice> device) : impl_(std::make_unique<Impl>(std::move(device))) {}

AudioHub::~AudioHub() = default;

AudioHub& AudioHub::Default() {
    static AudioHub hub(nullptr);
    return hub;
}

void AudioHub::Prepare() {
    Impl& d = *impl_;
    if (d.preparer.joinable() || d.prepareAsked) return;
    d.prepareAsked = true;
    d.prepared.store(false, std::memory_order_release);
    AudioDevice* device = d.device.get();
    std::atomic<bool>* done = &d.prepared;
    d.preparer = std::thread([device, done] {
        try {
            device->Prepare();
        } catch (const std::exception&) {
            // The first Open tries again and reports what fails.
        }
        done->store(true, std::memory_order_release);
    });
}

bool AudioHub::IsPrepared() const { return impl_->prepared.load(std::memory_order_acquire); }

AudioDevice& AudioHub::Device() { return impl_->ReadyDevice(); }

AudioHub::StreamHealth AudioHub::Health() { return impl_->Health(); }

void AudioHub::Poll() { impl_->Poll(); }

}  // namespace sonavel
