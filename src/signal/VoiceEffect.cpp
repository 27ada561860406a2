// The offline run of a voice effect over a whole voice, in the blocks the live monitor could have used.
#include "signal/VoiceEffect.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sonavel {

void ApplyVoiceEffect(PcmBuffer& pcm, VoiceEffect& effect, bool compensateLatency) {
    const int64_t frames = pcm.frames();
    if (frames == 0 || pcm.channels <= 0) return;
    const int64_t skip = compensateLatency ? std::max<int64_t>(0, effect.LatencyFrames()) : 0;
    constexpr int64_t kChunk = 1024;
    std::vector<float> mono(kChunk), stereo(kChunk * 2);
    std::vector<int16_t> out(size_t(frames * 2));
    // Frame `at` of the effect's output lands on frame at - skip of the voice.
    for (int64_t at = 0; at < frames + skip; at += kChunk) {
        const int64_t n = std::min(kChunk, frames + skip - at);
        for (int64_t f = 0; f < n; ++f) {
            const int64_t from = at + f;
            float sum = 0;
            if (from < frames) {
                for (int c = 0; c < pcm.channels; ++c) sum += pcm.samples[size_t(from * pcm.channels + c)];
            }
            mono[size_t(f)] = sum / float(pcm.channels) / 32768.0f;
        }
        effect.Process(mono.data(), stereo.data(), n);
        for (int64_t f = 0; f < n; ++f) {
            const int64_t to = at + f - skip;
            if (to < 0 || to >= frames) continue;
            for (int c = 0; c < 2; ++c) {
                out[size_t(to * 2 + c)] =
                    int16_t(std::lround(std::clamp(stereo[size_t(f * 2 + c)] * 32768.0f, -32768.0f, 32767.0f)));
            }
        }
    }
    pcm.channels = 2;
    pcm.samples = std::move(out);
}

}  // namespace sonavel
