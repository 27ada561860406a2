// Key shift through Rubber Band's offline R3 stretcher, fed and drained in blocks.
#include "dsp/KeyShift.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/LargeBuffer.h"

namespace sonavel::dsp {

namespace {

using RubberBand::RubberBandStretcher;

constexpr int64_t kBlockFrames = 16384;
constexpr float kFromInt16 = 1.0f / 32768.0f;
// The study pass only analyses; the process pass does nearly all the work.
constexpr double kStudyShare = 0.1;

// One block of the clip, deinterleaved to float for the stretcher.
class PlanarBlock {
public:
    explicit PlanarBlock(int channels) : data_(size_t(channels)), pointers_(static_cast<size_t>(channels)) {
        for (auto& channel : data_) channel.resize(kBlockFrames);
        for (size_t c = 0; c < data_.size(); ++c) pointers_[c] = data_[c].data();
    }
    // frames interleaved frames of channels channels, from firstChannel on.
    void Fill(const int16_t* frames16, int channels, int firstChannel, int64_t frames) {
        const int16_t* in = frames16 + firstChannel;
        for (size_t c = 0; c < data_.size(); ++c) {
            float* to = data_[c].data();
            for (int64_t f = 0; f < frames; ++f) to[f] = float(in[f * channels + int64_t(c)]) * kFromInt16;
        }
    }
    const float* const* Pointers() const { return pointers_.data(); }
    float* const* Pointers() { return pointers_.data(); }

private:
    std::vector<std::vector<float>> data_;
    std::vector<float*> pointers_;
};

// Rubber Band's remarks (rates it was not tuned for, ...) go to the control's log, never to stderr.
class StretcherLog : public RubberBandStretcher::Logger {
public:
    explicit StretcherLog(const RenderControl& control) : sink_(control.libraryLog) {}
    void log(const char* message) override { Emit(message, {}); }
    void log(const char* message, double a) override { Emit(message, {a}); }
    void log(const char* message, double a, double b) override { Emit(message, {a, b}); }

private:
    void Emit(const char* message, std::initializer_list<double> values) {
        if (!sink_) return;
        std::string line = std::string("Rubber Band: ") + message;
        for (const double v : values) {
            char number[32];
            std::snprintf(number, sizeof number, " %g", v);
            line += number;
        }
        sink_(line);
    }
    std::function<void(const std::string&)> sink_;
};

// Renders the group of channels [first, first + count) with a stretcher of its own: the clip is read
// twice (the study, then the render), and put is given every shifted frame of the group, planar.
void RenderChannels(const ClipShape& shape, const KeyGroup& group, double pitchScale, const OpenClipReading& open,
                    const PutShifted& put, const RenderControl& control) {
    const int64_t frames = shape.frames;
    const int first = group.first, count = group.count;
    // Offline mode pads the start and drops the stretcher's delay itself; with the expected
    // duration it also ends at the input's length. Both are checked by the tests, and the
    // length is enforced here in any case.
    RubberBandStretcher stretcher(size_t(shape.sampleRate), size_t(count), std::make_shared<StretcherLog>(control),
                                  RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner,
                                  1.0, pitchScale);
    stretcher.setExpectedInputDuration(size_t(frames));
    stretcher.setMaxProcessSize(size_t(kBlockFrames));

    // One reading of the group from the clip's start, block by block into feed(n, last), the progress going
    // from progressFrom to progressTo over it.
    PlanarBlock block(count);
    auto pass = [&](double progressFrom, double progressTo, const std::function<void(int64_t, bool)>& feed) {
        const ClipReading next = open();
        for (int64_t done = 0; done < frames;) {
            control.ThrowIfCancelled();
            const int64_t n = std::min(kBlockFrames, frames - done);
            block.Fill(next(n), shape.channels, first, n);
            feed(n, done + n == frames);
            done += n;
            control.Report(progressFrom + (progressTo - progressFrom) * double(done) / double(frames));
        }
    };
    pass(0.0, kStudyShare, [&](int64_t n, bool last) { stretcher.study(block.Pointers(), size_t(n), last); });

    int64_t written = 0;
    PlanarBlock retrieved(count);
    auto drain = [&] {
        for (;;) {
            const int available = stretcher.available();
            if (available <= 0) return available;
            const size_t n =
                stretcher.retrieve(retrieved.Pointers(), std::min<size_t>(size_t(available), kBlockFrames));
            const int64_t keep = std::min<int64_t>(int64_t(n), frames - written);
            if (keep > 0) put(retrieved.Pointers(), keep);
            written += keep;
        }
    };
    pass(kStudyShare, 1.0, [&](int64_t n, bool last) {
        stretcher.process(block.Pointers(), size_t(n), last);
        drain();
    });
    // After the final block the stretcher may still be finishing; -1 means all is out.
    while (drain() == 0) {
        control.ThrowIfCancelled();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A stretcher that gave back less than it took leaves silence at the very end.
    if (written < frames) {
        PlanarBlock silence(count);
        for (int c = 0; c < count; ++c) std::fill_n(silence.Pointers()[c], kBlockFrames, 0.0f);
        while (written < frames) {
            const int64_t n = std::min(kBlockFrames, frames - written);
            put(silence.Pointers(), n);
            written += n;
        }
    }
}

}  // namespace

void CheckKeyShift(int semitones) {
    if (semitones < -kKeyLimit || semitones > kKeyLimit) {
        throw AudioError("Cannot shift the key by " + std::to_string(semitones) + " semitones: the shift goes from " +
                         std::to_string(-kKeyLimit) + " to " + std::to_string(kKeyLimit) + ".");
    }
}

std::vector<KeyGroup> KeyGroups(int channels) {
    if (channels <= 1) return {KeyGroup{0, 1}};
    return {KeyGroup{0, 1}, KeyGroup{1, channels - 1}};
}

void ShiftKeyGroups(const ClipShape& shape, int semitones, const OpenClipReading& open,
                    const std::function<PutShifted(const KeyGroup&)>& sinks, const RenderControl& control) {
    CheckKeyShift(semitones);
    const double pitchScale = std::pow(2.0, semitones / 12.0);
    const std::vector<KeyGroup> groups = KeyGroups(shape.channels);
    if (groups.size() == 1) {
        RenderChannels(shape, groups[0], pitchScale, open, sinks(groups[0]), control);
        return;
    }
    // The stretcher treats the channels apart: each group runs on a thread of its own, the first
    // on this one (which reports the progress), the rest beside it.
    const PutShifted firstSink = sinks(groups[0]);
    const PutShifted restSink = sinks(groups[1]);
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::thread rest([&] {
        RenderControl quiet;
        quiet.cancel = &stop;
        try {
            RenderChannels(shape, groups[1], pitchScale, open, restSink, quiet);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) {
                stop = true;
                thread.join();
            }
        }
    } join{stop, rest};
    RenderChannels(shape, groups[0], pitchScale, open, firstSink, control);
    rest.join();
    if (failure) std::rethrow_exception(failure);
}

float KeyShiftScale(float peak) {
    constexpr float kFullScale = 32767.0f / 32768.0f;
    return 32768.0f * (peak > kFullScale ? kFullScale / peak : 1.0f);
}

PcmBuffer ShiftKey(const PcmBuffer& clip, int semitones, const RenderControl& control) {
    CheckKeyShift(semitones);
    const int64_t frames = clip.frames();
    const int channels = clip.channels;
    if (semitones == 0 || frames == 0 || channels <= 0) {
        control.Report(1.0);
        return clip;
    }

    // The output as float, so that a render passing full scale can be scaled as a whole.
    std::vector<float> out = LargeBuffer<float>(size_t(frames * channels));
    const OpenClipReading open = [&clip] {
        return ClipReading([at = clip.samples.data(), channels = clip.channels](int64_t n) mutable {
            const int16_t* from = at;
            at += n * channels;
            return from;
        });
    };
    auto sinks = [&out, channels](const KeyGroup& group) {
        return PutShifted([&out, channels, group, written = int64_t(0)](const float* const* planar, int64_t n) mutable {
            float* to = out.data() + written * channels + group.first;
            for (int64_t f = 0; f < n; ++f) {
                for (int c = 0; c < group.count; ++c) to[f * channels + c] = planar[c][f];
            }
            written += n;
        });
    };
    ShiftKeyGroups(ClipShape{clip.sampleRate, channels, frames}, semitones, open, sinks, control);

    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    const float scale = KeyShiftScale(peak);

    PcmBuffer shifted;
    shifted.sampleRate = clip.sampleRate;
    shifted.channels = channels;
    shifted.samples.resize(out.size());
    for (size_t i = 0; i < out.size(); ++i) shifted.samples[i] = KeyShiftSample(out[i], scale);
    control.Report(1.0);
    return shifted;
}

}  // namespace sonavel::dsp
