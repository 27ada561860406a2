// The named voice effects as plugin chains with their settings, and what stands in when a plugin is missing.
#include "lv2/VoicePresets.h"

#include "lv2/Lv2Host.h"

namespace sonavel {

namespace {

// Plugins the presets use; scripts/install-deps.sh installs their packages.
constexpr const char* kGate = "http://calf.sourceforge.net/plugins/Gate";
constexpr const char* kCompressor = "http://gareus.org/oss/lv2/darc#mono";
constexpr const char* kEqualiser = "http://gareus.org/oss/lv2/fil4#mono";
constexpr const char* kDeEsser = "http://drobilla.net/plugins/mda/DeEss";
// Dragonfly's room is left out: its tail wanders differently in every instance, so a mix would not sound as
// the monitor did.
constexpr const char* kRoom = "http://calf.sourceforge.net/plugins/Reverb";
// This URI lacks the urn:dragonfly: prefix its sibling below has, which is why PackageOf carries a
// separate entry for it.
constexpr const char* kHall = "https://github.com/michaelwillis/dragonfly-reverb";
constexpr const char* kPlate = "urn:dragonfly:plate";

// Keys are the plugins' own control symbols and must match them to the letter ("Ratio" beside
// "threshold"). A control not named here stays at the plugin's default, and Build clamps the named
// ones to their ranges.
std::vector<VoicePreset> MakePresets() {
    using C = std::vector<std::pair<std::string, float>>;
    // A gate that closes under the breath and the room's hiss, before anything raises them.
    const PluginSetting gate{kGate, C{{"threshold", 0.02f}, {"range", 0.1f}, {"ratio", 3}, {"release", 150}}};
    // Shared by KTV, 录音棚, 演唱会 and 温暖, so a change here alters all four.
    const PluginSetting compressor{kCompressor, C{{"threshold", -28}, {"Ratio", 0.5f}, {"attack", 0.008f}}};
    // Shared by 录音棚 and 明亮.
    const PluginSetting deEsser{kDeEsser, C{{"thresh", 0.4f}, {"freq", 0.6f}, {"hf_drive", 0.5f}}};
    // The order is the menu's. 原声 must stay first, and its empty chain makes BuildVoiceEffect
    // return no effect at all. The last field of an entry picks the built-in reverb that plays
    // when its chain cannot be built.
    return {
        {"原声", "不加效果，原本的声音", {}, ReverbAmount::kDry},
        {"KTV",
         "包房里的声音：压缩、提亮，带明显回声的混响",
         {{{kEqualiser, C{{"HighPass", 1}, {"HPfreq", 90}, {"gain2", -2}, {"HSgain", 2}}},
           compressor,
           {kHall, C{{"dry_level", 80},
                     {"early_level", 15},
                     {"late_level", 32},
                     {"size", 30},
                     {"delay", 20},
                     {"decay", 1.8f}}}}},
         ReverbAmount::kHall},
        {"录音棚",
         "干净贴耳：噪声门、均衡、压缩、去齿音和小房间",
         {{gate,
           {kEqualiser, C{{"HighPass", 1}, {"HPfreq", 80}, {"gain4", 2}, {"freq4", 3000}}},
           compressor,
           deEsser,
           {kRoom, C{{"room_size", 1}, {"decay_time", 0.6f}, {"amount", 0.12f}, {"predelay", 5}, {"dry", 1}}}}},
         ReverbAmount::kSmallRoom},
        {"演唱会",
         "大场馆：压缩、提亮，长而宽的大厅混响",
         {{compressor,
           {kEqualiser, C{{"HighPass", 1}, {"HPfreq", 100}, {"HSgain", 3}}},
           {kHall, C{{"dry_level", 75},
                     {"early_level", 15},
                     {"late_level", 35},
                     {"size", 50},
                     {"delay", 30},
                     {"decay", 3},
                     {"width", 130}}}}},
         ReverbAmount::kHall},
        {"温暖",
         "厚实柔和：低频加厚，高频收一点，板式混响",
         {{{kEqualiser, C{{"LSfreq", 150}, {"LSgain", 4}, {"HSgain", -3}}},
           compressor,
           {kPlate, C{{"dry_level", 80}, {"early_level", 20}, {"decay", 1.2f}}}}},
         ReverbAmount::kSmallRoom},
        {"明亮",
         "清脆通透：高频提亮、去齿音，短板式混响",
         {{{kEqualiser, C{{"HighPass", 1}, {"HPfreq", 100}, {"gain4", 3}, {"freq4", 3000}, {"HSgain", 5}}},
           deEsser,
           {kPlate, C{{"dry_level", 85}, {"early_level", 15}, {"decay", 0.8f}}}}},
         ReverbAmount::kSmallRoom},
    };
}

// The built-in reverb behind the voice-effect face.
class ReverbEffect final : public VoiceEffect {
public:
    // The amount is turned into settings once, here, so Process has nothing to look up on the
    // audio thread.
    ReverbEffect(ReverbAmount amount, int sampleRate)
        : reverb_(sampleRate), settings_(VoiceReverb::SettingsFor(amount)) {}
    // Reads frames samples of mono and writes interleaved stereo, so stereoOut must hold twice as
    // many.
    void Process(const float* mono, float* stereoOut, int64_t frames) noexcept override {
        reverb_.Process(mono, stereoOut, frames, settings_);
    }
    int64_t LatencyFrames() const noexcept override { return 0; }

private:
    VoiceReverb reverb_;
    VoiceReverb::Settings settings_;
};

}  // namespace

// The list is made on the first call, which C++ makes safe from several threads at once, and is
// not changed afterwards. References and pointers into it therefore stay good for the life of the
// process.
const std::vector<VoicePreset>& VoicePresets() {
    static const std::vector<VoicePreset> presets = MakePresets();
    return presets;
}

// The name must match exactly: "ktv" does not find "KTV". Null also comes back for 自定义, the name
// of a user's own chain, which is not in the list. The pointer belongs to the list and is not to
// be freed.
const VoicePreset* FindVoicePreset(std::string_view name) {
    for (const VoicePreset& preset : VoicePresets()) {
        if (preset.name == name) return &preset;
    }
    return nullptr;
}

// Matches by the start of the URI, so one entry covers a whole family: ".../oss/lv2/fil4#mono" and
// ".../oss/lv2/darc#mono" both give x42-plugins. The first match wins, so an entry that extends
// another's prefix would have to stand before it.
std::string PackageOf(const std::string& uri) {
    static const std::pair<const char*, const char*> kPackages[] = {
        {"http://calf.sourceforge.net/", "calf-plugins"},
        {"http://gareus.org/oss/lv2/", "x42-plugins"},
        {"http://drobilla.net/plugins/mda/", "mda-lv2"},
        {"urn:dragonfly:", "dragonfly-reverb-lv2"},
        {"https://github.com/michaelwillis/dragonfly-reverb", "dragonfly-reverb-lv2"},
        {"http://lv2plug.in/plugins/eg-", "lv2-examples"},
        {"http://lsp-plug.in/", "lsp-plugins-lv2"},
        {"urn:zamaudio:", "zam-plugins"},
    };
    for (const auto& [prefix, package] : kPackages) {
        if (uri.starts_with(prefix)) return package;
    }
    // An unknown origin gives an empty name, and Warning then leaves out the advice to install a
    // package.
    return {};
}

std::string BuiltVoiceEffect::Warning() const {
    if (!fellBack) return {};
    std::string text = "缺少 LV2 插件 " + missingUri;
    if (!missingPackage.empty()) text += "（请安装 " + missingPackage + "）";
    return text + "，已改用内置混响";
}

std::unique_ptr<VoiceEffect> MakeReverbEffect(ReverbAmount amount, int sampleRate) {
    return std::make_unique<ReverbEffect>(amount, sampleRate);
}

// Three outcomes: an empty chain gives neither effect nor fallback, a built chain gives effect and
// chain, and a failed build gives fellBack with the reverb or, at kDry, a null effect. Callers
// must therefore expect a null effect.
BuiltVoiceEffect BuildVoiceEffect(const ChainSpec& chain, ReverbAmount fallback, int sampleRate) {
    BuiltVoiceEffect built;
    // Returning before Shared() spares the scan of installed plugins when there is nothing to
    // build.
    if (chain.plugins.empty()) return built;
    Lv2BuildError error;
    std::unique_ptr<Lv2Chain> made = Lv2Host::Shared().Build(chain, sampleRate, &error);
    if (made != nullptr) {
        // Taken before the move, which leaves made null. chain does not own the object: it is good
        // only as long as effect's object lives.
        built.chain = made.get();
        built.effect = std::move(made);
        return built;
    }
    // Set even when kDry leaves effect null; this flag is what tells that case from an empty
    // chain.
    built.fellBack = true;
    built.missingUri = error.uri;
    built.missingPackage = PackageOf(built.missingUri);
    if (fallback != ReverbAmount::kDry) built.effect = MakeReverbEffect(fallback, sampleRate);
    return built;
}

}  // namespace sonavel
