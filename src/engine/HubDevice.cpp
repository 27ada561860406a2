// The hub's sound card: Prepare's worker and how the hub lets go of it, opening and closing the stream, device
// choice and notices. GUI thread, but for the worker itself.
#include "engine/HubDevice.h"

#include "device/PortAudioDevice.h"
#include "device/SoundPath.h"
#include "engine/AudioEngine.h"

namespace sonavel {

namespace {
constexpr auto kIdleClose = std::chrono::seconds(3);
}  // namespace

HubDevice::HubDevice(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {
    if (!device_) device_ = MakeSoundCard(ChooseSoundPath());
}

HubDevice::~HubDevice() {
    LetGoOfWorker();
    Close();
}

void HubDevice::Prepare() {
    if (prepareState_ != nullptr) return;
    prepareState_ = std::make_shared<PrepareState>();
    preparer_ = std::thread([device = device_.get(), state = prepareState_] {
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
        // orphan: the hub went away meanwhile and left the card to this thread.
    });
}

bool HubDevice::IsPrepared() const {
    return prepareState_ == nullptr || prepareState_->prepared.load(std::memory_order_acquire);
}

AudioDevice& HubDevice::Ready() const {
    if (preparer_.joinable()) preparer_.join();
    return *device_;
}

void HubDevice::LetGoOfWorker() {
    if (!preparer_.joinable()) return;
    // Closing the studio never waits without bound on a sound server that died.
    std::unique_lock<std::mutex> lock(prepareState_->mutex);
    if (prepareState_->finished.wait_for(lock, kPrepareCloseLimit, [this] { return prepareState_->done; })) {
        lock.unlock();
        preparer_.join();
    } else {
        prepareState_->orphan = std::move(device_);
        lock.unlock();
        preparer_.detach();
    }
}

void HubDevice::Open(AudioEngine& engine, bool withInput, bool busy) {
    Ready();
    // A device chosen while the stream ran: the stream moves to it once nothing uses it.
    if (device_->StreamBehindChoice() && !busy) {
        device_->Close();
        openWithInput_ = false;
    }
    if (device_->IsOpen() && (openWithInput_ || !withInput)) return;
    const bool wasOpen = device_->IsOpen();
    // Capture needs a duplex stream: reopen; the voices keep their places in the engine.
    if (wasOpen) device_->Close();
    engine.StreamOpening();
    try {
        device_->Open(&engine, withInput);
        openWithInput_ = withInput;
        GatherNotices();
    } catch (...) {
        GatherNotices();
        if (wasOpen) {
            try {
                engine.StreamOpening();
                device_->Open(&engine, false);
            } catch (...) {
            }
        }
        throw;
    }
    StayOpen();
}

void HubDevice::Close() {
    if (device_ != nullptr && device_->IsOpen()) device_->Close();
    openWithInput_ = false;
}

bool HubDevice::CloseWhenIdle(bool needed) {
    const auto now = std::chrono::steady_clock::now();
    if (needed || Preparing()) {
        idleSince_ = now;
        return false;
    }
    if (device_->IsOpen() && now - idleSince_ >= kIdleClose) Close();
    return !device_->IsOpen();
}

bool HubDevice::StreamFailed() const { return !Preparing() && device_->IsOpen() && device_->StreamFailed(); }

AudioDevice::StreamCounters HubDevice::Counters() const {
    return Preparing() ? AudioDevice::StreamCounters{} : device_->Counters();
}

double HubDevice::InputToOutputMs() const {
    if (Preparing() || !device_->IsOpen() || !openWithInput_) return -1;
    // The stream's clock where it measures one (it also holds on a sound server whose
    // latencies are guesses), else the latencies it reported.
    int64_t frames = device_->CurrentRoundTripFrames();
    if (frames < 0) frames = device_->InputLatencyFrames() + device_->OutputLatencyFrames();
    return 1000.0 * double(frames) / device_->SampleRate();
}

std::vector<DeviceInfo> HubDevice::ListDevices(DeviceDirection direction) const {
    return Ready().ListDevices(direction);
}

void HubDevice::ChooseDevice(DeviceDirection direction, const std::string& id) { Ready().ChooseDevice(direction, id); }

std::string HubDevice::ChosenDevice(DeviceDirection direction) const { return Ready().ChosenDevice(direction); }

void HubDevice::GatherNotices() {
    for (DeviceNotice& notice : device_->TakeNotices()) notices_.push_back(std::move(notice));
}

void HubDevice::RaiseNotices() {
    if (notices_.empty()) return;
    const std::vector<DeviceNotice> notices = std::exchange(notices_, {});
    for (const DeviceNotice& notice : notices) {
        if (noticeListener_) noticeListener_(notice);
    }
}

}  // namespace sonavel
