// A sound card for tests: the test drives its clock and provides what the microphone hears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/AudioDevice.h"

namespace sonavel {

// The "audio thread" of this device is whichever thread calls Advance (the test's).
class VirtualDevice : public AudioDevice {
public:
    explicit VirtualDevice(int sampleRate = 44100, int64_t blockFrames = 256);

    int SampleRate() const override;
    void Open(AudioCallback* callback, bool withInput) override;
    void Close() override;
    bool IsOpen() const override;
    bool HasInput() const override;
    int64_t OutputLatencyFrames() const override;
    int64_t InputLatencyFrames() const override;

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
    std::vector<DeviceInfo> devices_[2];
    std::string streamDevice_[2];
};

}  // namespace sonavel
