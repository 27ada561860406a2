// The sound card seen by the engine: a duplex stream of float frames at a fixed rate.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/DeviceCatalog.h"

namespace sonavel {

// Called on the audio thread. Must not allocate, lock, log or call FFmpeg or Qt.
class AudioCallback {
public:
    virtual ~AudioCallback() = default;
    // input: interleaved stereo capture, or nullptr when the stream has no input.
    // output: interleaved stereo, to be filled completely.
    virtual void Process(const float* input, float* output, int64_t frames) noexcept = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    static constexpr int kChannels = 2;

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
    // Called on the audio thread during a callback: output plus input latency of that very
    // callback as the stream's clock measures it (the time its output will be heard minus
    // the time its input was captured), in device frames; -1 when the device cannot tell.
    virtual int64_t CurrentRoundTripFrames() const noexcept { return -1; }
    // True when CurrentRoundTripFrames gives measurements (the reported latencies are then
    // only a fallback).
    virtual bool MeasuresRoundTrip() const { return false; }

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
