// The streamed clip render: a vocal stage and one real-time key stretcher per channel, chained through
// counters of final frames, so that the clip's start is ready long before its end.
#include "dsp/ClipStream.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "dsp/KeyShift.h"
#include "dsp/LargeBuffer.h"
#include "dsp/VocalReduction.h"

namespace sonavel::dsp {

namespace {

using RubberBand::RubberBandStretcher;

constexpr int64_t kBlockFrames = 2048;
// Transforms of the vocal stage between two publications (about 0.2 s of a 44.1 kHz song).
constexpr int kVocalTransforms = 8;
constexpr float kFullScale = 32767.0f / 32768.0f;
// The gain that keeps a shifted clip under full scale comes back to 1 with this time constant.
constexpr double kReleaseSeconds = 0.5;

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The output buffer and its counter in one owner, so that a player holding the buffer keeps both.
struct Published {
    PcmBuffer pcm;
    std::atomic<int64_t> ready{0};
};

}  // namespace

// What the threads share: where each stage reads from and how far each got.
struct ClipStream::Stages {
    std::shared_ptr<Published> out = std::make_shared<Published>();
    // The key stage's input: the clip, a kept reduced clip, or the vocal stage's output (growing).
    const PcmBuffer* source = nullptr;
    const std::atomic<int64_t>* sourceReady = nullptr;
    std::atomic<int64_t> wholeSource{0};
    std::unique_ptr<Published> vocals;  // the vocal stage's output when a key stage follows it
    VocalOutcome outcome = VocalOutcome::kReduced;
    // The key stage: each channel's shifted samples and how many are final.
    std::vector<ZeroedArray<float>> shifted;
    std::unique_ptr<std::atomic<int64_t>[]> shiftedReady;
    int64_t converted = 0;
    float gain = 1.0f;
};

ClipStream::ClipStream(std::shared_ptr<const PcmBuffer> song, uint64_t songId, int64_t clipStart, int64_t clipEnd,
                       ClipSettings settings, std::shared_ptr<const RenderedClip> reduced)
    : song_(std::move(song)), reducedIn_(std::move(reduced)), stages_(std::make_unique<Stages>()) {
    if (!song_) throw AudioError("No clip to render.");
    CheckKeyShift(settings.keySemitones);
    const int64_t frames = song_->frames();
    clipStart = std::clamp<int64_t>(clipStart, 0, frames);
    clipEnd = std::clamp<int64_t>(clipEnd, clipStart, frames);
    job_ = ClipJob{songId, clipStart, clipEnd, settings, nullptr};
    conductor_ = std::thread([this] { Run(); });
}

ClipStream::~ClipStream() {
    Cancel();
    if (conductor_.joinable()) conductor_.join();
}

void ClipStream::Cancel() { cancel_.store(true, std::memory_order_relaxed); }

std::shared_ptr<PcmBuffer> ClipStream::Output() const {
    return std::shared_ptr<PcmBuffer>(stages_->out, &stages_->out->pcm);
}

const std::atomic<int64_t>* ClipStream::ReadyCounter() const { return &stages_->out->ready; }

int64_t ClipStream::ReadyFrames() const { return stages_->out->ready.load(std::memory_order_acquire); }

int64_t ClipStream::TotalFrames() const { return job_.clipEnd - job_.clipStart; }

double ClipStream::Fraction() const {
    const int64_t total = TotalFrames();
    return total > 0 ? double(ReadyFrames()) / double(total) : 1.0;
}

std::string ClipStream::Failure() const {
    const std::lock_guard<std::mutex> lock(resultMutex_);
    return failure_;
}

std::shared_ptr<const RenderedClip> ClipStream::Result() const {
    const std::lock_guard<std::mutex> lock(resultMutex_);
    return result_;
}

std::shared_ptr<const RenderedClip> ClipStream::ReducedResult() const {
    const std::lock_guard<std::mutex> lock(resultMutex_);
    return reducedOut_;
}

namespace {

// Thrown inside the stages when the flag is raised; turned into kCancelled.
struct Stopped {};

// Takes the voice out of clip into target, publishing final frames as they come. Returns the outcome.
VocalOutcome RunVocals(const PcmBuffer& clip, Published& target, const std::atomic<bool>& cancel) {
    const int64_t frames = clip.frames();
    if (CarriesOneSound(clip)) {
        std::copy(clip.samples.begin(), clip.samples.end(), target.pcm.samples.begin());
        target.ready.store(frames, std::memory_order_release);
        return VocalOutcome::kMono;
    }
    VocalReducer reducer(clip);
    int64_t published = 0;
    while (!reducer.Done()) {
        if (cancel.load(std::memory_order_relaxed)) throw Stopped{};
        const int64_t final = reducer.Advance(kVocalTransforms);
        if (final > published) {
            reducer.Take(published, final, target.pcm.samples.data() + published * 2);
            published = final;
            target.ready.store(published, std::memory_order_release);
        }
    }
    // Hardly anything was centred: what was taken out is inaudible, and the clip stays as it was.
    if (!reducer.FoundCentre()) return VocalOutcome::kNothingCentred;
    return VocalOutcome::kReduced;
}

// Shifts one channel of the growing source into shifted, publishing its count in ready.
void ShiftChannel(const PcmBuffer& source, const std::atomic<int64_t>& sourceReady, int channel, double pitchScale,
                  float* shifted, std::atomic<int64_t>& ready, const std::atomic<bool>& cancel,
                  const std::function<void()>& afterBlock) {
    const int64_t frames = source.frames();
    const int channels = source.channels;
    // An empty clip has nothing to shift: the stretcher, never given a last block, would never finish.
    if (frames == 0) {
        ready.store(0, std::memory_order_release);
        return;
    }
    // Of the real-time pitch methods, this one keeps the shifted onsets within a millisecond of the
    // original's at every key the studio offers.
    RubberBandStretcher stretcher(size_t(source.sampleRate), 1,
                                  RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
                                      RubberBandStretcher::OptionPitchHighConsistency,
                                  1.0, pitchScale);
    stretcher.setMaxProcessSize(size_t(kBlockFrames));
    std::vector<float> in(static_cast<size_t>(kBlockFrames));
    std::vector<float> got(static_cast<size_t>(kBlockFrames));
    float* inPtr = in.data();
    float* gotPtr = got.data();
    // The stretcher wants silence before the first sample and delays its output by a known amount:
    // dropping that much lines the shifted clip up with the original.
    int64_t toDrop = int64_t(stretcher.getStartDelay());
    for (int64_t pad = int64_t(stretcher.getPreferredStartPad()); pad > 0;) {
        const int64_t n = std::min(pad, kBlockFrames);
        std::fill(in.begin(), in.begin() + n, 0.0f);
        stretcher.process(&inPtr, size_t(n), false);
        pad -= n;
    }
    int64_t written = 0;
    auto drain = [&] {
        for (;;) {
            const int available = stretcher.available();
            if (available <= 0) return available;
            const auto n =
                int64_t(stretcher.retrieve(&gotPtr, std::min<size_t>(size_t(available), size_t(kBlockFrames))));
            int64_t from = 0;
            if (toDrop > 0) {
                from = std::min(toDrop, n);
                toDrop -= from;
            }
            const int64_t keep = std::min(n - from, frames - written);
            std::copy(got.begin() + from, got.begin() + from + keep, shifted + written);
            written += keep;
            ready.store(written, std::memory_order_release);
        }
    };
    constexpr float kFromInt16 = 1.0f / 32768.0f;
    for (int64_t done = 0; done < frames;) {
        if (cancel.load(std::memory_order_relaxed)) throw Stopped{};
        const int64_t n = std::min(kBlockFrames, frames - done);
        if (sourceReady.load(std::memory_order_acquire) < done + n) {
            Nap();
            continue;
        }
        const int16_t* from = source.samples.data() + done * channels + channel;
        for (int64_t f = 0; f < n; ++f) in[size_t(f)] = float(from[f * channels]) * kFromInt16;
        done += n;
        stretcher.process(&inPtr, size_t(n), done == frames);
        drain();
        if (afterBlock) afterBlock();
    }
    while (drain() == 0) {
        if (cancel.load(std::memory_order_relaxed)) throw Stopped{};
        Nap();
    }
    // A stretcher that gave back less than it took leaves silence at the very end.
    std::fill(shifted + written, shifted + frames, 0.0f);
    ready.store(frames, std::memory_order_release);
}

}  // namespace

void ClipStream::Run() {
    Stages& s = *stages_;
    // The clip's copy and the output's room are made here, not on the caller's thread.
    std::shared_ptr<const PcmBuffer> copied;
    // Each key step starts a render that the next step cancels: one cancelled while it copies leaves before
    // the next copy, so that the copies of a song's length do not hold up the render that is wanted.
    auto cancelled = [this] {
        if (!cancel_.load()) return false;
        status_.store(Status::kCancelled, std::memory_order_release);
        return true;
    };
    if (cancelled()) return;
    try {
        copied = ClipJob::From(*song_, job_.songId, job_.clipStart, job_.clipEnd, job_.settings).clip;
        if (cancelled()) return;
        PcmBuffer& out = s.out->pcm;
        out.sampleRate = copied->sampleRate;
        out.channels = copied->channels;
        // Frames beyond the published count are never read: the clip's own samples hold their place (a
        // copy costs far less than filling the room).
        out.samples = copied->samples;
    } catch (const std::exception& e) {
        const std::lock_guard<std::mutex> lock(resultMutex_);
        failure_ = e.what();
        status_.store(Status::kFailed, std::memory_order_release);
        return;
    }
    if (cancelled()) return;
    const PcmBuffer& clip = *copied;
    const int64_t frames = clip.frames();
    const int channels = clip.channels;
    const int semitones = job_.settings.keySemitones;
    std::vector<std::thread> helpers;
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto guard = [&](auto&& work) {
        return [&, work] {
            try {
                work();
            } catch (const Stopped&) {
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure) failure = std::current_exception();
                failed = true;
                cancel_ = true;
            }
        };
    };
    std::atomic<bool>& cancel = cancel_;

    // Where the key stage reads from, and who writes the published output.
    const bool vocalsHere = job_.settings.reduceVocals && reducedIn_ == nullptr;
    if (reducedIn_ != nullptr) {
        s.source = &reducedIn_->pcm;
        s.outcome = reducedIn_->vocals;
    } else if (!vocalsHere) {
        s.source = &clip;
    }
    if (s.source != nullptr) {
        s.wholeSource = frames;
        s.sourceReady = &s.wholeSource;
    }

    if (semitones == 0) {
        // The vocal stage alone, straight into the output (a kept reduced clip never needs a stream).
        guard([&] { s.outcome = RunVocals(clip, *s.out, cancel); })();
    } else {
        if (vocalsHere) {
            s.vocals = std::make_unique<Published>();
            s.vocals->pcm.sampleRate = clip.sampleRate;
            s.vocals->pcm.channels = channels;
            s.vocals->pcm.samples = clip.samples;
            s.source = &s.vocals->pcm;
            s.sourceReady = &s.vocals->ready;
            helpers.emplace_back(guard([&] { s.outcome = RunVocals(clip, *s.vocals, cancel); }));
        }
        const double pitchScale = std::pow(2.0, semitones / 12.0);
        s.shifted.resize(size_t(channels));
        for (auto& channel : s.shifted) channel = ZeroedBuffer<float>(size_t(frames));
        s.shiftedReady = std::make_unique<std::atomic<int64_t>[]>(size_t(channels));
        for (int c = 0; c < channels; ++c) s.shiftedReady[size_t(c)] = 0;

        // The first channel's thread also turns what every channel finished into the published 16-bit
        // frames, under one gain for all channels so that the stereo image stays.
        const float release = float(1.0 - std::exp(-1.0 / (kReleaseSeconds * clip.sampleRate)));
        auto convert = [&s, channels, release] {
            int64_t upto = s.shiftedReady[0].load(std::memory_order_acquire);
            for (int c = 1; c < channels; ++c)
                upto = std::min(upto, s.shiftedReady[size_t(c)].load(std::memory_order_acquire));
            int16_t* out = s.out->pcm.samples.data();
            for (int64_t f = s.converted; f < upto; f += kBlockFrames) {
                const int64_t end = std::min(upto, f + kBlockFrames);
                float peak = 0.0f;
                for (int c = 0; c < channels; ++c) {
                    for (int64_t i = f; i < end; ++i) peak = std::max(peak, std::fabs(s.shifted[size_t(c)][size_t(i)]));
                }
                // A block that would pass full scale is turned down as a whole; the gain comes back slowly,
                // never above what the block allows.
                const float allowed = peak > kFullScale ? kFullScale / peak : 1.0f;
                s.gain = std::min(s.gain, allowed);
                for (int64_t i = f; i < end; ++i) {
                    for (int c = 0; c < channels; ++c) {
                        const float v = std::nearbyint(s.shifted[size_t(c)][size_t(i)] * s.gain * 32768.0f);
                        out[i * channels + c] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
                    }
                    s.gain += (allowed - s.gain) * release;
                }
            }
            s.converted = upto;
            s.out->ready.store(upto, std::memory_order_release);
        };
        for (int c = 1; c < channels; ++c) {
            helpers.emplace_back(guard([&, c] {
                ShiftChannel(*s.source, *s.sourceReady, c, pitchScale, s.shifted[size_t(c)].get(),
                             s.shiftedReady[size_t(c)], cancel, nullptr);
            }));
        }
        guard([&] {
            ShiftChannel(*s.source, *s.sourceReady, 0, pitchScale, s.shifted[0].get(), s.shiftedReady[0], cancel,
                         convert);
            while (s.converted < frames) {
                if (cancel.load(std::memory_order_relaxed)) throw Stopped{};
                convert();
                if (s.converted < frames) Nap();
            }
        })();
        // The helpers read this block's locals (the pitch scale, the conversion) by reference: they end before
        // it does, also when the first channel stopped early (a cancel, a failure).
        for (std::thread& helper : helpers) helper.join();
    }

    if (failed) {
        const std::lock_guard<std::mutex> lock(resultMutex_);
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            failure_ = e.what();
        } catch (...) {
            failure_ = "unknown failure";
        }
        status_.store(Status::kFailed, std::memory_order_release);
        return;
    }
    if (cancel_.load()) {
        status_.store(Status::kCancelled, std::memory_order_release);
        return;
    }
    auto whole = std::make_shared<RenderedClip>();
    whole->settings = job_.settings;
    whole->vocals = s.outcome;
    whole->notice = job_.settings.reduceVocals ? VocalNotice(s.outcome) : std::string();
    // Left as it was when nothing sat in the centre, as the render that waits for its end does.
    whole->pcm = (semitones == 0 && s.outcome != VocalOutcome::kReduced) ? clip : s.out->pcm;
    std::shared_ptr<RenderedClip> reducedOnly;
    if (s.vocals != nullptr) {
        reducedOnly = std::make_shared<RenderedClip>();
        reducedOnly->settings = ClipSettings{0, true};
        reducedOnly->vocals = s.outcome;
        reducedOnly->notice = whole->notice;
        reducedOnly->pcm = s.outcome == VocalOutcome::kReduced ? std::move(s.vocals->pcm) : clip;
    }
    {
        const std::lock_guard<std::mutex> lock(resultMutex_);
        result_ = std::move(whole);
        reducedOut_ = std::move(reducedOnly);
    }
    status_.store(Status::kDone, std::memory_order_release);
}

std::unique_ptr<ClipStream> ClipRenderSource::Start(std::shared_ptr<const PcmBuffer> song, uint64_t songId,
                                                    int64_t clipStart, int64_t clipEnd, ClipSettings settings,
                                                    std::shared_ptr<const RenderedClip> reduced) const {
    return std::make_unique<ClipStream>(std::move(song), songId, clipStart, clipEnd, settings, std::move(reduced));
}

}  // namespace sonavel::dsp
