// The LV2 host: the installed plugins found through lilv, described, and made into chains for the voice.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lv2/ChainSpec.h"
#include "lv2/Lv2Chain.h"

namespace sonavel {

// A control input as the plugin describes it.
struct Lv2ControlInfo {
    std::string symbol;
    std::string name;
    float minimum = 0;
    float maximum = 1;
    float defaultValue = 0;
    bool toggled = false;
    bool integer = false;
};

// An installed plugin that can go on the voice: one or two audio inputs and outputs, nothing it requires
// that the host lacks.
struct Lv2EffectInfo {
    std::string uri;
    std::string name;
    std::string kind;  // its class's label ("Reverb Plugin", "Compressor", ...)
    int audioInputs = 0;
    int audioOutputs = 0;
    std::vector<Lv2ControlInfo> controls;
};

// Why a chain was not built: the plugins it names that are not installed (their URIs), else the text of
// another fault.
struct Lv2BuildError {
    std::string uri;  // the plugin that stopped the build
    std::vector<std::string> missingUris;
    std::string message;
};

// One per process, made on first use and kept for its life (the plugins' libraries belong to its world).
// Every method may be called on any thread but the audio thread; they serialise on the host's lock, and the
// first call scans the installed plugins (LV2_PATH, else the system's folders).
class Lv2Host {
public:
    static Lv2Host& Shared();

    // The usable effects, by name.
    std::vector<Lv2EffectInfo> Effects();
    std::optional<Lv2EffectInfo> Find(const std::string& uri);
    bool Installed(const std::string& uri);

    // Every plugin of spec instantiated at sampleRate, activated, its controls set (defaults, then spec's
    // values clamped to their ranges). Null with error filled when a plugin is missing or cannot be used.
    std::unique_ptr<Lv2Chain> Build(const ChainSpec& spec, int sampleRate, Lv2BuildError* error);

    struct World;

private:
    friend class Lv2Chain;
    Lv2Host();
    std::unique_ptr<World> world_;
};

}  // namespace sonavel
