// The sound card through PortAudio: one stream of stereo float frames at 44100 Hz.
#pragma once

#include <atomic>
#include <memory>

#include "engine/AudioDevice.h"

typedef void PaStream;

namespace sonavel {

struct CallbackBridge;

struct PaStreamCloser {
    void operator()(PaStream* stream) const;
};

// GUI thread only; PortAudio is initialised on the first Open or HasInput, not before.
class PortAudioDevice : public AudioDevice {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr unsigned long kFramesPerBuffer = 256;

    PortAudioDevice();
    ~PortAudioDevice() override;

    int SampleRate() const override { return kSampleRate; }
    void Open(AudioCallback* callback, bool withInput) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    bool HasInput() const override;
    int64_t OutputLatencyFrames() const override { return outputLatencyFrames_; }
    int64_t InputLatencyFrames() const override { return inputLatencyFrames_; }
    bool MeasuresRoundTrip() const override { return true; }
    // Any thread: callbacks so far whose output or input ran dry or overflowed (each moves
    // the music against the voice).
    int64_t GlitchCount() const { return glitches_.load(std::memory_order_relaxed); }
    int64_t CurrentRoundTripFrames() const noexcept override {
        return roundTripFrames_.load(std::memory_order_relaxed);
    }
    // The sound server's sinks or sources when there is a server, else PortAudio's devices.
    std::vector<DeviceInfo> ListDevices(DeviceDirection direction) const override;

private:
    void Initialize() const;

    mutable bool initialized_ = false;
    std::unique_ptr<PaStream, PaStreamCloser> stream_;
    int64_t outputLatencyFrames_ = 0;
    int64_t inputLatencyFrames_ = 0;
    // What the stream callback reaches: the engine and the measured round trip.
    std::unique_ptr<CallbackBridge> bridge_;
    std::atomic<int64_t> roundTripFrames_{-1};
    std::atomic<int64_t> glitches_{0};
};

}  // namespace sonavel
