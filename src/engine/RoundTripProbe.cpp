// The round-trip probe: the burst and its windows on the audio thread, the correlations (the delay search) off it.
#include "engine/RoundTripProbe.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace sonavel {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Take and music start a third of a second after the click, as they did before the probe: the
// burst comes late in that time, once a freshly opened stream has settled (its round trip moves
// by a few ms within the first 200 ms).
constexpr int kHoldMs = 330;
constexpr int kLeadMs = 200;
constexpr int kBurstMs = 90;
constexpr int kFadeMs = 5;
// -50 dBFS: a faint hiss for a tenth of a second, far below the music, yet hundreds of times
// above what chance correlates in the capture of a loopback.
constexpr float kBurstLevel = 0.00316f;
// Sound servers, Bluetooth headsets included, stay well inside half a second.
constexpr int kMaxRoundTripMs = 500;
// The take's first half second of music: enough for a clear peak, short enough that the take
// is written to its file a fraction of a second after it starts.
constexpr int kCheckMs = 500;

int64_t Frames(int rate, int ms) { return int64_t(rate) * ms / 1000; }
}  // namespace

RoundTripProbe::RoundTripProbe(int deviceRate)
    : deviceRate_(deviceRate),
      holdFrames_(Frames(deviceRate, kHoldMs)),
      leadFrames_(Frames(deviceRate, kLeadMs)),
      burstFrames_(Frames(deviceRate, kBurstMs)),
      checkFrames_(Frames(deviceRate, kCheckMs)),
      referenceFrames_(holdFrames_ - leadFrames_ + checkFrames_),
      maxLagFrames_(Frames(deviceRate, kMaxRoundTripMs)),
      burst_(std::make_unique<float[]>(size_t(burstFrames_))),
      reference_(std::make_unique<float[]>(size_t(referenceFrames_))),
      capture_(std::make_unique<float[]>(size_t(referenceFrames_ + maxLagFrames_))) {
    // Binary noise: flat spectrum, lowest peak for its power. The same burst every time.
    std::minstd_rand noise(20240611u);
    const int64_t fade = std::max<int64_t>(1, Frames(deviceRate, kFadeMs));
    for (int64_t i = 0; i < burstFrames_; ++i) {
        const int64_t edge = std::min(i, burstFrames_ - 1 - i);
        const double envelope = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(kPi * double(edge) / double(fade));
        const float sign = (noise() & 1u) != 0 ? 1.0f : -1.0f;
        burst_[size_t(i)] = sign * kBurstLevel * float(envelope);
    }
}

RoundTripProbe::~RoundTripProbe() = default;

void RoundTripProbe::Run(int64_t sinceHold, const float* input, float* output, int64_t frames) noexcept {
    if (complete_.load(std::memory_order_relaxed)) return;
    const int64_t captureFrames = referenceFrames_ + maxLagFrames_;
    for (int64_t f = 0; f < frames; ++f) {
        const int64_t t = sinceHold + f - leadFrames_;
        if (t < 0) continue;
        if (t >= captureFrames) break;
        float* out = output + 2 * f;
        if (t < burstFrames_) {
            out[0] = std::clamp(out[0] + burst_[size_t(t)], -1.0f, 1.0f);
            out[1] = std::clamp(out[1] + burst_[size_t(t)], -1.0f, 1.0f);
        }
        if (t < referenceFrames_) reference_[size_t(t)] = 0.5f * (out[0] + out[1]);
        capture_[size_t(t)] = input != nullptr ? 0.5f * (input[2 * f] + input[2 * f + 1]) : 0.0f;
    }
    const int64_t seen = std::clamp<int64_t>(sinceHold + frames - leadFrames_, 0, captureFrames);
    capturedFrames_.store(seen, std::memory_order_release);
    if (seen == captureFrames) complete_.store(true, std::memory_order_release);
}

RoundTripProbe::Result RoundTripProbe::FindBurst() const {
    return Correlate(0, holdFrames_ - leadFrames_, 0, maxLagFrames_, false);
}

RoundTripProbe::Result RoundTripProbe::FindMusic(int64_t fromFrames, int64_t toFrames) const {
    return Correlate(holdFrames_ - leadFrames_, checkFrames_, std::max<int64_t>(0, fromFrames),
                     std::min(toFrames, maxLagFrames_), true);
}

RoundTripProbe::Result RoundTripProbe::Correlate(int64_t refStart, int64_t refFrames, int64_t fromLag, int64_t toLag,
                                                 bool whiten) const {
    const int64_t captured = capturedFrames_.load(std::memory_order_acquire) - refStart;
    const int64_t segment = std::min(captured, refFrames + maxLagFrames_);
    if (segment <= 0) return {};
    return FindDelay(reference_.get() + refStart, refFrames, capture_.get() + refStart, segment, fromLag,
                     std::min(toLag, maxLagFrames_), whiten, deviceRate_);
}

}  // namespace sonavel
