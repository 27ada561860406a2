// The sound card through PortAudio: one stream of stereo float frames at 44100 Hz.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "device/AudioDevice.h"

typedef void PaStream;

namespace sonavel {

struct CallbackBridge;

struct PaStreamCloser {
    void operator()(PaStream* stream) const;
};

// GUI thread only (Prepare on a worker while nothing else touches it); PortAudio is initialised
// by Prepare or on the first Open or HasInput, not before, and HasInput then blocks while it
// lists the devices. Open and Close block while the stream starts and stops; Counters and
// CurrentRoundTripFrames are read from any thread without blocking.
class PortAudioDevice : public AudioDevice {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr unsigned long kFramesPerBuffer = 256;
    // What the sound server may hold of our output. Takes are lined up whatever the latency, so
    // a deep buffer costs nothing but a slower start and stop of playback, and it carries the
    // stream through a busy machine's scheduling gaps, where a shallow one runs dry (each time
    // moving the music against the voice).
    static constexpr double kOutputLatencySeconds = 0.15;
    // A stream that called back no more for this long has failed when its sound server no
    // longer answers (a busy machine can hold a live stream back that long).
    static constexpr std::chrono::milliseconds kSilentLimit{500};
    // Close gives up on a stop that takes longer (and leaves it to its thread).
    static constexpr std::chrono::milliseconds kCloseLimit{1000};

    PortAudioDevice();
    ~PortAudioDevice() override;

    // Initialises PortAudio (ALSA lists its devices, loading plugins: up to a second or more)
    // and plays a tenth of a second of silence to wake the sound server's output. Blocks.
    void Prepare() override;
    int SampleRate() const override { return kSampleRate; }
    void Open(AudioCallback* callback, bool withInput) override;
    void Close() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    bool HasInput() const override;
    int64_t OutputLatencyFrames() const override { return outputLatencyFrames_; }
    int64_t InputLatencyFrames() const override { return inputLatencyFrames_; }
    bool MeasuresRoundTrip() const override { return true; }
    const char* PathName() const override { return "PortAudio"; }
    bool StreamFailed() const noexcept override;
    StreamCounters Counters() const noexcept override {
        return {underruns_.load(std::memory_order_relaxed), overruns_.load(std::memory_order_relaxed)};
    }
    int64_t CurrentRoundTripFrames() const noexcept override {
        return roundTripFrames_.load(std::memory_order_relaxed);
    }
    // The sound server's sinks or sources when there is a server, else PortAudio's devices.
    std::vector<DeviceInfo> ListDevices(DeviceDirection direction) const override;

private:
    void Initialize() const;

    mutable bool initialized_ = false;
    // A stream was left to a stop that hung: PortAudio is never terminated.
    bool abandoned_ = false;
    int64_t openedNs_ = 0;  // steady clock, when the open stream started
    // The silence (by its last callback) whose server was found answering.
    mutable int64_t silenceChecked_ = -1;
    std::unique_ptr<PaStream, PaStreamCloser> stream_;
    int64_t outputLatencyFrames_ = 0;
    int64_t inputLatencyFrames_ = 0;
    // What the stream callback reaches: the engine and the measured round trip.
    std::unique_ptr<CallbackBridge> bridge_;
    std::atomic<int64_t> roundTripFrames_{-1};
    std::atomic<int64_t> underruns_{0};
    std::atomic<int64_t> overruns_{0};
};

}  // namespace sonavel
