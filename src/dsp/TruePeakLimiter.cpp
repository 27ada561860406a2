// True-peak estimation by 4-times oversampling, and the limiter's gain curve: a hold over the
// look-ahead, a slow release, and a moving average that bends the gain down before each peak.
#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "dsp/LargeBuffer.h"

namespace sonavel::dsp {

namespace {

constexpr int kOversampling = 4;
constexpr int kHalfTaps = 8;  // each interpolated value uses 8 samples on either side
constexpr int kTaps = 2 * kHalfTaps;
// The limiter aims this far under the ceiling.
constexpr double kMarginDb = 0.2;
// Frames handled together: the interpolation runs across a block so that it vectorises.
constexpr int kBlock = 256;

// Windowed-sinc interpolators for the three points between two samples.
struct Interpolator {
    std::array<std::array<float, kTaps>, kOversampling - 1> taps{};
    float worstGain = 0;  // the largest sum of absolute taps: bounds |interpolated| / max |sample|

    Interpolator() {
        for (int p = 1; p < kOversampling; ++p) {
            auto& phase = taps[size_t(p - 1)];
            double sum = 0;
            for (int j = 0; j < kTaps; ++j) {
                const double x = double(p) / kOversampling - (j - kHalfTaps + 1);
                const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
                const double r = x / (kHalfTaps + 0.5);
                const double kaiser =
                    std::cyl_bessel_i(0.0, 7.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / std::cyl_bessel_i(0.0, 7.0);
                phase[size_t(j)] = float(sinc * kaiser);
                sum += sinc * kaiser;
            }
            float absSum = 0;
            for (float& t : phase) {
                t = float(t / sum);
                absSum += std::fabs(t);
            }
            worstGain = std::max(worstGain, absSum);
        }
    }
};

const Interpolator& TheInterpolator() {
    static const Interpolator interpolator;
    return interpolator;
}

// Per-frame true peaks (each sample and the three points after it, the largest over the
// channels) of frames [from, to) of the signal times gain, handed block by block to
// visit(firstFrame, count, peaks). Blocks that cannot reach floor even at the worst
// interpolation gain are not visited.
template <typename Visit>
void ScanPeaks(const Signal& signal, float gain, float floor, int64_t from, int64_t to, Visit&& visit) {
    const Interpolator& ip = TheInterpolator();
    const int channels = signal.channels;
    // The block with kHalfTaps of signal (or silence) on either side, interleaved, then one
    // channel of it at a time.
    std::vector<float> frames(size_t((kBlock + kTaps) * channels));
    std::array<float, kBlock + kTaps> x{};
    std::array<float, kBlock> y{};
    std::array<float, kBlock> top{};
    for (int64_t start = from; start < to; start += kBlock) {
        const int count = int(std::min<int64_t>(kBlock, to - start));
        const int64_t first = start - (kHalfTaps - 1);
        const int64_t readFrom = std::max<int64_t>(first, 0);
        const int64_t readTo = std::min<int64_t>(first + count + kTaps, signal.frames);
        std::fill(frames.begin(), frames.end(), 0.0f);
        if (readTo > readFrom) signal.read(readFrom, readTo - readFrom, frames.data() + (readFrom - first) * channels);
        bool reached = false;
        for (int c = 0; c < channels; ++c) {
            float loudest = 0;
            for (int i = 0; i < kBlock + kTaps; ++i) {
                const float v = i < count + kTaps ? frames[size_t(i) * size_t(channels) + size_t(c)] * gain : 0.0f;
                x[size_t(i)] = v;
                loudest = std::max(loudest, std::fabs(v));
            }
            if (loudest * ip.worstGain < floor) continue;
            if (!reached) top.fill(0.0f);
            reached = true;
            for (int i = 0; i < kBlock; ++i) {
                top[size_t(i)] = std::max(top[size_t(i)], std::fabs(x[size_t(i + kHalfTaps - 1)]));
            }
            // Whole blocks (the tail of the last one reads silence): a fixed trip count vectorises.
            for (const auto& phase : ip.taps) {
                y.fill(0.0f);
                for (int j = 0; j < kTaps; ++j) {
                    const float h = phase[size_t(j)];
                    const float* in = x.data() + j;
                    for (int i = 0; i < kBlock; ++i) y[size_t(i)] += h * in[i];
                }
                for (int i = 0; i < kBlock; ++i) top[size_t(i)] = std::max(top[size_t(i)], std::fabs(y[size_t(i)]));
            }
        }
        if (reached) visit(start, count, top.data());
    }
}

// The frames whose true peak passes the ceiling, with their peaks, in order. Two threads share
// the work by halves of the signal.
std::vector<std::pair<int64_t, float>> PeaksOver(const Signal& signal, float gain, float ceiling) {
    auto collect = [&](int64_t from, int64_t to, std::vector<std::pair<int64_t, float>>& over) {
        ScanPeaks(signal, gain, ceiling, from, to, [&](int64_t first, int count, const float* peaks) {
            for (int i = 0; i < count; ++i) {
                if (peaks[i] > ceiling) over.emplace_back(first + i, peaks[i]);
            }
        });
    };
    std::vector<std::pair<int64_t, float>> over;
    const int64_t frames = signal.frames;
    if (frames < 65536) {
        collect(0, frames, over);
        return over;
    }
    const int64_t half = (frames / 2 / kBlock) * kBlock;
    std::vector<std::pair<int64_t, float>> later;
    // An allocation that fails on the other thread is thrown here, not through std::terminate.
    std::exception_ptr failed;
    std::thread other([&] {
        try {
            collect(half, frames, later);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    try {
        collect(0, half, over);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failed) std::rethrow_exception(failed);
    over.insert(over.end(), later.begin(), later.end());
    return over;
}

}  // namespace

std::vector<float> LimiterGains(const float* samples, int64_t frames, int channels, int sampleRate,
                                const LimiterSettings& settings, float inputGain) {
    return LimiterGains(Signal::Interleaved(samples, frames, channels, sampleRate), settings, inputGain);
}

// The gain curve from the gain each frame needs: a hold over the look-ahead, a slow release, and
// a moving average that bends the gain down before each peak. Frames go in one by one and their
// gains come out ahead frames later (all of the rest at the end), so that a whole signal and a
// stream of it get the same gains.
struct LimiterStream::Curve {
    Curve(const LimiterSettings& settings, int sampleRate)
        : lookAhead(std::max<int64_t>(1, std::llround(settings.lookAheadMs * sampleRate / 1000.0))),
          ahead(lookAhead + kHalfTaps - 1),
          ring(size_t(behind + ahead + 2)),
          queue(ring),
          coefficient(1.0 - std::exp(-1000.0 / (settings.releaseMs * sampleRate))),
          window(size_t(lookAhead)) {}

    // Hold: each frame takes the smallest need from kHalfTaps before it to the end of its
    // look-ahead (plus kHalfTaps), so that after the averaging below every frame that an
    // interpolated peak depends on is already down far enough. A monotonic queue of (frame,
    // need) in a ring keeps the window's minimum.
    // The need of the next frame; true with a gain when the frame ahead frames back is done.
    bool Push(float need, float& gain) {
        while (tail != head && queue[(tail + ring - 1) % ring].second >= need) tail = (tail + ring - 1) % ring;
        queue[tail] = {pushed++, need};
        tail = (tail + 1) % ring;
        if (pushed - 1 < done + ahead) return false;
        gain = Next();
        return true;
    }
    // After the last need: the gains still owed, one a call; false when there are none.
    bool Flush(float& gain) {
        if (done >= pushed) return false;
        gain = Next();
        return true;
    }

    // Whether the next frames, all needing full gain, come out at exactly 1 each, one per frame: the curve is
    // past its first look-ahead and its average holds no cut. That is rest: a need under 1 anywhere in the
    // hold's reach would have cut the gain of the frame just done, so every need held is 1 and the release is
    // home.
    bool AtRest() const { return done > 0 && pushed - done == ahead && reduced == 0; }
    // count frames needing full gain, pushed at rest (AtRest): each gives a gain of exactly 1, as Push would,
    // without the per-frame work.
    void PushRest(int64_t count) {
        // The average's slots are all 1 and stay so.
        pushed += count;
        done += count;
        head = 0;
        tail = 1;
        queue[0] = {pushed - 1, 1.0f};
    }

    float Next() {
        const int64_t s = done++;
        while (queue[head].first < s - behind) head = (head + 1) % ring;
        const double held = queue[head].second;
        // Release: falls at once, rises back slowly; snaps to exactly 1 once within rounding of it.
        released = held <= released ? held : released + (held - released) * coefficient;
        if (held == 1.0 && released > 1.0 - 1e-5) released = 1.0;
        const float in = float(released);
        // Attack: the average of the released gain over the look-ahead ending at each frame.
        // Frames whose window holds only full gain keep exactly 1. Before the first frame the
        // gain stands at the first frame's, so a peak right at the start is met in full.
        if (s == 0) {
            std::fill(window.begin(), window.end(), in);
            deficit = double(lookAhead) * (1.0 - in);
            reduced = in < 1.0f ? lookAhead : 0;
        }
        float& slot = window[size_t(s % lookAhead)];
        const float out = slot;
        slot = in;
        deficit += double(out) - double(in);
        reduced += int64_t(in < 1.0f) - int64_t(out < 1.0f);
        return reduced == 0 ? 1.0f : float(1.0 - deficit / double(lookAhead));
    }

    static constexpr int64_t behind = kHalfTaps;
    const int64_t lookAhead;
    const int64_t ahead;
    const size_t ring;
    std::vector<std::pair<int64_t, float>> queue;
    size_t head = 0, tail = 0;  // [head, tail) modulo ring
    int64_t pushed = 0;
    int64_t done = 0;
    const double coefficient;
    double released = 1.0;
    std::vector<float> window;
    double deficit = 0;
    int64_t reduced = 0;
};

std::vector<float> LimiterGains(const Signal& signal, const LimiterSettings& settings, float inputGain) {
    const int64_t frames = signal.frames;
    if (frames <= 0 || signal.channels <= 0) return {};
    const float ceiling = float(std::pow(10.0, settings.ceilingDbtp / 20.0));
    const double aim = std::pow(10.0, (settings.ceilingDbtp - kMarginDb) / 20.0);
    // Only peaks over the ceiling call for less gain; they are brought under it with the margin.
    const std::vector<std::pair<int64_t, float>> over = PeaksOver(signal, inputGain, ceiling);
    if (over.empty()) return {};
    std::vector<float> gains = LargeBuffer<float>(size_t(frames), 1.0f);
    LimiterStream::Curve curve(settings, signal.sampleRate);
    size_t nextOver = 0;
    int64_t done = 0;
    float gain = 1.0f;
    for (int64_t f = 0; f < frames; ++f) {
        float need = 1.0f;
        if (nextOver < over.size() && over[nextOver].first == f) need = float(aim / over[nextOver++].second);
        if (curve.Push(need, gain)) gains[size_t(done++)] = gain;
    }
    while (curve.Flush(gain)) gains[size_t(done++)] = gain;
    return gains;
}

LimiterStream::LimiterStream(int channels, int sampleRate, const LimiterSettings& settings, float inputGain)
    : channels_(channels),
      inputGain_(inputGain),
      ceiling_(float(std::pow(10.0, settings.ceilingDbtp / 20.0))),
      aim_(std::pow(10.0, (settings.ceilingDbtp - kMarginDb) / 20.0)),
      curve_(std::make_unique<Curve>(settings, sampleRate)) {}

LimiterStream::~LimiterStream() = default;

void LimiterStream::Push(const float* samples, int64_t count) {
    buffer_.insert(buffer_.end(), samples, samples + count * channels_);
    pushed_ += count;
    // A block's peaks reach kHalfTaps frames past it.
    while (pushed_ >= scanAt_ + kBlock + kHalfTaps + 1) ScanBlock(kBlock);
    // A block reads from kHalfTaps - 1 frames before it; what no later block reads goes once per push
    // (dropped block by block, the rest of a large push would be moved down once for each of its blocks).
    const int64_t keepFrom = std::max<int64_t>(0, scanAt_ - (kHalfTaps - 1));
    if (keepFrom > bufferFirst_) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + (keepFrom - bufferFirst_) * channels_);
        bufferFirst_ = keepFrom;
    }
}

void LimiterStream::Finish() {
    finished_ = true;
    while (scanAt_ < pushed_) ScanBlock(std::min<int64_t>(kBlock, pushed_ - scanAt_));
    float gain = 1.0f;
    while (curve_->Flush(gain)) ready_.push_back(gain);
}

void LimiterStream::Take(std::vector<float>& out) {
    out.insert(out.end(), ready_.begin(), ready_.end());
    ready_.clear();
}

namespace {

// A sample's magnitude in a type whose comparisons the compiler vectorises: 16-bit values as ints, floats as
// floats.
int Magnitude(int16_t v) { return std::abs(int(v)); }
float Magnitude(float v) { return std::fabs(v); }

// The largest magnitude of count samples, in groups of a constant count that the compiler vectorises.
template <typename Sample>
auto LoudestOf(const Sample* __restrict x, size_t count) {
    constexpr size_t kGroup = 64;
    decltype(Magnitude(Sample{})) loudest = 0;
    size_t i = 0;
    for (; i + kGroup <= count; i += kGroup) {
        decltype(loudest) group = 0;
        for (size_t k = 0; k < kGroup; ++k) group = std::max(group, Magnitude(x[i + k]));
        loudest = std::max(loudest, group);
    }
    for (; i < count; ++i) loudest = std::max(loudest, Magnitude(x[i]));
    return loudest;
}

}  // namespace

void LimiterStream::ScanBlock(int64_t count) {
    needs_.assign(size_t(count), 1.0f);
    const int64_t start = scanAt_;
    bool over = false;
    // A block whose frames, and those its peaks reach, cannot reach the ceiling even at the interpolator's worst
    // needs no scan: its needs are all 1.
    const int64_t reachFrom = std::max(start - (kHalfTaps - 1), bufferFirst_);
    const int64_t reachTo = std::min(start + count + kHalfTaps + 1, pushed_);
    const float loudest =
        LoudestOf(buffer_.data() + (reachFrom - bufferFirst_) * channels_, size_t((reachTo - reachFrom) * channels_));
    if (!(loudest * inputGain_ * TheInterpolator().worstGain < ceiling_)) {
        // The frames pushed so far, as the signal (which ends where it was finished).
        Signal signal{finished_ ? pushed_ : INT64_MAX, channels_, 0, {}};
        signal.read = [this](int64_t first, int64_t n, float* out) {
            const float* from = buffer_.data() + (first - bufferFirst_) * channels_;
            std::copy(from, from + n * channels_, out);
        };
        ScanPeaks(signal, inputGain_, ceiling_, start, start + count, [&](int64_t first, int n, const float* peaks) {
            for (int i = 0; i < n; ++i) {
                if (peaks[i] > ceiling_) {
                    needs_[size_t(first - start + i)] = float(aim_ / peaks[i]);
                    over = true;
                }
            }
        });
    }
    anyOver_ = anyOver_ || over;
    scanAt_ += count;
    // Far from any peak, the gains are exactly 1.
    if (!over && curve_->AtRest()) {
        curve_->PushRest(count);
        ready_.insert(ready_.end(), size_t(count), 1.0f);
        return;
    }
    float gain = 1.0f;
    for (float need : needs_) {
        if (curve_->Push(need, gain)) ready_.push_back(gain);
    }
}

bool SurelyUnderCeiling(const int16_t* samples, size_t count, double ceilingDbtp) {
    return double(LoudestOf(samples, count)) / 32768.0 * TheInterpolator().worstGain <
           std::pow(10.0, ceilingDbtp / 20.0);
}

double TruePeakDbtp(const float* samples, int64_t frames, int channels) {
    float top = 0;
    const Signal signal = Signal::Interleaved(samples, frames, channels, 1);
    ScanPeaks(signal, 1.0f, 0.0f, 0, frames, [&top](int64_t, int count, const float* peaks) {
        for (int i = 0; i < count; ++i) top = std::max(top, peaks[i]);
    });
    return top > 0 ? 20.0 * std::log10(top) : -std::numeric_limits<double>::infinity();
}

}  // namespace sonavel::dsp
