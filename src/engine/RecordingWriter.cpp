// Writer thread of a recording: ring -> take in memory -> the growing WAV file and the listeners.
#include "engine/RecordingWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sonavel {

namespace {
int16_t ToInt16(float value) {
    const float scaled = std::nearbyint(value * 32768.0f);
    return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

// A cut in a voice clicks unless it fades over a few milliseconds.
constexpr int kMendFadeMs = 3;

// From at on, the take goes on with what was frames later (frames < 0: it repeats the -frames
// before at); over the fadeFrames before at it fades from the one to the other. Returns the
// first frame that changed, or -1 when the cut lies past the take.
int64_t Splice(PcmBuffer& take, int64_t at, int64_t frames, int64_t fadeFrames) {
    const int64_t channels = take.channels, total = take.frames();
    at = std::max(at, -frames);
    if (frames == 0 || at >= total) return -1;
    if (at + frames >= total) {
        take.samples.resize(size_t(at * channels));
        return at;
    }
    const int64_t fade = std::min(fadeFrames, at + std::min<int64_t>(frames, 0));
    auto sample = [&](int64_t frame, int64_t channel) {
        return double(take.samples[size_t(frame * channels + channel)]);
    };
    // Read before anything moves: the faded frames, and what a step back repeats.
    std::vector<int16_t> faded(size_t(fade * channels));
    for (int64_t i = 0; i < fade; ++i) {
        const int64_t t = at - fade + i;
        const double w = (double(i) + 0.5) / double(fade);
        for (int64_t c = 0; c < channels; ++c) {
            const double mixed = sample(t, c) * (1 - w) + sample(t + frames, c) * w;
            faded[size_t(i * channels + c)] = int16_t(std::clamp(std::lround(mixed), -32768L, 32767L));
        }
    }
    auto cut = take.samples.begin() + at * channels;
    if (frames > 0) {
        take.samples.erase(cut, cut + frames * channels);
    } else {
        const std::vector<int16_t> repeated(cut + frames * channels, cut);
        take.samples.insert(cut, repeated.begin(), repeated.end());
    }
    std::copy(faded.begin(), faded.end(), take.samples.begin() + (at - fade) * channels);
    return at - fade;
}
}  // namespace

RecordingWriter::RecordingWriter(std::shared_ptr<SampleRing> ring, const std::atomic<uint64_t>* shift, uint32_t gen,
                                 int deviceRate, int sampleRate, int channels, const std::string& wavPath,
                                 std::shared_ptr<SampleRing> played,
                                 std::vector<std::shared_ptr<TakeListener>> listeners)
    : ring_(std::move(ring)),
      played_(std::move(played)),
      listeners_(std::move(listeners)),
      watch_(deviceRate),
      shift_(shift),
      gen_(gen) {
    take_.sampleRate = sampleRate;
    take_.channels = channels;
    ratio_ = double(deviceRate) / double(sampleRate);
    if (!wavPath.empty()) file_ = std::make_unique<GrowingWav>(wavPath, sampleRate, channels);
    thread_ = std::thread([this] { Run(); });
}

RecordingWriter::~RecordingWriter() {
    if (thread_.joinable()) {
        abort_.store(true);
        thread_.join();
    }
}

void RecordingWriter::Finish(int64_t deviceFrames) {
    target_.store(std::max<int64_t>(deviceFrames, 0), std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

void RecordingWriter::Run() {
    using Clock = std::chrono::steady_clock;
    constexpr int64_t kChunkFrames = 2048;
    std::unique_ptr<float[]> chunk = std::make_unique<float[]>(kChunkFrames * AudioDevice::kChannels);
    std::unique_ptr<float[]> played = std::make_unique<float[]>(kChunkFrames);
    auto lastRefresh = Clock::now();
    const TakeFormat format{take_.sampleRate, take_.channels};
    for (const auto& listener : listeners_) listener->TakeStarted(format);
    for (;;) {
        if (abort_.load()) break;
        const int64_t target = target_.load(std::memory_order_acquire);
        if (shiftFrames_ < 0) {
            const uint64_t shift = shift_->load(std::memory_order_acquire);
            if (AudioEngine::Matches(shift, gen_) && AudioEngine::Value(shift) != AudioEngine::kUndecided) {
                shiftFrames_ = AudioEngine::Value(shift);
            } else {
                if (target >= 0) break;  // cannot happen: Stop decides the shift first
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
        }
        if (target >= 0 && consumed_ >= target) break;
        int64_t want = kChunkFrames;
        if (target >= 0) want = std::min(want, target - consumed_);
        const int64_t got =
            int64_t(ring_->Read(chunk.get(), size_t(want * AudioDevice::kChannels))) / AudioDevice::kChannels;
        if (got > 0) {
            const int64_t skip = std::clamp<int64_t>(shiftFrames_ - consumed_, 0, got);
            Consume(chunk.get() + skip * AudioDevice::kChannels, got - skip);
            consumed_ += got;
            if (played_ != nullptr) watch_.AddCaptured(chunk.get(), got);
        }
        if (played_ != nullptr) {
            // What was played comes with the capture, callback by callback.
            int64_t n = 0;
            while ((n = int64_t(played_->Read(played.get(), size_t(kChunkFrames)))) > 0)
                watch_.AddPlayed(played.get(), n);
            watch_.Check(shiftFrames_);
            Mend(false);
        }
        Feed();
        if (got == 0 && target < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (file_ && Clock::now() - lastRefresh >= std::chrono::milliseconds(kHeaderRefreshMs)) {
            file_->Refresh(take_);
            lastRefresh = Clock::now();
        }
    }
    if (played_ != nullptr && shiftFrames_ >= 0 && !abort_.load()) {
        int64_t n = 0;
        while ((n = int64_t(played_->Read(played.get(), size_t(kChunkFrames)))) > 0) watch_.AddPlayed(played.get(), n);
        watch_.Finish(shiftFrames_);
        Mend(true);
    }
    Feed();
    if (file_) file_->Refresh(take_);
    for (const auto& listener : listeners_) listener->TakeEnded(take_.frames());
}

void RecordingWriter::Feed() {
    const int64_t frames = take_.frames() - fed_;
    if (frames <= 0) return;
    const int16_t* first = take_.samples.data() + fed_ * take_.channels;
    for (const auto& listener : listeners_) listener->TakeFrames(first, frames, fed_);
    fed_ = take_.frames();
}

// Mends each step as soon as the take reaches past it, so that the file is rewritten over a
// second or so while the take runs rather than from the step to its end when it stops.
void RecordingWriter::Mend(bool takeEnded) {
    const std::vector<TakeWatch::Step>& placed = watch_.Result().placed;
    const int64_t fadeFrames = int64_t(take_.sampleRate) * kMendFadeMs / 1000;
    int64_t firstChanged = take_.frames();
    for (; mended_ < placed.size(); ++mended_) {
        const int64_t at = std::llround(double(placed[mended_].atFrames) / ratio_);
        const int64_t frames = std::llround(double(placed[mended_].frames) / ratio_);
        if (!takeEnded && at + std::abs(frames) >= take_.frames()) break;
        const int64_t changed = Splice(take_, at, frames, fadeFrames);
        if (changed < 0) continue;
        firstChanged = std::min(firstChanged, changed);
        // Where the listeners had the frames at the cut already, they hear of it; what they had
        // past it now lies frames earlier (or later) in the take.
        const int64_t cut = std::max(at, -frames);
        if (cut < fed_) {
            for (const auto& listener : listeners_) listener->TakeMended(cut, frames);
            fed_ = std::clamp<int64_t>(std::max(cut, fed_ - frames), 0, take_.frames());
        }
    }
    fed_ = std::min(fed_, take_.frames());
    if (!file_ || firstChanged >= file_->Frames()) return;
    // The file is written again from the first frame that changed; it may become shorter.
    file_->CutBack(firstChanged);
    file_->Refresh(take_);
}

void RecordingWriter::Consume(const float* stereo, int64_t frames) {
    for (int64_t j = 0; j < frames; ++j) {
        const float left = stereo[2 * j];
        const float right = stereo[2 * j + 1];
        if (ratio_ == 1.0) {
            AppendFrame(left, right);
            continue;
        }
        // Input frame number (kept_ + j); outputs fall at multiples of ratio_.
        const double here = double(kept_ + j);
        if (kept_ + j == 0) prevLeft_ = left, prevRight_ = right;
        while (nextInput_ <= here) {
            const float t = float(nextInput_ - (here - 1.0));
            AppendFrame(prevLeft_ + (left - prevLeft_) * t, prevRight_ + (right - prevRight_) * t);
            nextInput_ += ratio_;
        }
        prevLeft_ = left;
        prevRight_ = right;
    }
    kept_ += frames;
}

void RecordingWriter::AppendFrame(float left, float right) {
    if (take_.channels == 1) {
        take_.samples.push_back(ToInt16(0.5f * (left + right)));
    } else {
        take_.samples.push_back(ToInt16(left));
        take_.samples.push_back(ToInt16(right));
    }
}

}  // namespace sonavel
