// The sound card seen by the engine: a duplex stream of float frames at a fixed rate.
#pragma once

#include <cstdint>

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
};

}  // namespace sonavel
