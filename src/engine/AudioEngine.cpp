// The audio callback's work: sums the playing voices and feeds the recorders' rings.
//
// Everything here runs on the audio thread: no allocation, no lock, no logging, no FFmpeg
// or Qt call. Commands arrive through the lock-free command queue; notices go back through
// the notice queue; positions and counts are published through the slots' atomics.
#include "engine/AudioEngine.h"

#include <algorithm>

#include "engine/RoundTripProbe.h"

namespace sonavel {

namespace {
constexpr float kFullScale = 32768.0f;
constexpr double kRampSeconds = 0.005;  // volume changes glide over this time to avoid clicks
// A fresh stream's clock jumps while the server fills its buffers; steps count after this.
constexpr int64_t kDelayGraceMs = 2000;

inline float SampleAt(const int16_t* data, int64_t frames, int channels, int64_t frame, int channel) {
    frame = std::clamp<int64_t>(frame, 0, frames - 1);
    return float(data[frame * channels + (channels == 2 ? channel : 0)]) / kFullScale;
}

// Cubic Hermite (Catmull-Rom) through four neighbouring samples; exact at t == 0.
inline float Hermite(float xm1, float x0, float x1, float x2, float t) {
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}
}  // namespace

AudioEngine::AudioEngine(int deviceRate, const AudioDevice* device)
    : deviceRate_(deviceRate), device_(device), delays_(deviceRate, int64_t(deviceRate) * kDelayGraceMs / 1000) {}

void AudioEngine::StreamOpening() noexcept { delays_.Reset(); }

void AudioEngine::Process(const float* input, float* output, int64_t frames) noexcept {
    std::fill(output, output + frames * AudioDevice::kChannels, 0.0f);
    if (holdFrames_ > 0) {
        holdFrames_ -= frames;
    } else {
        // A hold stops the batch behind it: those commands start together once it is over.
        EngineCommand command;
        while (holdFrames_ <= 0 && commands_.Pop(command)) Apply(command);
        if (holdFrames_ > 0) holdFrames_ -= frames;
    }

    bool playing = false, capturing = false;
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        if (voices_[slot].active && !voices_[slot].paused) {
            RenderVoice(slot, output, frames);
            playing = true;
        }
    }
    if (input != nullptr) {
        for (int slot = 0; slot < kMaxSlots; ++slot) {
            if (captures_[slot].active) {
                CaptureInto(slot, input, output, frames);
                capturing = true;
            }
        }
    }
    // The insert (live monitoring) joins after the takes took their dry input and what played.
    if (RealtimeEffect* insert = insert_.load(std::memory_order_acquire); insert != nullptr && input != nullptr) {
        insert->Process(input, output, frames);
    }
    for (int64_t i = 0; i < frames * AudioDevice::kChannels; ++i) output[i] = std::clamp(output[i], -1.0f, 1.0f);
    if (probe_ != nullptr) RunProbe(input, output, frames);
    // The input check meters from the first block, the hold's too.
    levels_.Measure(input, output, frames, capturing, playing);
    if (input != nullptr && device_ != nullptr) {
        delays_.Add(device_->CurrentRoundTripFrames(), frames);
        if (delays_.Steps() != delaySteps_.load(std::memory_order_relaxed)) {
            delaySteps_.store(delays_.Steps(), std::memory_order_release);
        }
    }
    deviceFrames_.store(deviceFrames_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
}

void AudioEngine::RunProbe(const float* input, float* output, int64_t frames) noexcept {
    probe_->Run(probeFrames_, input, output, frames);
    probeFrames_ += frames;
    if (probe_->Complete()) {
        notices_.Push({EngineNotice::kProbeReleased, 0, probeGen_, false, 0});
        probe_ = nullptr;
    }
}

void AudioEngine::Apply(const EngineCommand& c) noexcept {
    if (c.slot < 0 || c.slot >= kMaxSlots) return;
    Voice& voice = voices_[c.slot];
    Capture& capture = captures_[c.slot];
    switch (c.kind) {
        case EngineCommand::kStartPlay:
            if (voice.active) ReleaseVoice(c.slot, false);
            voice.active = true;
            voice.paused = false;
            voice.gen = c.gen;
            voice.data = c.data;
            voice.frames = c.contentFrames;
            voice.readyFrames = c.readyFrames;
            voice.channels = c.channels;
            voice.position = double(c.startFrame);
            voice.step = double(c.sampleRate) / double(deviceRate_);
            voice.endFrame = c.endFrame;
            voice.gain = float(shared_[c.slot].playVolume.load(std::memory_order_relaxed)) / 65535.0f;
            shared_[c.slot].playPosition.store(Pack(c.gen, c.startFrame), std::memory_order_release);
            if (c.startFrame >= c.endFrame || c.contentFrames <= 0) ReleaseVoice(c.slot, true);
            break;
        case EngineCommand::kPause:
            if (voice.active && voice.gen == c.gen) voice.paused = true;
            break;
        case EngineCommand::kResume:
            if (voice.active && voice.gen == c.gen) voice.paused = false;
            break;
        case EngineCommand::kStopPlay:
            if (voice.active && voice.gen == c.gen) ReleaseVoice(c.slot, false);
            break;
        case EngineCommand::kStartRecord:
            if (capture.active) notices_.Push({EngineNotice::kRecordReleased, c.slot, capture.gen, false, 0});
            capture.active = true;
            capture.gen = c.gen;
            capture.ring = c.ring;
            capture.played = c.playedRing;
            capture.callbacks = 0;
            capture.measured = 0;
            capture.written = 0;
            capture.clockMeasured = !c.measureShift || device_ == nullptr;
            if (capture.clockMeasured) {
                shared_[c.slot].recordShift.Decide(c.gen, c.dropFrames);
                PublishClock(c.slot, kNoClock);
            }
            shared_[c.slot].capturedFrames.store(Pack(c.gen, 0), std::memory_order_release);
            break;
        case EngineCommand::kStopRecord:
            if (capture.active && capture.gen == c.gen) {
                capture.active = false;
                capture.ring = nullptr;
                capture.played = nullptr;
                notices_.Push({EngineNotice::kRecordReleased, c.slot, c.gen, false, 0});
            }
            break;
        case EngineCommand::kHold:
            // A hold that replaces an unfinished one lets its probe go, heard or not.
            if (probe_ != nullptr) notices_.Push({EngineNotice::kProbeReleased, 0, probeGen_, false, 0});
            holdFrames_ = c.holdFrames;
            probe_ = c.probe;
            probeGen_ = c.gen;
            probeFrames_ = 0;
            break;
    }
}

void AudioEngine::ReleaseVoice(int slot, bool reachedEnd) noexcept {
    Voice& voice = voices_[slot];
    const int64_t reached = reachedEnd ? voice.endFrame : std::min<int64_t>(int64_t(voice.position), voice.endFrame);
    shared_[slot].playPosition.store(Pack(voice.gen, reached), std::memory_order_release);
    voice.active = false;
    voice.data = nullptr;
    // A full queue only delays freeing the snapshot; the editor's state then follows its own stop.
    notices_.Push({EngineNotice::kPlayReleased, slot, voice.gen, reachedEnd, reached});
}

void AudioEngine::RenderVoice(int slot, float* output, int64_t frames) noexcept {
    Voice& v = voices_[slot];
    const float target = float(shared_[slot].playVolume.load(std::memory_order_relaxed)) / 65535.0f;
    const float rampStep = float(1.0 / (kRampSeconds * deviceRate_));
    // A render still being written is read up to what it published; frames beyond play silent.
    const int64_t readable =
        v.readyFrames != nullptr ? std::min(v.frames, v.readyFrames->load(std::memory_order_acquire)) : v.frames;
    for (int64_t f = 0; f < frames; ++f) {
        if (v.position >= double(v.endFrame)) {
            ReleaseVoice(slot, true);
            return;
        }
        const int64_t i = int64_t(v.position);
        const float t = float(v.position - double(i));
        float left = 0.0f, right = 0.0f;
        if (i >= readable) {
            // Not yet rendered: silence, while the position keeps the playback's time.
        } else if (t == 0.0f) {
            left = SampleAt(v.data, readable, v.channels, i, 0);
            right = SampleAt(v.data, readable, v.channels, i, 1);
        } else {
            left = Hermite(
                SampleAt(v.data, readable, v.channels, i - 1, 0), SampleAt(v.data, readable, v.channels, i, 0),
                SampleAt(v.data, readable, v.channels, i + 1, 0), SampleAt(v.data, readable, v.channels, i + 2, 0), t);
            right = Hermite(
                SampleAt(v.data, readable, v.channels, i - 1, 1), SampleAt(v.data, readable, v.channels, i, 1),
                SampleAt(v.data, readable, v.channels, i + 1, 1), SampleAt(v.data, readable, v.channels, i + 2, 1), t);
        }
        if (v.gain != target)
            v.gain = v.gain < target ? std::min(target, v.gain + rampStep) : std::max(target, v.gain - rampStep);
        output[2 * f] += left * v.gain;
        output[2 * f + 1] += right * v.gain;
        v.position += v.step;
    }
    shared_[slot].playPosition.store(Pack(v.gen, std::min<int64_t>(int64_t(v.position), v.endFrame)),
                                     std::memory_order_release);
    if (v.position >= double(v.endFrame)) ReleaseVoice(slot, true);
}

bool AudioEngine::CaptureHasRoom(int64_t frames) const noexcept {
    for (const Capture& c : captures_) {
        if (c.active && c.ring != nullptr && c.ring->Free() < size_t(frames * AudioDevice::kChannels)) return false;
    }
    return true;
}

void AudioEngine::CaptureInto(int slot, const float* input, const float* output, int64_t frames) noexcept {
    Capture& c = captures_[slot];
    if (!c.clockMeasured) MeasureClock(slot);
    const float gain = float(shared_[slot].recordVolume.load(std::memory_order_relaxed)) / 65535.0f;
    constexpr int64_t kChunkFrames = 256;
    float chunk[kChunkFrames * AudioDevice::kChannels];
    float played[kChunkFrames];
    for (int64_t f = 0; f < frames;) {
        const int64_t n = std::min(kChunkFrames, frames - f);
        for (int64_t i = 0; i < n * AudioDevice::kChannels; ++i)
            chunk[i] = input[f * AudioDevice::kChannels + i] * gain;
        const size_t written = c.ring->Write(chunk, size_t(n * AudioDevice::kChannels));
        const int64_t writtenFrames = int64_t(written) / AudioDevice::kChannels;
        c.written += writtenFrames;
        if (c.played != nullptr) {
            // Frame for frame with the capture (the played ring has room for more).
            for (int64_t i = 0; i < writtenFrames; ++i) {
                played[i] = 0.5f * (output[2 * (f + i)] + output[2 * (f + i) + 1]);
            }
            c.played->Write(played, size_t(writtenFrames));
        }
        if (writtenFrames < n) break;  // writer fell behind: the rest is lost
        f += n;
    }
    shared_[slot].capturedFrames.store(Pack(c.gen, c.written), std::memory_order_release);
}

// What this callback captures was sung to music that left the stream one round trip earlier;
// the stream's clock gives that round trip for every callback, roughly. The GUI side weighs it
// against the probe's measurement.
void AudioEngine::MeasureClock(int slot) noexcept {
    Capture& c = captures_[slot];
    ++c.callbacks;
    if (c.callbacks <= kSettleCallbacks) return;
    const int64_t roundTrip = device_->CurrentRoundTripFrames();
    if (roundTrip >= 0 && roundTrip < deviceRate_) c.measurements[c.measured++] = roundTrip;
    if (c.measured == kMeasureCallbacks) {
        // Measured against a loopback: right after a stream opens, the clock reports far more
        // than the real delay for a while, and steady values scatter a few ms around it. The
        // lower decile stays nearest the delay in both cases; the median does not.
        std::sort(c.measurements, c.measurements + kMeasureCallbacks);  // in place, no allocation
        PublishClock(slot, c.measurements[kMeasureCallbacks / 10]);
    } else if (c.callbacks > kSettleCallbacks + 4 * kMeasureCallbacks) {
        PublishClock(slot, kNoClock);  // the stream's clock gives nothing usable
    }
}

void AudioEngine::PublishClock(int slot, int64_t frames) noexcept {
    shared_[slot].clockShift.Publish(captures_[slot].gen, frames);
    captures_[slot].clockMeasured = true;
}

}  // namespace sonavel
