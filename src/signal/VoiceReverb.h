// The voice's reverb: a Freeverb-style network (eight damped combs in parallel, then four allpasses, per side) behind a
// pre-delay.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/AudioTypes.h"

namespace sonavel {

// How much room the voice gets: none, a small room, or a hall.
enum class ReverbAmount { kDry = 0, kSmallRoom = 1, kHall = 2 };

// One instance per stream of sound. Made (and every delay line allocated) on any thread but the
// audio thread; Process and Reset then allocate, lock and log nothing, so the audio callback may
// run them. The same code reverberates a whole voice offline (ApplyTo), so that what the singer
// heard is what is saved.
class VoiceReverb {
public:
    struct Settings {
        float roomSize = 0;    // 0..1: how long the tail lasts
        float damping = 0;     // 0..1: how fast its highs fade
        float wet = 0;         // gain of the reverberated sound
        float dry = 1;         // gain of the voice itself
        float width = 1;       // 0..1: stereo spread of the tail
        float preDelayMs = 0;  // before the tail begins, up to kMaxPreDelayMs
    };
    static constexpr float kMaxPreDelayMs = 100;
    static Settings SettingsFor(ReverbAmount amount);

    explicit VoiceReverb(int sampleRate);

    // Mono voice in, stereo (interleaved) out: dry voice plus the tail, written over out.
    void Process(const float* mono, float* stereoOut, int64_t frames, const Settings& settings) noexcept;
    // Silence in every line (a new stream, or a monitor switched on again).
    void Reset() noexcept;

    // Offline: the voice (its channels summed) through the reverb, back into pcm as stereo at
    // pcm's rate. kDry leaves pcm as it is.
    static void ApplyTo(PcmBuffer& pcm, ReverbAmount amount);

private:
    struct Comb {
        std::vector<float> line;
        size_t at = 0;
        float store = 0;
    };
    struct Allpass {
        std::vector<float> line;
        size_t at = 0;
    };
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;

    float Side(int side, float in, float feedback, float damp) noexcept;

    int sampleRate_;
    Comb combs_[2][kCombs];
    Allpass allpasses_[2][kAllpasses];
    std::vector<float> preDelay_;
    size_t preDelayAt_ = 0;
};

}  // namespace sonavel
