// Parsing and applying the processing options shared by `convert` and `mix`.
#include "ProcessingOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/ClipRender.h"
#include "dsp/KeyShift.h"
#include "dsp/Loudness.h"

namespace sonavel::cli {

namespace {

int ParseKey(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < -dsp::kKeyLimit || value > dsp::kKeyLimit) {
        throw ProcessingOptionError("--key expects a whole number of semitones from " +
                                    std::to_string(-dsp::kKeyLimit) + " to " + std::to_string(dsp::kKeyLimit) +
                                    ", not \"" + text + "\"");
    }
    return int(value);
}

double ParseLoudness(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < dsp::kLoudnessMinLufs ||
        value > dsp::kLoudnessMaxLufs) {
        char range[64];
        std::snprintf(range, sizeof range, "from %g to %g", dsp::kLoudnessMinLufs, dsp::kLoudnessMaxLufs);
        throw ProcessingOptionError("--loudness expects a loudness in LUFS " + std::string(range) + " (for example " +
                                    "-14), not \"" + text + "\"");
    }
    return value;
}

}  // namespace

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
        } else if (arg == "--loudness" && allowLoudness) {
            options->loudnessLufs = ParseLoudness(value());
        } else {
            rest.push_back(argv[i]);
        }
    }
    return rest;
}

std::shared_ptr<const PcmBuffer> ProcessClip(const PcmBuffer& pcm, int64_t start, int64_t end,
                                             const ProcessingOptions& options) {
    const dsp::ClipJob job =
        dsp::ClipJob::From(pcm, 0, start, end, dsp::ClipSettings{options.keySemitones, options.reduceVocals});
    const std::shared_ptr<const dsp::RenderedClip> rendered = dsp::RenderClip(job);
    if (!rendered->notice.empty()) std::fprintf(stderr, "sonavel-mix: %s\n", rendered->notice.c_str());
    // The buffer lives as long as the render that holds it.
    return std::shared_ptr<const PcmBuffer>(rendered, &rendered->pcm);
}

}  // namespace sonavel::cli
