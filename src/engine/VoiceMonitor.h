// Live monitoring: the microphone through a gain and the voice's reverb into the headphones, inside the audio callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/RealtimeEffect.h"
#include "signal/VoiceReverb.h"

namespace sonavel {

// Setters and getters on any thread, never blocking; Process on the audio thread only. Off by
// default. Switching on or off and changing the gain glide over a few milliseconds (no click);
// a change of reverb takes effect at the next callback.
class VoiceMonitor : public RealtimeEffect {
public:
    // GUI thread: allocates the reverb's lines for the stream's rate.
    explicit VoiceMonitor(int sampleRate);

    void SetOn(bool on) noexcept { on_.store(on, std::memory_order_relaxed); }
    bool On() const noexcept { return on_.load(std::memory_order_relaxed); }
    // 0..1 (full scale: the microphone as it comes).
    void SetGain(float gain) noexcept { gain_.store(gain, std::memory_order_relaxed); }
    float Gain() const noexcept { return gain_.load(std::memory_order_relaxed); }
    void SetAmount(ReverbAmount amount) noexcept { amount_.store(int(amount), std::memory_order_relaxed); }
    ReverbAmount Amount() const noexcept { return ReverbAmount(amount_.load(std::memory_order_relaxed)); }

    void Process(const float* input, float* output, int64_t frames) noexcept override;

private:
    static constexpr int64_t kChunkFrames = 256;
    std::atomic<bool> on_{false};
    std::atomic<float> gain_{1.0f};
    std::atomic<int> amount_{int(ReverbAmount::kDry)};
    // Audio thread.
    VoiceReverb reverb_;
    float rampStep_;
    float current_ = 0;
    bool silent_ = true;
    float mono_[kChunkFrames] = {};
    float wet_[kChunkFrames * 2] = {};
};

}  // namespace sonavel
