// The sound card seen by the engine: a duplex stream of float frames at a fixed rate.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceCatalog.h"

namespace sonavel {

// Called on the audio thread. Must not allocate, lock, log or call FFmpeg or Qt.
class AudioCallback {
public:
    virtual ~AudioCallback() = default;
    // input: interleaved stereo capture, or nullptr when the stream has no input.
    // output: interleaved stereo, to be filled completely.
    virtual void Process(const float* input, float* output, int64_t frames) noexcept = 0;
    // Audio thread, between callbacks: every take being recorded has room for frames more. A real
    // card never waits for it; a test's card whose clock runs faster than real time does, so that
    // its takes lose nothing to a writer thread that a loaded machine holds back.
    virtual bool CaptureHasRoom(int64_t /*frames*/) const noexcept { return true; }
};

// GUI thread unless a method says otherwise. Open and Close block while the sound card starts and
// stops (Close waits for the running callback); the others return at once.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    static constexpr int kChannels = 2;

    // A worker thread, while no other thread touches the device: does the slow part of a first
    // Open ahead of time, without opening a stream. Blocks; may throw AudioError (Open then
    // tries again).
    virtual void Prepare() {}

    virtual int SampleRate() const = 0;
    // Starts the stream (with capture when withInput). Throws AudioError with a user
    // message ("no recording device" when capture was asked for and there is none).
    virtual void Open(AudioCallback* callback, bool withInput) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool HasInput() const = 0;
    // Latencies of the open stream, in device frames.
    virtual int64_t OutputLatencyFrames() const = 0;
    virtual int64_t InputLatencyFrames() const = 0;
    // Audio thread during a callback: output plus input latency of that very callback as the
    // stream's clock measures it (the time its output will be heard minus the time its input
    // was captured), in device frames; -1 when the device cannot tell. Other threads get the
    // latest callback's value.
    virtual int64_t CurrentRoundTripFrames() const noexcept { return -1; }
    // True for a real sound stream, whose round trip is only known by measuring it: takes
    // then start after a short hold in which it is measured (see RoundTripProbe), and
    // CurrentRoundTripFrames gives the clock's view. False: the reported latencies are exact.
    virtual bool MeasuresRoundTrip() const { return false; }
    // The sound path the device takes, named for people ("PipeWire", "PortAudio"); "" for a
    // test's device.
    virtual const char* PathName() const { return ""; }
    // GUI thread: the open stream stopped for good (its sound server died, restarted or hung).
    // Returns at once while the stream runs; a stream that fell silent may have its server asked
    // once (up to about 2 s). Close then ends it within a bounded time; the next Open connects
    // again.
    virtual bool StreamFailed() const noexcept { return false; }

    // What the stream reported since the device was made.
    struct StreamCounters {
        int64_t underruns = 0;  // callbacks whose output ran dry (or whose input came late)
        int64_t overruns = 0;   // callbacks whose input overflowed (or whose output was dropped)
    };
    // Any thread, does not block.
    virtual StreamCounters Counters() const noexcept { return {}; }
    // ---- Device choice (GUI thread) ----
    // What can be chosen, the default first.
    virtual std::vector<DeviceInfo> ListDevices(DeviceDirection /*direction*/) const { return {}; }
    // id from ListDevices, "" for the default. The next Open uses it; an open stream keeps its devices.
    void ChooseDevice(DeviceDirection direction, std::string id) { chosen_[int(direction)] = std::move(id); }
    const std::string& ChosenDevice(DeviceDirection direction) const { return chosen_[int(direction)]; }
    // True while the open stream runs on devices chosen before the latest choice.
    bool StreamBehindChoice() const {
        return IsOpen() && (opened_[0] != chosen_[0] || (openedWithInput_ && opened_[1] != chosen_[1]));
    }
    // What the opens since the last call had to say (a chosen device that is gone), once.
    std::vector<DeviceNotice> TakeNotices() { return std::exchange(notices_, {}); }

protected:
    // Implementations call these from Open: after it succeeded, and for each fallback.
    void NoteOpened(bool withInput) {
        opened_[0] = chosen_[0];
        opened_[1] = chosen_[1];
        openedWithInput_ = withInput;
    }
    std::vector<DeviceNotice>& Notices() { return notices_; }

private:
    std::string chosen_[2];
    std::string opened_[2];
    bool openedWithInput_ = false;
    std::vector<DeviceNotice> notices_;
};

}  // namespace sonavel
