// The named voice effects on the command line, and the voice read through one.
#include "VoiceEffectOption.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "lv2/Lv2Host.h"

namespace sonavel::cli {

VoicePreset ResolveVoiceEffect(const std::string& name) {
    if (const VoicePreset* preset = FindVoicePreset(name)) return *preset;
    // Presets are tried first, so a preset wins over a plugin of the same name. A plugin is
    // wrapped as a dry preset with a chain of one, and callers handle both alike.
    if (Lv2Host::Shared().Find(name)) return VoicePreset{name, "", ChainSpec{{{name, {}}}}, ReverbAmount::kDry};
    std::string names;
    for (const VoicePreset& preset : VoicePresets()) names += (names.empty() ? "" : ", ") + preset.name;
    throw std::invalid_argument("unknown voice effect \"" + name + "\": choose " + names +
                                ", or the URI of an installed LV2 effect (sonavel-mix effects lists them)");
}

namespace {
// The buffers are sized from this, so no pull and no Process call may exceed it.
constexpr int64_t kBlockFrames = 1024;
}

// The effect must not be null. Latency is read through effect_, as the parameter is already moved
// from, and skipFrames_ must be declared before tailFrames_, which copies it.
EffectedVoice::EffectedVoice(Pull pull, int channels, std::unique_ptr<VoiceEffect> effect)
    : pull_(std::move(pull)),
      channels_(channels),
      effect_(std::move(effect)),
      skipFrames_(std::max<int64_t>(0, effect_->LatencyFrames())),
      tailFrames_(skipFrames_),
      in_(size_t(kBlockFrames * channels)),
      mono_(size_t(kBlockFrames)),
      stereo_(size_t(kBlockFrames * 2)) {}

// With latency 100 and a voice of 1000 frames, the first block loses 100 and writes 900; 100
// frames of silence then push out the rest, 1000 in all. out needs room for 2 * maxFrames samples.
int64_t EffectedVoice::Read(int16_t* out, int64_t maxFrames) {
    int64_t written = 0;
    while (written < maxFrames) {
        int64_t n = 0;
        // Asks for the frames about to be dropped as well, yet never for more than out can still
        // hold.
        const int64_t want = std::min(kBlockFrames, maxFrames - written + skipFrames_);
        if (!ended_) {
            n = pull_(in_.data(), std::min(want, kBlockFrames));
            // Only a pull of 0 ends the voice; a short one does not.
            if (n == 0) ended_ = true;
            for (int64_t f = 0; f < n; ++f) {
                float sum = 0;
                for (int c = 0; c < channels_; ++c) sum += in_[size_t(f * channels_ + c)];
                mono_[size_t(f)] = sum / float(channels_) / 32768.0f;
            }
        }
        if (ended_) {
            // Past the voice's end: silence, for as long as the latency held back.
            n = std::min({want, kBlockFrames, tailFrames_});
            if (n == 0) break;
            tailFrames_ -= n;
            std::fill_n(mono_.begin(), n, 0.0f);
        }
        effect_->Process(mono_.data(), stereo_.data(), n);
        const int64_t dropped = std::min(n, skipFrames_);
        skipFrames_ -= dropped;
        for (int64_t f = dropped; f < n; ++f) {
            for (int c = 0; c < 2; ++c) {
                // Clamped before the cast because full scale, 1.0, gives 32768, one more than
                // int16_t holds.
                out[2 * written + c] =
                    int16_t(std::lround(std::clamp(stereo_[size_t(2 * f + c)] * 32768.0f, -32768.0f, 32767.0f)));
            }
            ++written;
        }
    }
    return written;
}

}  // namespace sonavel::cli
