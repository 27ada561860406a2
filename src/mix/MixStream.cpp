// The streamed mix: the parts' sum block by block (MixSum), measured and limited as it passes
// (LoudnessStream, LimiterStream), written last; a loudness target first stages the sources.
#include "mix/MixStream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "audio/AudioTypes.h"
#include "dsp/Loudness.h"
#include "dsp/TruePeakLimiter.h"
#include "signal/MixSum.h"

namespace sonavel {

namespace {

constexpr int64_t kBlockFrames = 8192;
// How far ahead of the frames summed every source that has not ended is read: more than its end
// may still cut (its last millisecond, a resampler's tail).
constexpr int64_t kMarginFrames = 4096;

// Milliseconds to frames as the editors count them: truncated, within int32.
int64_t FramesOfMs(int64_t ms, int rate) {
    return std::clamp<int64_t>(ms * rate / 1000, std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max());
}

// The parts' sum from the start, block by block, in 16-bit and before rounding.
class SumReader {
public:
    SumReader(const std::vector<StreamedPart>& parts, int channels, int rate) : channels_(channels), rate_(rate) {
        for (const StreamedPart& part : parts) open_.push_back(Open{part.open(), part.level, {}, 0, false});
    }

    // Up to maxFrames frames of the mix after those given before; 0 at its end.
    int64_t Next(int64_t maxFrames, std::vector<int16_t>& rounded, std::vector<float>& unrounded) {
        Fill(pos_ + maxFrames + kMarginFrames);
        int64_t limit = std::numeric_limits<int64_t>::max();
        bool allEnded = true;
        for (const Open& o : open_) {
            if (!o.ended) {
                allEnded = false;
                limit = std::min(limit, End(o) - kMarginFrames);
            }
        }
        if (allEnded) {
            if (total_ < 0) {
                for (const Open& o : open_) lengthMs_ = std::max(lengthMs_, o.source->LengthMs());
                total_ = std::max<int64_t>(0, FramesOfMs(lengthMs_, rate_));
            }
            limit = total_;
        }
        const int64_t n = std::min(maxFrames, limit - pos_);
        if (n <= 0) return 0;
        std::vector<MixPart> views(open_.size());
        for (size_t p = 0; p < open_.size(); ++p) {
            const Open& o = open_[p];
            const int64_t cap = o.ended ? std::min(End(o), o.source->MixFrames()) : End(o);
            if (cap <= pos_) continue;
            views[p] = {o.buffer.data() + o.front + (pos_ - o.first) * channels_, cap - pos_, o.level};
        }
        rounded.resize(size_t(n * channels_));
        unrounded.resize(size_t(n * channels_));
        SumRounded(views.data(), views.size(), n, channels_, rounded.data());
        SumUnrounded(views.data(), views.size(), n, channels_, unrounded.data());
        pos_ += n;
        // What was summed is dropped by moving the front; the rest moves down only once it is the smaller part.
        for (Open& o : open_) {
            const int64_t drop = std::min(pos_ - o.first, End(o) - o.first);
            if (drop <= 0) continue;
            o.front += size_t(drop * channels_);
            o.first += drop;
            if (o.front > o.buffer.size() / 2) {
                o.buffer.erase(o.buffer.begin(), o.buffer.begin() + std::ptrdiff_t(o.front));
                o.front = 0;
            }
        }
        return n;
    }

    int32_t LengthMs() const { return lengthMs_; }

private:
    struct Open {
        std::unique_ptr<MixStreamSource> source;
        int32_t level;
        std::vector<int16_t> buffer;  // frames [first, End) of the source from buffer[front] on
        int64_t first;
        bool ended;
        size_t front = 0;
    };

    int64_t End(const Open& o) const { return o.first + int64_t(o.buffer.size() - o.front) / channels_; }

    void Fill(int64_t until) {
        for (Open& o : open_) {
            while (!o.ended && End(o) < until) {
                const size_t at = o.buffer.size();
                o.buffer.resize(at + size_t(kBlockFrames * channels_));
                const int64_t got = o.source->Read(o.buffer.data() + at, kBlockFrames);
                o.buffer.resize(at + size_t(got * channels_));
                if (got == 0) o.ended = true;
            }
        }
    }

    int channels_;
    int rate_;
    std::vector<Open> open_;
    int64_t pos_ = 0;
    int64_t total_ = -1;
    int32_t lengthMs_ = 0;
};

// A source copied into the staging folder: read back as it was, its length as it was counted.
class StagedSource : public MixStreamSource {
public:
    StagedSource(const std::string& path, int64_t frames, int64_t mixFrames, int32_t lengthMs)
        : mixFrames_(mixFrames), lengthMs_(lengthMs) {
        if (frames > 0) reader_ = std::make_unique<AudioReader>(path);
    }
    int64_t Read(int16_t* out, int64_t maxFrames) override { return reader_ ? reader_->Read(out, maxFrames) : 0; }
    int64_t MixFrames() const override { return mixFrames_; }
    int32_t LengthMs() const override { return lengthMs_; }

private:
    std::unique_ptr<AudioReader> reader_;
    int64_t mixFrames_;
    int32_t lengthMs_;
};

// Each part read once into a WAV of the mix's format, and parts that read those instead.
// lengthMs: the mix's length, known once every part was read.
std::vector<StreamedPart> Stage(const std::vector<StreamedPart>& parts, const StreamedMixSettings& settings,
                                int32_t* lengthMs) {
    std::vector<StreamedPart> staged;
    for (size_t p = 0; p < parts.size(); ++p) {
        const std::string path = settings.stagingFolder + "/part" + std::to_string(p + 1) + ".wav";
        std::unique_ptr<MixStreamSource> source = parts[p].open();
        const int64_t frames = EncodeStream(
            path, settings.sampleRate, settings.channels,
            [&source](int16_t* out, int64_t maxFrames) { return source->Read(out, maxFrames); }, FileFormat::Wav);
        const int64_t mixFrames = source->MixFrames();
        const int32_t partMs = source->LengthMs();
        *lengthMs = std::max(*lengthMs, partMs);
        staged.push_back({[path, frames, mixFrames, partMs] {
                              return std::make_unique<StagedSource>(path, frames, mixFrames, partMs);
                          },
                          parts[p].level});
    }
    return staged;
}

// Frames taken off the front of a queue of interleaved samples without moving the rest each time.
template <typename T>
struct Queue {
    std::vector<T> values;
    size_t front = 0;
    void Append(const std::vector<T>& more) { values.insert(values.end(), more.begin(), more.end()); }
    const T* At(size_t i) const { return values.data() + front + i; }
    void Drop(size_t count) {
        front += count;
        if (front > values.size() / 2) {
            values.erase(values.begin(), values.begin() + std::ptrdiff_t(front));
            front = 0;
        }
    }
};

// The loudness of the sum (times gain under the limiter's gains for it, when limiter), as
// IntegratedLoudness measures it; limited: whether the limiter acted.
double MeasurePass(const std::vector<StreamedPart>& parts, const StreamedMixSettings& settings, int64_t total,
                   bool limiter, float gain, bool* limited) {
    const int channels = settings.channels;
    SumReader reader(parts, channels, settings.sampleRate);
    dsp::LoudnessStream meter(channels, settings.sampleRate, total);
    std::vector<int16_t> rounded;
    std::vector<float> unrounded;
    if (!limiter) {
        while (const int64_t n = reader.Next(kBlockFrames, rounded, unrounded)) meter.Add(unrounded.data(), n);
        return meter.Integrated();
    }
    dsp::LimiterStream limit(channels, settings.sampleRate, {}, gain);
    Queue<float> pending;
    std::vector<float> gains;
    std::vector<float> block;
    for (bool ended = false; !ended;) {
        const int64_t n = reader.Next(kBlockFrames, rounded, unrounded);
        if (n == 0) {
            limit.Finish();
            ended = true;
        } else {
            limit.Push(unrounded.data(), n);
            pending.Append(unrounded);
        }
        gains.clear();
        limit.Take(gains);
        block.resize(gains.size() * size_t(channels));
        for (size_t f = 0; f < gains.size(); ++f) {
            const float g = gain * gains[f];
            for (int c = 0; c < channels; ++c) block[f * channels + c] = *pending.At(f * channels + c) * g;
        }
        pending.Drop(block.size());
        meter.Add(block.data(), int64_t(gains.size()));
    }
    *limited = limit.AnyOver();
    return meter.Integrated();
}

// What a write pass learned on its way.
struct Written {
    int64_t frames = 0;
    int32_t lengthMs = 0;
    int64_t limitedFrames = 0;
    bool limiterActed = false;
    bool surelyUnderCeiling = true;  // every 16-bit sum stays clear of the ceiling
};

// Writes the mix through write: the sum, with (when limiter) gain and the limiter's gains at that
// gain where they change it, else the plain 16-bit sum.
Written WritePass(const std::vector<StreamedPart>& parts, const StreamedMixSettings& settings, bool limiter,
                  double gain, const std::function<void(const PullFrames&)>& write) {
    const int channels = settings.channels;
    SumReader reader(parts, channels, settings.sampleRate);
    std::unique_ptr<dsp::LimiterStream> limit;
    if (limiter)
        limit =
            std::make_unique<dsp::LimiterStream>(channels, settings.sampleRate, dsp::LimiterSettings{}, float(gain));
    Written written;
    std::vector<int16_t> rounded;
    std::vector<float> unrounded;
    Queue<int16_t> pendingRounded;
    Queue<float> pendingUnrounded;
    std::vector<float> gains;
    size_t nextGain = 0;
    bool ended = false;
    write([&](int16_t* out, int64_t maxFrames) -> int64_t {
        int64_t produced = 0;
        while (produced < maxFrames) {
            if (!limit) {
                const int64_t n = reader.Next(maxFrames - produced, rounded, unrounded);
                if (n == 0) break;
                written.surelyUnderCeiling =
                    written.surelyUnderCeiling && dsp::SurelyUnderCeiling(rounded.data(), rounded.size());
                std::copy(rounded.begin(), rounded.end(), out + produced * channels);
                produced += n;
                continue;
            }
            if (nextGain < gains.size()) {
                int64_t n = std::min<int64_t>(maxFrames - produced, int64_t(gains.size() - nextGain));
                // A run of full gains is the plain sum, copied as it is.
                if (gain == 1.0 && gains[nextGain] == 1.0f) {
                    const auto run =
                        std::find_if(gains.begin() + std::ptrdiff_t(nextGain),
                                     gains.begin() + std::ptrdiff_t(nextGain) + n, [](float g) { return g != 1.0f; });
                    n = run - (gains.begin() + std::ptrdiff_t(nextGain));
                    std::copy_n(pendingRounded.At(0), n * channels, out + produced * channels);
                    pendingRounded.Drop(size_t(n * channels));
                    pendingUnrounded.Drop(size_t(n * channels));
                    nextGain += size_t(n);
                    produced += n;
                    continue;
                }
                for (int64_t f = 0; f < n; ++f) {
                    const float g = gains[nextGain + size_t(f)];
                    written.limitedFrames += g < 1.0f;
                    const int16_t* plain = pendingRounded.At(size_t(f * channels));
                    const float* sum = pendingUnrounded.At(size_t(f * channels));
                    int16_t* to = out + (produced + f) * channels;
                    for (int c = 0; c < channels; ++c) {
                        if (gain == 1.0 && g == 1.0f) {
                            to[c] = plain[c];
                        } else {
                            const float v = std::nearbyint(float(sum[c] * gain) * g * 32768.0f);
                            to[c] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
                        }
                    }
                }
                pendingRounded.Drop(size_t(n * channels));
                pendingUnrounded.Drop(size_t(n * channels));
                nextGain += size_t(n);
                produced += n;
                continue;
            }
            if (ended) break;
            gains.clear();
            nextGain = 0;
            const int64_t n = reader.Next(kBlockFrames, rounded, unrounded);
            if (n == 0) {
                limit->Finish();
                ended = true;
            } else {
                written.surelyUnderCeiling =
                    written.surelyUnderCeiling && dsp::SurelyUnderCeiling(rounded.data(), rounded.size());
                limit->Push(unrounded.data(), n);
                pendingRounded.Append(rounded);
                pendingUnrounded.Append(unrounded);
            }
            limit->Take(gains);
        }
        written.frames += produced;
        return produced;
    });
    if (limit) written.limiterActed = limit->AnyOver();
    written.lengthMs = reader.LengthMs();
    return written;
}

}  // namespace

StreamedMixOutcome StreamMix(const std::vector<StreamedPart>& parts, const StreamedMixSettings& settings,
                             const std::function<void(const PullFrames&)>& write) {
    StreamedMixOutcome outcome;
    if (!settings.loudnessLufs) {
        // The limiter only where the sum passes the ceiling; a sum that cannot reach it is the plain sum.
        Written written = WritePass(parts, settings, true, 1.0, write);
        if (written.limiterActed && written.surelyUnderCeiling) written = WritePass(parts, settings, false, 1.0, write);
        outcome.frames = written.frames;
        outcome.limitedFrames = written.surelyUnderCeiling ? 0 : written.limitedFrames;
        outcome.mixLengthMs = written.lengthMs;
        return outcome;
    }
    // The loudness is known only once the whole mix passed: the sources are staged so that each
    // pass reads them quickly and the same, and the mix's length is known before the first.
    int32_t lengthMs = 0;
    const std::vector<StreamedPart> staged = Stage(parts, settings, &lengthMs);
    const int64_t total = std::max<int64_t>(0, FramesOfMs(lengthMs, settings.sampleRate));
    bool unused = false;
    const double before = MeasurePass(staged, settings, total, false, 1.0f, &unused);
    double gain = 1.0;
    if (std::isfinite(before)) {
        const dsp::LoudnessGain found = dsp::SearchLoudnessGain(
            *settings.loudnessLufs, before,
            [&](float g, bool* limited) { return MeasurePass(staged, settings, total, true, g, limited); });
        gain = found.gain;
        if (std::isfinite(found.loudnessAfterLufs)) outcome.loudnessLufs = found.loudnessAfterLufs;
    }
    const Written written = WritePass(staged, settings, true, gain, write);
    outcome.frames = written.frames;
    outcome.limitedFrames = written.limitedFrames;
    outcome.mixLengthMs = lengthMs;
    return outcome;
}

}  // namespace sonavel
