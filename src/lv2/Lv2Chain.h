// A chain of LV2 plugin instances on the voice: run in the audio callback for monitoring and offline in the mix.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lv2/ChainSpec.h"
#include "signal/VoiceEffect.h"

namespace sonavel {

// Built by Lv2Host (every instance and buffer made then). Process runs on one thread at a time, the audio
// thread included: it allocates, locks and logs nothing. Controls may be set from any thread while it runs
// (each crosses in an atomic, taken at the next block). Destroyed off the audio thread.
//
// The voice enters as one channel; a plugin with two inputs gets it on both, a mono plugin after a stereo one
// gets their mean; what leaves a mono last plugin plays on both sides.
class Lv2Chain final : public VoiceEffect {
public:
    // The most frames one plugin run takes; longer calls run in pieces of it.
    static constexpr int64_t kMaxBlockFrames = 1024;

    ~Lv2Chain() override;
    Lv2Chain(const Lv2Chain&) = delete;
    Lv2Chain& operator=(const Lv2Chain&) = delete;

    void Process(const float* mono, float* stereoOut, int64_t frames) noexcept override;
    int64_t LatencyFrames() const noexcept override;

    int PluginCount() const;
    const std::string& PluginUri(int plugin) const;
    // Any thread, never blocks. The value is clamped to the control's range; false when the plugin has no
    // control input of that symbol.
    bool SetControl(int plugin, std::string_view symbol, float value) noexcept;
    float Control(int plugin, std::string_view symbol) const noexcept;
    // The chain as it is set now: each plugin's URI with every control input's value.
    ChainSpec Spec() const;

    struct Stage;

private:
    friend class Lv2Host;
    Lv2Chain();
    std::vector<std::unique_ptr<Stage>> stages_;
    // Two sets of left and right, one plugin's input and the next one's.
    std::unique_ptr<float[]> buffers_;
    float* Buffer(int set, int side) const { return buffers_.get() + (set * 2 + side) * kMaxBlockFrames; }
};

}  // namespace sonavel
