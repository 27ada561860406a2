// A chain of LV2 effects as words: each plugin's URI and the control values it is set to, kept in the session.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonavel {

struct PluginSetting {
    std::string uri;
    // Control inputs by symbol; those not named keep the plugin's default.
    std::vector<std::pair<std::string, float>> controls;

    bool operator==(const PluginSetting&) const = default;
};

struct ChainSpec {
    std::vector<PluginSetting> plugins;

    bool operator==(const ChainSpec&) const = default;
};

// One plugin a line: "URI symbol=value symbol=value". URIs and symbols hold no spaces.
std::string ChainToText(const ChainSpec& chain);
// Empty lines are skipped; nullopt when a line does not read (a value that is no number).
std::optional<ChainSpec> ChainFromText(const std::string& text);

}  // namespace sonavel
