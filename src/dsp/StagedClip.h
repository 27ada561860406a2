// The clip render for a clip too long to hold twice: the clip is copied into a working file and
// every pass (the vocal reduction, the key shift's study and render) reads it back in blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"
#include "codec/AudioStream.h"
#include "dsp/ClipRender.h"
#include "dsp/KeyShift.h"
#include "dsp/RenderControl.h"
#include "dsp/VocalReduction.h"

namespace sonavel::dsp {

class StagedClipRender {
public:
    // Copies the clip that read gives (16-bit frames at rate and channels, until it says 0) into
    // folder, then renders it as settings ask, as RenderClip would, keeping its work in files there
    // (removed with this object). Blocks for the whole render. Throws what read throws, AudioError
    // naming a working file that cannot be written or read, RenderCancelled.
    StagedClipRender(const PullFrames& read, int rate, int channels, ClipSettings settings, const std::string& folder,
                     const RenderControl& control = {});
    ~StagedClipRender();
    StagedClipRender(const StagedClipRender&) = delete;
    StagedClipRender& operator=(const StagedClipRender&) = delete;

    int SampleRate() const { return shape_.sampleRate; }
    int Channels() const { return shape_.channels; }
    int64_t Frames() const { return shape_.frames; }
    VocalOutcome Vocals() const { return vocals_; }  // meaningful when the voice was to be taken out
    // One line for the user when a choice could not be carried out, else "" (as RenderedClip::notice).
    const std::string& Notice() const { return notice_; }

    // A new reading of the render from its first frame; as many as the caller likes, each on one
    // thread at a time, none outliving this object.
    PullFrames Open() const;

private:
    ClipShape shape_;
    std::string folder_;
    std::string source_;                // the clip, or the clip with its voice taken out
    std::vector<std::string> shifted_;  // one float file per key group, when the key moves
    float scale_ = 0.0f;
    VocalOutcome vocals_ = VocalOutcome::kReduced;
    std::string notice_;
    std::vector<std::string> files_;  // every working file, removed at the end
};

}  // namespace sonavel::dsp
