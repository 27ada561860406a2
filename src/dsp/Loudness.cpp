// libebur128 for the measurement; the gain search that puts a limited mix on its target.
#include "dsp/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "audio/AudioTypes.h"

namespace sonavel::dsp {

namespace {

struct MeterDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using MeterPtr = std::unique_ptr<ebur128_state, MeterDeleter>;

// libebur128 takes frames in chunks of at most this many (it copies them internally).
constexpr int64_t kChunkFrames = 65536;
// Close enough to the target: well inside what a listener or a meter would tell apart.
constexpr double kToleranceLu = 0.1;
constexpr int kMaxCorrections = 4;

// Feeds frames [from, to) of the signal (times gain and the frame gains) to a meter.
void Feed(ebur128_state* meter, const Signal& signal, int64_t from, int64_t to, float gain,
          const std::vector<float>* frameGains) {
    const int channels = signal.channels;
    std::vector<float> chunk(size_t(kChunkFrames * channels));
    for (int64_t done = from; done < to; done += kChunkFrames) {
        const int64_t n = std::min(kChunkFrames, to - done);
        signal.read(done, n, chunk.data());
        if (gain != 1.0f || frameGains != nullptr) {
            for (int64_t f = 0; f < n; ++f) {
                const float g = frameGains != nullptr ? gain * (*frameGains)[size_t(done + f)] : gain;
                for (int c = 0; c < channels; ++c) chunk[size_t(f * channels + c)] *= g;
            }
        }
        if (ebur128_add_frames_float(meter, chunk.data(), size_t(n)) != EBUR128_SUCCESS) {
            throw AudioError("Cannot measure the loudness of the mix.");
        }
    }
}

MeterPtr NewMeter(int channels, int sampleRate) {
    MeterPtr meter(ebur128_init(unsigned(channels), unsigned(sampleRate), EBUR128_MODE_I));
    if (!meter) throw AudioError("Cannot measure the loudness of the mix.");
    if (channels == 1) ebur128_set_channel(meter.get(), 0, EBUR128_DUAL_MONO);
    return meter;
}

// Longer signals are measured in two halves on two threads and their gating blocks pooled
// (libebur128's measure over several meters); the few blocks across the seam are left out,
// well under a hundredth of a LU on a song.
constexpr int64_t kSplitSeconds = 20;

}  // namespace

double IntegratedLoudness(const float* samples, int64_t frames, int channels, int sampleRate, float gain,
                          const std::vector<float>* frameGains) {
    return IntegratedLoudness(Signal::Interleaved(samples, frames, channels, sampleRate), gain, frameGains);
}

double IntegratedLoudness(const Signal& signal, float gain, const std::vector<float>* frameGains) {
    const int64_t frames = signal.frames;
    const int channels = signal.channels;
    const int sampleRate = signal.sampleRate;
    constexpr double kSilence = -std::numeric_limits<double>::infinity();
    if (frames <= 0 || channels <= 0) return kSilence;
    if (frameGains != nullptr && frameGains->empty()) frameGains = nullptr;
    MeterPtr first = NewMeter(channels, sampleRate);
    MeterPtr second;
    if (frames < kSplitSeconds * sampleRate) {
        Feed(first.get(), signal, 0, frames, gain, frameGains);
    } else {
        second = NewMeter(channels, sampleRate);
        const int64_t half = frames / 2;
        std::exception_ptr failure;
        std::thread other([&] {
            try {
                Feed(second.get(), signal, half, frames, gain, frameGains);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        try {
            Feed(first.get(), signal, 0, half, gain, frameGains);
        } catch (...) {
            other.join();
            throw;
        }
        other.join();
        if (failure) std::rethrow_exception(failure);
    }
    ebur128_state* meters[] = {first.get(), second.get()};
    double lufs = kSilence;
    if (ebur128_loudness_global_multiple(meters, second ? 2 : 1, &lufs) != EBUR128_SUCCESS) return kSilence;
    return std::isfinite(lufs) ? lufs : kSilence;
}

struct LoudnessStream::Meters {
    MeterPtr first;
    MeterPtr second;  // from half on, when the signal is long enough to be measured in halves
    int64_t half = 0;
    int64_t added = 0;
    int channels = 0;
};

LoudnessStream::LoudnessStream(int channels, int sampleRate, int64_t totalFrames)
    : meters_(std::make_unique<Meters>()) {
    meters_->channels = channels;
    meters_->half = totalFrames;
    if (totalFrames <= 0 || channels <= 0) return;
    meters_->first = NewMeter(channels, sampleRate);
    if (totalFrames >= kSplitSeconds * sampleRate) {
        meters_->second = NewMeter(channels, sampleRate);
        meters_->half = totalFrames / 2;
    }
}

LoudnessStream::~LoudnessStream() = default;

void LoudnessStream::Add(const float* samples, int64_t count) {
    Meters& m = *meters_;
    if (!m.first) return;
    while (count > 0) {
        if (m.added >= m.half && !m.second) return;  // past the length it was made for
        ebur128_state* meter = m.added < m.half ? m.first.get() : m.second.get();
        const int64_t room = m.added < m.half ? m.half - m.added : count;
        const int64_t n = std::min({count, room, kChunkFrames});
        if (ebur128_add_frames_float(meter, samples, size_t(n)) != EBUR128_SUCCESS) {
            throw AudioError("Cannot measure the loudness of the mix.");
        }
        samples += n * m.channels;
        count -= n;
        m.added += n;
    }
}

double LoudnessStream::Integrated() const {
    constexpr double kSilence = -std::numeric_limits<double>::infinity();
    const Meters& m = *meters_;
    if (!m.first) return kSilence;
    ebur128_state* meters[] = {m.first.get(), m.second.get()};
    double lufs = kSilence;
    if (ebur128_loudness_global_multiple(meters, m.second ? 2 : 1, &lufs) != EBUR128_SUCCESS) return kSilence;
    return std::isfinite(lufs) ? lufs : kSilence;
}

LoudnessGain SearchLoudnessGain(double targetLufs, double beforeLufs,
                                const std::function<double(float gain, bool* limited)>& limitedLoudness) {
    LoudnessGain found;
    found.loudnessAfterLufs = beforeLufs;
    double gainDb = targetLufs - beforeLufs;
    for (int attempt = 0; attempt < kMaxCorrections; ++attempt) {
        const float gain = float(std::pow(10.0, gainDb / 20.0));
        bool limited = false;
        const double measured = limitedLoudness(gain, &limited);
        const double after = limited ? measured : beforeLufs + 20.0 * std::log10(double(gain));
        found.gain = gain;
        found.loudnessAfterLufs = after;
        const double miss = targetLufs - after;
        // Without limiting the scaled mix lands on the target at once (the measure scales with
        // the gain); with it, the lost loudness is asked for again (the limiter then takes a
        // little more).
        if (!std::isfinite(after) || std::fabs(miss) <= kToleranceLu || !limited) break;
        gainDb += miss;
    }
    return found;
}

MasterPlan PlanMaster(const float* samples, int64_t frames, int channels, int sampleRate,
                      const MasterSettings& settings) {
    return PlanMaster(Signal::Interleaved(samples, frames, channels, sampleRate), settings);
}

MasterPlan PlanMaster(const Signal& signal, const MasterSettings& settings) {
    MasterPlan plan;
    if (!settings.loudnessLufs) {
        plan.limiter = LimiterGains(signal, settings.limiter);
        plan.changes = !plan.limiter.empty();
    } else {
        const double before = IntegratedLoudness(signal);
        plan.loudnessBeforeLufs = before;
        plan.loudnessAfterLufs = before;
        if (!std::isfinite(before)) {
            // Silence (or too short to measure): nothing to bring up; peaks still count.
            plan.limiter = LimiterGains(signal, settings.limiter);
            plan.changes = !plan.limiter.empty();
        } else {
            std::vector<float> limiter;
            const LoudnessGain found =
                SearchLoudnessGain(*settings.loudnessLufs, before, [&](float gain, bool* limited) {
                    limiter = LimiterGains(signal, settings.limiter, gain);
                    *limited = !limiter.empty();
                    return *limited ? IntegratedLoudness(signal, gain, &limiter) : 0.0;
                });
            plan.gain = found.gain;
            plan.limiter = std::move(limiter);
            plan.loudnessAfterLufs = found.loudnessAfterLufs;
            plan.changes = true;
        }
    }
    for (float g : plan.limiter) plan.limitedFrames += g < 1.0f;
    return plan;
}

}  // namespace sonavel::dsp
