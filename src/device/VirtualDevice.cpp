// The test sound card: the caller of Advance is its audio thread and its clock.
#include "device/VirtualDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/AudioTypes.h"

namespace sonavel {

// Simulates a sound card whose time moves only inside Advance. Open checks the request and stores
// the callback; Advance then cuts the frames into blocks, builds each block's input from the
// scripted capture and the loopback, runs the callback and records what it played. The capture
// position, the clock and the loopback's history move together after each block, open or not.
// Blocks hold at least one frame, since Advance would loop forever on empty ones.
VirtualDevice::VirtualDevice(int sampleRate, int64_t blockFrames)
    : sampleRate_(sampleRate),
      blockFrames_(std::max<int64_t>(1, blockFrames)),
      inBlock_(size_t(blockFrames_ * kChannels)),
      outBlock_(size_t(blockFrames_ * kChannels)) {}

void VirtualDevice::Prepare() {
    std::this_thread::sleep_for(std::chrono::milliseconds(prepareDelayMs_));
    prepareThread_ = std::this_thread::get_id();
    // Raised after the thread id is stored, so whoever sees the first count can read the id.
    prepareCount_.fetch_add(1);
}

int VirtualDevice::SampleRate() const { return sampleRate_; }

void VirtualDevice::Open(AudioCallback* callback, bool withInput) {
    // Both refusals come before any member changes, so a failed Open leaves the earlier state and
    // openCount_ as they were.
    if (failOpen_)
        throw AudioError("Cannot play sound: no sound card was found (the virtual device refused).",
                         ErrorKind::NoDevice);
    if (withInput && !hasInput_) throw AudioError("Cannot record: no recording device.", ErrorKind::NoDevice);
    callback_ = callback;
    withInput_ = withInput;
    open_ = true;
    ++openCount_;
    for (DeviceDirection direction : {DeviceDirection::kOutput, DeviceDirection::kInput}) {
        std::string& stream = streamDevice_[int(direction)];
        stream.clear();
        if (direction == DeviceDirection::kInput && !withInput) continue;
        const std::string& chosen = ChosenDevice(direction);
        if (chosen.empty()) continue;
        const auto& offered = devices_[int(direction)];
        if (std::any_of(offered.begin(), offered.end(), [&](const DeviceInfo& d) { return d.id == chosen; })) {
            stream = chosen;
        } else {
            // Open still succeeds: the stream's id stays empty, which stands for the default.
            Notices().push_back(
                {direction, chosen, "The chosen device \"" + chosen + "\" is gone; the default is used."});
        }
    }
    NoteOpened(withInput);
}

void VirtualDevice::Close() {
    open_ = false;
    callback_ = nullptr;
    withInput_ = false;
    streamDevice_[0].clear();
    streamDevice_[1].clear();
}

void VirtualDevice::SetDevices(DeviceDirection direction, std::vector<DeviceInfo> devices) {
    devices_[int(direction)] = std::move(devices);
}

std::vector<DeviceInfo> VirtualDevice::ListDevices(DeviceDirection direction) const { return devices_[int(direction)]; }

bool VirtualDevice::IsOpen() const { return open_; }
bool VirtualDevice::HasInput() const { return hasInput_; }
int64_t VirtualDevice::OutputLatencyFrames() const { return outputLatency_; }
int64_t VirtualDevice::InputLatencyFrames() const { return inputLatency_; }

// The microphone hears as the clock runs, whether or not the stream is open.
void VirtualDevice::Advance(int64_t frames) {
    while (frames > 0) {
        // The last block may be short: 600 frames in blocks of 256 run as 256, 256 and 88.
        const int64_t n = std::min(frames, blockFrames_);
        const size_t values = size_t(n * kChannels);
        if (open_ && callback_ != nullptr) {
            const float* input = nullptr;
            if (withInput_) {
                WaitForCaptureRoom(n);
                for (size_t i = 0; i < values; ++i) {
                    const size_t at = captureRead_ + i;
                    inBlock_[i] = at < capture_.size() ? capture_[at] : 0.0f;
                }
                for (int64_t f = 0; loopbackGain_ != 0 && f < n; ++f) {
                    // Turns the clock into an index into played_. With a start of 1000 and a delay
                    // of 256, frame 1256 hears played_ frame 0, and earlier frames come out
                    // negative and hear nothing.
                    const int64_t from = clockFrames_ + f - loopbackDelay_ - loopbackStart_;
                    if (from < 0 || size_t(2 * from + 1) >= played_.size()) continue;
                    inBlock_[size_t(2 * f)] += loopbackGain_ * played_[size_t(2 * from)];
                    inBlock_[size_t(2 * f + 1)] += loopbackGain_ * played_[size_t(2 * from + 1)];
                }
                input = inBlock_.data();
            }
            callback_->Process(input, outBlock_.data(), n);
            output_.insert(output_.end(), outBlock_.begin(), outBlock_.begin() + ptrdiff_t(values));
        }
        if (loopbackGain_ != 0) {
            if (open_ && callback_ != nullptr) {
                played_.insert(played_.end(), outBlock_.begin(), outBlock_.begin() + ptrdiff_t(values));
            } else {
                // Silence fills the time without a callback, because the index above relies on one
                // played_ frame for each clock frame.
                played_.insert(played_.end(), values, 0.0f);
            }
        }
        captureRead_ = std::min(capture_.size(), captureRead_ + values);
        clockFrames_ += n;
        frames -= n;
    }
}

// Needs a callback, which Advance has checked. After five seconds the block runs anyway, room or
// not.
void VirtualDevice::WaitForCaptureRoom(int64_t frames) const {
    constexpr auto kLongestWait = std::chrono::seconds(5);
    const auto start = std::chrono::steady_clock::now();
    while (!callback_->CaptureHasRoom(frames) && std::chrono::steady_clock::now() - start < kLongestWait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The division drops part frames: at 44100 Hz, 10 ms is 441 frames, but ten calls of 1 ms give
// 440.
void VirtualDevice::AdvanceMs(int64_t ms) { Advance(ms * sampleRate_ / 1000); }

void VirtualDevice::SetCapture(std::vector<float> interleavedStereo) {
    capture_ = std::move(interleavedStereo);
    captureRead_ = 0;
}

void VirtualDevice::SetLoopback(int64_t delayFrames, float gain) {
    // With a delay of at least one block, the loopback reads only frames from earlier blocks,
    // never the one still being made.
    loopbackDelay_ = std::max(delayFrames, blockFrames_);
    loopbackGain_ = gain;
    loopbackStart_ = clockFrames_;
    played_.clear();
}

void VirtualDevice::SetLatency(int64_t outputFrames, int64_t inputFrames) {
    outputLatency_ = outputFrames;
    inputLatency_ = inputFrames;
}

}  // namespace sonavel
