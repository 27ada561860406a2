// Live monitoring: the microphone through a gain and the voice's reverb into the headphones, inside the audio callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/RealtimeEffect.h"
#include "signal/VoiceEffect.h"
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

    // GUI thread, never blocks: the voice goes through effect instead of the reverb (null: back to the reverb),
    // from the next callback on. The effect it replaces is freed here, on a later call or with the monitor, once
    // no callback can still be running it.
    void SetEffect(std::unique_ptr<VoiceEffect> effect);
    VoiceEffect* Effect() const { return owned_.get(); }
    // GUI thread: frees the replaced effects no callback runs any more.
    void FreeRetired();
    // GUI thread: how many replaced effects still wait to be freed.
    size_t RetiredCount() const { return retired_.size(); }

    void Process(const float* input, float* output, int64_t frames) noexcept override;

private:
    void Run(const float* input, float* output, int64_t frames) noexcept;

    static constexpr int64_t kChunkFrames = 256;
    std::atomic<bool> on_{false};
    std::atomic<float> gain_{1.0f};
    std::atomic<int> amount_{int(ReverbAmount::kDry)};
    // The effect the callback runs, and the count of callbacks ended: an effect taken out at count n is no longer
    // in use once the count passes n.
    std::atomic<VoiceEffect*> effect_{nullptr};
    std::atomic<uint64_t> callbacksEnded_{0};
    // GUI thread.
    std::unique_ptr<VoiceEffect> owned_;
    struct Retired {
        std::unique_ptr<VoiceEffect> effect;
        uint64_t endedWhenRetired = 0;
    };
    std::vector<Retired> retired_;
    // Audio thread.
    VoiceReverb reverb_;
    float rampStep_;
    float current_ = 0;
    bool silent_ = true;
    float mono_[kChunkFrames] = {};
    float wet_[kChunkFrames * 2] = {};
};

}  // namespace sonavel
