// The chain's text form for the session file: one plugin a line, its URI then symbol=value pairs.
#include "lv2/ChainSpec.h"

#include <charconv>
#include <sstream>

namespace sonavel {

// Turns a chain into lines and back without losing a value, whatever the user's locale: the
// classic locale writes the decimal point that from_chars expects. Nine significant digits bring a
// finite float back exactly, so 0.1f is written as 0.100000001.
std::string ChainToText(const ChainSpec& chain) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(9);
    for (const PluginSetting& plugin : chain.plugins) {
        out << plugin.uri;
        for (const auto& [symbol, value] : plugin.controls) out << ' ' << symbol << '=' << value;
        out << '\n';
    }
    return out.str();
}

std::optional<ChainSpec> ChainFromText(const std::string& text) {
    ChainSpec chain;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        PluginSetting plugin;
        if (!(words >> plugin.uri)) continue;
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            // The first '=' splits the word. Neither "=0.5" nor "gain" is a pair, and one such
            // word fails the whole text.
            if (eq == 0 || eq == std::string::npos) return std::nullopt;
            float value = 0;
            const char* first = word.data() + eq + 1;
            const char* last = word.data() + word.size();
            const auto [end, error] = std::from_chars(first, last, value);
            // "gain=" leaves nothing to parse and "gain=0.5dB" stops at the d, short of last; both
            // are refused.
            if (error != std::errc() || end != last) return std::nullopt;
            plugin.controls.emplace_back(word.substr(0, eq), value);
        }
        chain.plugins.push_back(std::move(plugin));
    }
    return chain;
}

}  // namespace sonavel
