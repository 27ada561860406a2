// A sound card for tests: the test drives its clock and provides what the microphone hears.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "device/AudioDevice.h"

namespace sonavel {

// The "audio thread" of this device is whichever thread calls Advance (the test's). Every method
// is called on the test's thread and returns at once, but Prepare (SetPrepareDelay) and Advance
// (which runs the callback).
class VirtualDevice : public AudioDevice {
public:
    explicit VirtualDevice(int sampleRate = 44100, int64_t blockFrames = 256);

    // Counts its calls and remembers the thread; waits SetPrepareDelay first.
    void Prepare() override;
    int SampleRate() const override;
    void Open(AudioCallback* callback, bool withInput) override;
    void Close() override;
    bool IsOpen() const override;
    bool HasInput() const override;
    int64_t OutputLatencyFrames() const override;
    int64_t InputLatencyFrames() const override;
    int64_t CurrentRoundTripFrames() const noexcept override { return clockRoundTrip_.load(); }
    bool MeasuresRoundTrip() const override { return measures_; }
    StreamCounters Counters() const noexcept override { return {underruns_.load(), overruns_.load()}; }

    // Runs the callback for frames device frames, in blocks of blockFrames. Does nothing
    // (but count time) while the stream is closed.
    void Advance(int64_t frames);
    void AdvanceMs(int64_t ms);
    int64_t FrameClock() const { return clockFrames_; }

    // Interleaved stereo capture, consumed as the clock runs; silence after its end.
    void SetCapture(std::vector<float> interleavedStereo);
    // Everything the stream played (interleaved stereo), since construction or ClearOutput.
    const std::vector<float>& Output() const { return output_; }
    void ClearOutput() { output_.clear(); }

    void SetLatency(int64_t outputFrames, int64_t inputFrames);
    // Like a sound server's stream: takes are measured (MeasuresRoundTrip) and the clock reports
    // clockFrames as every callback's round trip (-1: nothing). May change while running.
    void SetMeasuresRoundTrip(bool measures) { measures_ = measures; }
    void SetClockRoundTrip(int64_t clockFrames) { clockRoundTrip_.store(clockFrames); }
    // The microphone also hears what the stream played delayFrames earlier (at least one
    // block), at gain: a loopback, as from a speaker. Counts from the next frame played.
    void SetLoopback(int64_t delayFrames, float gain);
    // The loopback's delay changes from now on, as when a sound server runs dry for a moment.
    void MoveLoopback(int64_t delayFrames) { loopbackDelay_ = std::max(delayFrames, blockFrames_); }
    // The stream reports underruns and overruns, as after a busy moment.
    void AddUnderruns(int64_t count) { underruns_.fetch_add(count); }
    void AddOverruns(int64_t count) { overruns_.fetch_add(count); }
    void SetPrepareDelay(int64_t ms) { prepareDelayMs_ = ms; }
    int PrepareCount() const { return prepareCount_.load(); }
    std::thread::id PrepareThread() const { return prepareThread_; }
    void SetHasInput(bool hasInput) { hasInput_ = hasInput; }
    // Makes Open fail like a machine without a sound card.
    void SetFailOpen(bool fail) { failOpen_ = fail; }
    int OpenCount() const { return openCount_; }
    bool OpenWithInput() const { return open_ && withInput_; }

    // Devices it offers to be chosen; a chosen id missing from them falls back to the default
    // with a notice, like a card that was unplugged.
    void SetDevices(DeviceDirection direction, std::vector<DeviceInfo> devices);
    std::vector<DeviceInfo> ListDevices(DeviceDirection direction) const override;
    // The device the open stream runs on ("" for the default; input "" too without capture).
    const std::string& StreamDevice(DeviceDirection direction) const { return streamDevice_[int(direction)]; }

private:
    // This clock runs as fast as the test drives it: a take's writer thread, held back by a
    // loaded machine, could fall a whole ring behind, which on a real card takes seconds of real
    // time. The clock waits for it instead (at most a few seconds, so that a writer that never
    // reads shows as lost frames, not as a hung test).
    void WaitForCaptureRoom(int64_t frames) const;

    int sampleRate_;
    int64_t blockFrames_;
    AudioCallback* callback_ = nullptr;
    bool open_ = false;
    bool withInput_ = false;
    bool hasInput_ = true;
    bool failOpen_ = false;
    int openCount_ = 0;
    int64_t clockFrames_ = 0;
    int64_t outputLatency_ = 0;
    int64_t inputLatency_ = 0;
    std::vector<float> capture_;
    size_t captureRead_ = 0;
    std::vector<float> output_;
    std::vector<float> inBlock_;
    std::vector<float> outBlock_;
    bool measures_ = false;
    std::atomic<int64_t> clockRoundTrip_{-1};
    std::atomic<int64_t> underruns_{0};
    std::atomic<int64_t> overruns_{0};
    int64_t loopbackDelay_ = 0;
    float loopbackGain_ = 0;
    int64_t loopbackStart_ = 0;  // clock frame of played_[0]
    std::vector<float> played_;  // what the stream played since the loopback was set
    int64_t prepareDelayMs_ = 0;
    std::atomic<int> prepareCount_{0};
    std::thread::id prepareThread_;
    std::vector<DeviceInfo> devices_[2];
    std::string streamDevice_[2];
};

}  // namespace sonavel
