// `sonavel-mix effects`: the named voice effects with whether their plugins are installed, and the installed LV2
// effects a voice can go through.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "Commands.h"
#include "lv2/Lv2Host.h"
#include "lv2/VoicePresets.h"

namespace sonavel {
namespace {

// Prints two tab-separated tables on stdout: the named voice presets with their plugin chains,
// then the LV2 effects the shared host reports. RunEffectsCommand checks the arguments first, so a
// wrong one ends with kExitUsage before the host is asked for anything. An exception thrown while
// listing becomes a message on stderr and kExitFailed, though rows already printed stay printed.
std::string Ports(int count) { return count == 1 ? "mono" : "stereo"; }

int ListEffects(bool withControls) {
    Lv2Host& host = Lv2Host::Shared();
    std::printf("voice effects (--voice-effect NAME):\n");
    for (const VoicePreset& preset : VoicePresets()) {
        std::string state = "ready";
        std::string chain;
        for (const PluginSetting& plugin : preset.chain.plugins) {
            const auto info = host.Find(plugin.uri);
            chain += (chain.empty() ? "" : " > ") + (info ? info->name : plugin.uri);
            // Only the first plugin not found sets the state, since the state is then no longer
            // "ready". Later missing ones still show in the chain, by URI instead of name. A
            // preset without plugins never gets here and stays "ready".
            if (!info && state == "ready") {
                const std::string package = PackageOf(plugin.uri);
                state = "missing " + plugin.uri + (package.empty() ? "" : " (install " + package + ")") +
                        ": the built-in reverb stands in";
            }
        }
        std::printf("  %s\t%s\t%s\t%s\n", preset.name.c_str(), preset.summary.c_str(),
                    chain.empty() ? "(no plugins)" : chain.c_str(), state.c_str());
    }
    const std::vector<Lv2EffectInfo> effects = host.Effects();
    std::printf("installed LV2 effects (%zu; --voice-effect URI):\n", effects.size());
    for (const Lv2EffectInfo& effect : effects) {
        std::printf("  %s\t%s\t%s\t%s in, %s out\t%zu controls\n", effect.uri.c_str(), effect.name.c_str(),
                    effect.kind.c_str(), Ports(effect.audioInputs).c_str(), Ports(effect.audioOutputs).c_str(),
                    effect.controls.size());
        // The control rows are indented deeper than the effect they belong to, and come only with
        // --controls.
        if (!withControls) continue;
        for (const Lv2ControlInfo& control : effect.controls) {
            std::printf("      %s\t%s\t%g..%g\tdefault %g\n", control.symbol.c_str(), control.name.c_str(),
                        control.minimum, control.maximum, control.defaultValue);
        }
    }
    return 0;
}

}  // namespace
}  // namespace sonavel

int RunEffectsCommand(int argc, char** argv) {
    bool withControls = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--controls") == 0) {
            withControls = true;
        } else {
            std::fprintf(stderr, "sonavel-mix effects: unknown argument \"%s\" (sonavel-mix effects --help)\n",
                         argv[i]);
            return kExitUsage;
        }
    }
    try {
        return sonavel::ListEffects(withControls);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix effects: %s\n", e.what());
    }
    // Reached only after the catch above; a finished listing has already returned its own status.
    return kExitFailed;
}
