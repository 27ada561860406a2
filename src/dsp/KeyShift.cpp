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
    // Frames [firstFrame, firstFrame + frames) of pcm's channels from firstChannel on.
    void Fill(const PcmBuffer& pcm, int firstChannel, int64_t firstFrame, int64_t frames) {
        const int channels = pcm.channels;
        const int16_t* in = pcm.samples.data() + firstFrame * channels + firstChannel;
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

// Renders channels [first, first + count) of clip with a stretcher of their own into the same
// channels of out (interleaved like clip).
void RenderChannels(const PcmBuffer& clip, int first, int count, double pitchScale, const RenderControl& control,
                    std::vector<float>& out) {
    const int64_t frames = clip.frames();
    const int channels = clip.channels;
    // Offline mode pads the start and drops the stretcher's delay itself; with the expected
    // duration it also ends at the input's length. Both are checked by the tests, and the
    // length is enforced here in any case.
    RubberBandStretcher stretcher(size_t(clip.sampleRate), size_t(count), std::make_shared<StretcherLog>(control),
                                  RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner,
                                  1.0, pitchScale);
    stretcher.setExpectedInputDuration(size_t(frames));
    stretcher.setMaxProcessSize(size_t(kBlockFrames));

    PlanarBlock block(count);
    for (int64_t done = 0; done < frames;) {
        control.ThrowIfCancelled();
        const int64_t n = std::min(kBlockFrames, frames - done);
        block.Fill(clip, first, done, n);
        stretcher.study(block.Pointers(), size_t(n), done + n == frames);
        done += n;
        control.Report(kStudyShare * double(done) / double(frames));
    }

    int64_t written = 0;
    PlanarBlock retrieved(count);
    auto drain = [&] {
        for (;;) {
            const int available = stretcher.available();
            if (available <= 0) return available;
            const size_t n =
                stretcher.retrieve(retrieved.Pointers(), std::min<size_t>(size_t(available), kBlockFrames));
            const int64_t keep = std::min<int64_t>(int64_t(n), frames - written);
            float* to = out.data() + written * channels + first;
            const float* const* from = retrieved.Pointers();
            for (int64_t f = 0; f < keep; ++f) {
                for (int c = 0; c < count; ++c) to[f * channels + c] = from[c][f];
            }
            written += keep;
        }
    };
    for (int64_t done = 0; done < frames;) {
        control.ThrowIfCancelled();
        const int64_t n = std::min(kBlockFrames, frames - done);
        block.Fill(clip, first, done, n);
        stretcher.process(block.Pointers(), size_t(n), done + n == frames);
        done += n;
        drain();
        control.Report(kStudyShare + (1.0 - kStudyShare) * double(done) / double(frames));
    }
    // After the final block the stretcher may still be finishing; -1 means all is out.
    while (drain() == 0) {
        control.ThrowIfCancelled();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

void CheckKeyShift(int semitones) {
    if (semitones < -kKeyLimit || semitones > kKeyLimit) {
        throw AudioError("Cannot shift the key by " + std::to_string(semitones) + " semitones: the shift goes from " +
                         std::to_string(-kKeyLimit) + " to " + std::to_string(kKeyLimit) + ".");
    }
}

PcmBuffer ShiftKey(const PcmBuffer& clip, int semitones, const RenderControl& control) {
    CheckKeyShift(semitones);
    const int64_t frames = clip.frames();
    const int channels = clip.channels;
    if (semitones == 0 || frames == 0 || channels <= 0) {
        control.Report(1.0);
        return clip;
    }

    const double pitchScale = std::pow(2.0, semitones / 12.0);
    // The output as float, so that a render passing full scale can be scaled as a whole.
    std::vector<float> out = LargeBuffer<float>(size_t(frames * channels));
    if (channels == 1) {
        RenderChannels(clip, 0, 1, pitchScale, control, out);
    } else {
        // The stretcher treats the channels apart: each runs on a thread of its own, the first
        // on this one (which reports the progress), the rest beside it.
        std::atomic<bool> stop{false};
        std::exception_ptr failure;
        std::thread rest([&] {
            RenderControl quiet;
            quiet.cancel = &stop;
            try {
                RenderChannels(clip, 1, channels - 1, pitchScale, quiet, out);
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
        RenderChannels(clip, 0, 1, pitchScale, control, out);
        rest.join();
        if (failure) std::rethrow_exception(failure);
    }

    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    constexpr float kFullScale = 32767.0f / 32768.0f;
    const float scale = 32768.0f * (peak > kFullScale ? kFullScale / peak : 1.0f);

    PcmBuffer shifted;
    shifted.sampleRate = clip.sampleRate;
    shifted.channels = channels;
    shifted.samples.resize(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const float v = std::nearbyint(out[i] * scale);
        shifted.samples[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
    }
    control.Report(1.0);
    return shifted;
}

}  // namespace sonavel::dsp
