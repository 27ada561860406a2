// --voice-effect: a named voice effect (or one installed LV2 plugin) on the voice, read block by block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lv2/VoicePresets.h"

namespace sonavel::cli {

// The chain a --voice-effect value names: a preset's name, else the URI of an installed LV2 effect. Throws
// std::invalid_argument with the names to choose from when it names neither.
VoicePreset ResolveVoiceEffect(const std::string& name);

// A voice's frames through an effect, as stereo: the effect's latency taken off the front and its tail let out
// at the end, so the voice keeps its length to the frame.
class EffectedVoice {
public:
    using Pull = std::function<int64_t(int16_t* out, int64_t maxFrames)>;
    EffectedVoice(Pull pull, int channels, std::unique_ptr<VoiceEffect> effect);
    int64_t Read(int16_t* out, int64_t maxFrames);

private:
    Pull pull_;
    int channels_;
    std::unique_ptr<VoiceEffect> effect_;
    int64_t skipFrames_;
    int64_t tailFrames_;
    bool ended_ = false;
    std::vector<int16_t> in_;
    std::vector<float> mono_;
    std::vector<float> stereo_;
};

}  // namespace sonavel::cli
