// The hub's sound card: its life (readied on a worker, opened for what needs it, closed when idle or failed),
// device choice and the notices the card raises.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/AudioDevice.h"

namespace sonavel {

class AudioEngine;

// GUI thread only unless a method says otherwise; nothing blocks unless it says so. Between Prepare and the end
// of its worker nobody else touches the card: every method that needs it waits for the worker first (Ready).
class HubDevice {
public:
    // device: the sound card or a test's; nullptr: the card of the path ChooseSoundPath takes. The card is not
    // touched until Prepare or the first Open; only whether a PipeWire daemon answers is asked now.
    explicit HubDevice(std::unique_ptr<AudioDevice> device);
    // Lets go of Prepare's worker (LetGoOfWorker) and closes the stream.
    ~HubDevice();
    HubDevice(const HubDevice&) = delete;
    HubDevice& operator=(const HubDevice&) = delete;

    // The card without waiting for Prepare's worker: for what it answers on any thread (its rate, its clock's
    // latest round trip) and for the engine that runs on it.
    AudioDevice& Card() const { return *device_; }

    // Returns at once: readies the sound system on a worker thread (see AudioHub::Prepare). Once; later calls do
    // nothing.
    void Prepare();
    // Any thread: Prepare's work is done (also true when it was never asked for).
    bool IsPrepared() const;
    // Prepare's worker has not been waited for yet: the card is not to be touched.
    bool Preparing() const { return preparer_.joinable(); }
    // The card, once Prepare's worker (if any) is done with it. Blocks while the worker runs.
    AudioDevice& Ready() const;
    // Blocks for kPrepareCloseLimit at most: waits for Prepare's worker, or leaves it behind with the card (a sound
    // server that died can hold it for ever), which the worker then frees if it ever ends. Nothing touches the card
    // after that but Close.
    void LetGoOfWorker();

    // Opens the stream for engine, with capture when withInput (reopening it when it runs without); a stream
    // behind the latest device choice moves to it first unless busy (something uses it). Blocks while the card
    // opens (and for Prepare's worker); throws AudioError, after which a stream that ran goes on without input.
    void Open(AudioEngine& engine, bool withInput, bool busy);
    // The stream is open, and with capture.
    bool IsOpen() const { return device_ != nullptr && device_->IsOpen(); }
    bool OpenWithInput() const { return IsOpen() && openWithInput_; }
    // Closes the stream if it is open. Blocks while the card stops (bounded whatever the sound server does).
    void Close();
    // The stream is needed now: the idle close counts from here.
    void StayOpen() { idleSince_ = std::chrono::steady_clock::now(); }
    // From the hub's poll: closes the stream once nothing needed it (needed, or Prepare's worker) for kIdleClose.
    // True when the stream is closed and nothing needs it, so the poll may stop. Blocks while the card stops.
    bool CloseWhenIdle(bool needed);
    // The open stream stopped for good (its sound server is gone); false while preparing or closed. May ask the
    // sound server (up to about 2 s, see AudioDevice::StreamFailed).
    bool StreamFailed() const;

    // Never blocks: what the stream reported since the card was made (nothing while preparing).
    AudioDevice::StreamCounters Counters() const;
    // Never blocks: from the microphone to the ear on the open stream with input, in ms: the stream's clock where
    // it measures one, else the latencies it reported; -1 when no stream with input is open.
    double InputToOutputMs() const;

    // ---- Device choice: each waits for Prepare's worker; ListDevices may take up to about 2 s ----
    std::vector<DeviceInfo> ListDevices(DeviceDirection direction) const;
    void ChooseDevice(DeviceDirection direction, const std::string& id);
    std::string ChosenDevice(DeviceDirection direction) const;
    // listener hears each notice the card raised while opening, from RaiseNotices.
    void SetNoticeListener(std::function<void(const DeviceNotice&)> listener) { noticeListener_ = std::move(listener); }
    // From the hub's poll: the notices gathered since the last call, to the listener.
    void RaiseNotices();

private:
    // What Prepare's worker shares with the hub outlives the hub: a hub that goes away while Prepare hangs (on a
    // sound server that died) leaves the worker behind with the card, which the worker frees if it ever ends.
    struct PrepareState {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;                    // under mutex
        std::unique_ptr<AudioDevice> orphan;  // under mutex: the card, once the hub left it
        std::atomic<bool> prepared{false};
    };
    // The hub's destructor waits this long for Prepare's worker, then leaves it behind.
    static constexpr std::chrono::milliseconds kPrepareCloseLimit{1000};
    void GatherNotices();

    std::unique_ptr<AudioDevice> device_;  // null once left behind with the worker
    bool openWithInput_ = false;
    std::chrono::steady_clock::time_point idleSince_ = std::chrono::steady_clock::now();
    mutable std::thread preparer_;
    std::shared_ptr<PrepareState> prepareState_;  // null until Prepare
    std::vector<DeviceNotice> notices_;
    std::function<void(const DeviceNotice&)> noticeListener_;
};

}  // namespace sonavel
