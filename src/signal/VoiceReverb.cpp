// The voice's reverb. Everything after the constructor may run on the audio thread: no allocation, lock or log.
#include "signal/VoiceReverb.h"

#include <algorithm>
#include <cmath>

namespace sonavel {

namespace {
// Delay lengths in frames at 44.1 kHz, mutually prime so that the combs' echoes do not pile up;
// the right side's are longer by a few frames, which spreads the tail across the stereo image.
constexpr int kCombFrames[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassFrames[4] = {556, 441, 341, 225};
constexpr int kStereoSpreadFrames = 23;
constexpr float kAllpassFeedback = 0.5f;
// The combs sum eight copies of the input: scaled down so that the tail stays near the voice's level.
constexpr float kInputGain = 0.015f;
// Smaller than this the tail is inaudible; flushed to zero so that it never decays into denormals.
constexpr float kTiny = 1e-18f;

size_t Scaled(int frames44k, int rate) { return size_t(std::max<int64_t>(1, int64_t(frames44k) * rate / 44100)); }
}  // namespace

VoiceReverb::Settings VoiceReverb::SettingsFor(ReverbAmount amount) {
    switch (amount) {
        case ReverbAmount::kSmallRoom:
            return {0.50f, 0.45f, 0.30f, 1.0f, 0.7f, 8.0f};
        case ReverbAmount::kHall:
            return {0.86f, 0.30f, 0.45f, 0.9f, 1.0f, 28.0f};
        case ReverbAmount::kDry:
            break;
    }
    return {};
}

VoiceReverb::VoiceReverb(int sampleRate) : sampleRate_(sampleRate) {
    for (int side = 0; side < 2; ++side) {
        const int spread = side == 0 ? 0 : kStereoSpreadFrames;
        for (int i = 0; i < kCombs; ++i) combs_[side][i].line.assign(Scaled(kCombFrames[i] + spread, sampleRate), 0.0f);
        for (int i = 0; i < kAllpasses; ++i) {
            allpasses_[side][i].line.assign(Scaled(kAllpassFrames[i] + spread, sampleRate), 0.0f);
        }
    }
    preDelay_.assign(size_t(double(sampleRate) * kMaxPreDelayMs / 1000) + 1, 0.0f);
}

void VoiceReverb::Reset() noexcept {
    for (auto& side : combs_) {
        for (Comb& comb : side) {
            std::fill(comb.line.begin(), comb.line.end(), 0.0f);
            comb.store = 0;
        }
    }
    for (auto& side : allpasses_) {
        for (Allpass& allpass : side) std::fill(allpass.line.begin(), allpass.line.end(), 0.0f);
    }
    std::fill(preDelay_.begin(), preDelay_.end(), 0.0f);
}

float VoiceReverb::Side(int side, float in, float feedback, float damp) noexcept {
    float out = 0;
    for (Comb& comb : combs_[side]) {
        const float delayed = comb.line[comb.at];
        // A one-pole low-pass in the loop: each pass around it loses more of the highs.
        comb.store = delayed * (1 - damp) + comb.store * damp;
        if (std::fabs(comb.store) < kTiny) comb.store = 0;
        comb.line[comb.at] = in + comb.store * feedback;
        if (++comb.at == comb.line.size()) comb.at = 0;
        out += delayed;
    }
    for (Allpass& allpass : allpasses_[side]) {
        const float delayed = allpass.line[allpass.at];
        allpass.line[allpass.at] = out + delayed * kAllpassFeedback;
        if (++allpass.at == allpass.line.size()) allpass.at = 0;
        out = delayed - out;
    }
    return out;
}

void VoiceReverb::Process(const float* mono, float* stereoOut, int64_t frames, const Settings& s) noexcept {
    if (s.wet <= 0) {
        for (int64_t f = 0; f < frames; ++f) stereoOut[2 * f] = stereoOut[2 * f + 1] = mono[f] * s.dry;
        return;
    }
    const float feedback = 0.7f + 0.28f * std::clamp(s.roomSize, 0.0f, 1.0f);
    const float damp = 0.4f * std::clamp(s.damping, 0.0f, 1.0f);
    const float wetSame = s.wet * (0.5f + 0.5f * s.width);
    const float wetCross = s.wet * (0.5f - 0.5f * s.width);
    const auto delayFrames =
        std::min(preDelay_.size() - 1, size_t(std::lround(double(s.preDelayMs) * sampleRate_ / 1000)));
    for (int64_t f = 0; f < frames; ++f) {
        preDelay_[preDelayAt_] = mono[f];
        const size_t from = (preDelayAt_ + preDelay_.size() - delayFrames) % preDelay_.size();
        if (++preDelayAt_ == preDelay_.size()) preDelayAt_ = 0;
        const float in = preDelay_[from] * kInputGain;
        const float left = Side(0, in, feedback, damp);
        const float right = Side(1, in, feedback, damp);
        stereoOut[2 * f] = left * wetSame + right * wetCross + mono[f] * s.dry;
        stereoOut[2 * f + 1] = right * wetSame + left * wetCross + mono[f] * s.dry;
    }
}

void VoiceReverb::ApplyTo(PcmBuffer& pcm, ReverbAmount amount) {
    if (amount == ReverbAmount::kDry || pcm.frames() == 0) return;
    VoiceReverb reverb(pcm.sampleRate);
    const Settings settings = SettingsFor(amount);
    const int64_t frames = pcm.frames();
    constexpr int64_t kChunk = 4096;
    std::vector<float> mono(kChunk), stereo(kChunk * 2);
    std::vector<int16_t> out(size_t(frames * 2));
    for (int64_t done = 0; done < frames; done += kChunk) {
        const int64_t n = std::min(kChunk, frames - done);
        for (int64_t f = 0; f < n; ++f) {
            float sum = 0;
            for (int c = 0; c < pcm.channels; ++c) sum += pcm.samples[size_t((done + f) * pcm.channels + c)];
            mono[size_t(f)] = sum / float(pcm.channels) / 32768.0f;
        }
        reverb.Process(mono.data(), stereo.data(), n, settings);
        for (int64_t i = 0; i < n * 2; ++i) {
            out[size_t(done * 2 + i)] =
                int16_t(std::lround(std::clamp(stereo[size_t(i)] * 32768.0f, -32768.0f, 32767.0f)));
        }
    }
    pcm.channels = 2;
    pcm.samples = std::move(out);
}

}  // namespace sonavel
