// Live monitoring on the audio thread: no allocation, no lock, no log.
#include "engine/VoiceMonitor.h"

#include <algorithm>

namespace sonavel {

namespace {
constexpr double kRampSeconds = 0.005;
}

VoiceMonitor::VoiceMonitor(int sampleRate) : reverb_(sampleRate), rampStep_(float(1.0 / (kRampSeconds * sampleRate))) {}

void VoiceMonitor::SetEffect(std::unique_ptr<VoiceEffect> effect) {
    effect_.store(effect.get(), std::memory_order_seq_cst);
    const uint64_t ended = callbacksEnded_.load(std::memory_order_seq_cst);
    if (owned_ != nullptr) retired_.push_back({std::move(owned_), ended});
    owned_ = std::move(effect);
    FreeRetired();
}

void VoiceMonitor::FreeRetired() {
    const uint64_t ended = callbacksEnded_.load(std::memory_order_acquire);
    // A callback that took the old effect began before it was replaced, and ends by raising the count.
    std::erase_if(retired_, [ended](const Retired& r) { return ended > r.endedWhenRetired; });
}

void VoiceMonitor::Process(const float* input, float* output, int64_t frames) noexcept {
    Run(input, output, frames);
    callbacksEnded_.fetch_add(1, std::memory_order_release);
}

void VoiceMonitor::Run(const float* input, float* output, int64_t frames) noexcept {
    const float target =
        on_.load(std::memory_order_relaxed) ? std::clamp(gain_.load(std::memory_order_relaxed), 0.0f, 1.0f) : 0.0f;
    if (target == 0 && current_ == 0) {
        // Off: the next switch-on starts from a silent room, not from the old tail.
        if (!silent_) {
            reverb_.Reset();
            silent_ = true;
        }
        return;
    }
    silent_ = false;
    VoiceEffect* const effect = effect_.load(std::memory_order_seq_cst);
    const VoiceReverb::Settings settings = VoiceReverb::SettingsFor(Amount());
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(kChunkFrames, frames - done);
        for (int64_t f = 0; f < n; ++f) {
            if (current_ != target) {
                current_ =
                    current_ < target ? std::min(target, current_ + rampStep_) : std::max(target, current_ - rampStep_);
            }
            const float* in = input + 2 * (done + f);
            mono_[f] = 0.5f * (in[0] + in[1]) * current_;
        }
        if (effect != nullptr) {
            effect->Process(mono_, wet_, n);
        } else {
            reverb_.Process(mono_, wet_, n, settings);
        }
        float* out = output + 2 * done;
        for (int64_t i = 0; i < 2 * n; ++i) out[i] += wet_[i];
        done += n;
    }
}

}  // namespace sonavel
