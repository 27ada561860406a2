// The voice effects a singer picks by name (人声效果), each a chain of plugins from Debian's LV2 packages, with the
// built-in reverb in its place when a plugin is missing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lv2/ChainSpec.h"
#include "lv2/Lv2Chain.h"
#include "signal/VoiceEffect.h"
#include "signal/VoiceReverb.h"

namespace sonavel {

struct VoicePreset {
    std::string name;     // 原声, KTV, 录音棚 ...
    std::string summary;  // one line on how it sounds
    ChainSpec chain;      // empty: the voice as it is
    ReverbAmount fallback = ReverbAmount::kDry;
};

// In the order the menu offers them; the first is 原声.
const std::vector<VoicePreset>& VoicePresets();
const VoicePreset* FindVoicePreset(std::string_view name);
// The name a chain of the user's own goes by.
inline constexpr std::string_view kCustomVoiceEffect = "自定义";

// The Debian package that installs the plugin of uri ("" when the studio does not know it).
std::string PackageOf(const std::string& uri);

// What stands on the voice once a chain was asked for.
struct BuiltVoiceEffect {
    std::unique_ptr<VoiceEffect> effect;  // null: the voice as it is (an empty chain)
    Lv2Chain* chain = nullptr;            // effect as a plugin chain, when it is one
    bool fellBack = false;                // the built-in reverb stands in for a missing plugin
    std::string missingPackage;           // which package brings it ("" when unknown)
    std::string missingUri;
    // For the window: which plugin is missing, the package that brings it, what plays instead.
    std::string Warning() const;
};

// Any thread but the audio thread. A chain whose plugins are all installed is built as it is; otherwise the
// built-in reverb at fallback (kDry: the voice as it is) stands in.
BuiltVoiceEffect BuildVoiceEffect(const ChainSpec& chain, ReverbAmount fallback, int sampleRate);

// The built-in reverb as a voice effect: what stands in for a missing chain.
std::unique_ptr<VoiceEffect> MakeReverbEffect(ReverbAmount amount, int sampleRate);

}  // namespace sonavel
