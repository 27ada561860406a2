// The processing options of sonavel-mix (--key, --reduce-vocals, --loudness): parsed apart from
// each command's own options, and applied to a song or a clip.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AudioTypes.h"
#include "codec/AudioStream.h"
#include "dsp/StagedClip.h"

namespace sonavel::cli {

// A bad processing option; the message names the option, the range and the value given.
struct ProcessingOptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ProcessingOptions {
    int keySemitones = 0;
    bool reduceVocals = false;
    std::optional<double> loudnessLufs;
    bool verbose = false;  // the libraries' own remarks on stderr too

    bool ChangesClip() const { return keySemitones != 0 || reduceVocals; }
};

// Takes --key N, --reduce-vocals, --verbose and (when allowLoudness) --loudness LUFS out of
// argv[1..argc) into options; returns argv[0] and the other arguments in their order (pointers
// into argv). Throws ProcessingOptionError for a missing or out-of-range value, and for
// --loudness where it is not allowed (it acts on a mix only).
std::vector<char*> TakeProcessingOptions(int argc, char** argv, bool allowLoudness, ProcessingOptions* options);

// The clip that read gives (at rate and channels) with the options' key and vocal reduction: copied
// into folder and rendered there pass by pass, never held. A notice (why the vocals stayed) goes to
// stderr as one line, the libraries' remarks only when verbose. Blocks for the render; throws what
// read throws and AudioError naming a working file in folder that failed.
std::unique_ptr<dsp::StagedClipRender> ProcessClip(const PullFrames& read, int rate, int channels,
                                                   const ProcessingOptions& options, const std::string& folder);

}  // namespace sonavel::cli
