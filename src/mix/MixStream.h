// The studio's mix streamed block by block from its sources to the encoder, for mixes of any
// length in little memory (sonavel-mix): the same sum, limiter and loudness as BuildMixInto.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/AudioStream.h"

namespace sonavel {

// A source of a streamed mix: its frames in the mix's format from its start, block by block.
class MixStreamSource {
public:
    virtual ~MixStreamSource() = default;
    // Up to maxFrames frames into out; 0 once it ended. Throws AudioError (or the caller's own errors).
    virtual int64_t Read(int16_t* out, int64_t maxFrames) = 0;
    // Once Read returned 0: how many of its frames the mix takes from the start (the rest is cut),
    // and its length in milliseconds as the mix counts it (the mix lasts as long as its longest source).
    virtual int64_t MixFrames() const = 0;
    virtual int32_t LengthMs() const = 0;
};

// One source that takes part: how to read it from its start (once a pass) and its level in whole percent.
struct StreamedPart {
    std::function<std::unique_ptr<MixStreamSource>()> open;
    int32_t level = 0;
};

struct StreamedMixSettings {
    int sampleRate = 44100;
    int channels = 2;
    // As MixInputs::loudnessLufs. A target needs the mix's loudness before the first frame is
    // written: the sources are then first copied in the mix's format into stagingFolder (WAVs of
    // their length), and the passes read those.
    std::optional<double> loudnessLufs;
    std::string stagingFolder;
};

struct StreamedMixOutcome {
    int64_t frames = 0;  // frames written
    int32_t mixLengthMs = 0;
    int64_t limitedFrames = 0;
    std::optional<double> loudnessLufs;  // what the mix measures, when a target was given and it is not silent
};

// The mix of parts (in their order: the voice, then the clip) as BuildMixInto makes it, handed to
// write as a PullFrames for EncodeStream (write may be called a second time, to write the plain sum
// after all, in the rare mix whose limiter acted although its 16-bit sum surely stays under the
// ceiling). Blocks; throws what the sources, the staging and write throw.
StreamedMixOutcome StreamMix(const std::vector<StreamedPart>& parts, const StreamedMixSettings& settings,
                             const std::function<void(const PullFrames&)>& write);

}  // namespace sonavel
