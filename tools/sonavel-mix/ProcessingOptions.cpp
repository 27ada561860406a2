// Parsing and applying the processing options shared by `convert` and `mix`.
#include "ProcessingOptions.h"

#include <cstdio>

#include "Numbers.h"
#include "dsp/KeyShift.h"
#include "dsp/Loudness.h"

namespace sonavel::cli {

namespace {

int ParseKey(const std::string& text) {
    return int(ParseWholeNumber("--key", text, -dsp::kKeyLimit, dsp::kKeyLimit, "a whole number of semitones"));
}

// Fractions pass here, so "-14.5" is valid as far as the limits allow. The comma closing the
// meaning is deliberate: ParseNumber puts " from LOW to HIGH" straight after it.
double ParseLoudness(const std::string& text) {
    return ParseNumber("--loudness", text, dsp::kLoudnessMinLufs, dsp::kLoudnessMaxLufs, false,
                       "a loudness in LUFS (for example -14),");
}

}  // namespace

// Arguments not known here, misspelt options included, pass through untouched, so refusing them is
// left to the command that parses the rest. Fields whose option is absent keep the value the
// caller gave them.
std::vector<char*> TakeProcessingOptions(int argc, char** argv, bool allowLoudness, ProcessingOptions* options) {
    std::vector<char*> rest;
    if (argc > 0) rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw ProcessingOptionError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--key") {
            options->keySemitones = ParseKey(value());
        } else if (arg == "--reduce-vocals") {
            options->reduceVocals = true;
        } else if (arg == "--loudness") {
            // Tested before the value is read, so a disallowed --loudness gets this message even
            // when its value is missing.
            if (!allowLoudness) {
                throw ProcessingOptionError("--loudness sets the loudness of a mix: it belongs to \"sonavel-mix mix\"");
            }
            options->loudnessLufs = ParseLoudness(value());
        } else if (arg == "--verbose") {
            options->verbose = true;
        } else {
            // The original pointer is kept, not arg, whose copy of the text ends with this turn of
            // the loop.
            rest.push_back(argv[i]);
        }
    }
    return rest;
}

std::unique_ptr<dsp::StagedClipRender> ProcessClip(const PullFrames& read, int rate, int channels,
                                                   const ProcessingOptions& options, const std::string& folder) {
    dsp::RenderControl control;
    if (options.verbose) {
        // Without --verbose the callback stays unset, which is what holds the libraries' remarks
        // back; the notice below is printed either way.
        control.libraryLog = [](const std::string& line) { std::fprintf(stderr, "sonavel-mix: %s\n", line.c_str()); };
    }
    auto rendered = std::make_unique<dsp::StagedClipRender>(
        read, rate, channels, dsp::ClipSettings{options.keySemitones, options.reduceVocals}, folder, control);
    if (!rendered->Notice().empty()) std::fprintf(stderr, "sonavel-mix: %s\n", rendered->Notice().c_str());
    return rendered;
}

}  // namespace sonavel::cli
