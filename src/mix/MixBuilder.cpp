// The mix algorithm: voice and clip summed once from the editors' memory onto a silence ground,
// cut to the longer source; then the limiter (and the loudness target) on the sum where it needs them.
#include "mix/MixBuilder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "codec/Codec.h"
#include "codec/Errors.h"
#include "codec/Resample.h"
#include "dsp/Loudness.h"
#include "dsp/TruePeakLimiter.h"
#include "signal/MixSum.h"

namespace sonavel {

namespace {

// One source as it goes into the mix: its frames in the mixer's format and its level.
struct MixedPart {
    const int16_t* samples = nullptr;  // interleaved like the mixer; null: left out
    PcmBuffer copy;                    // holds the samples when the source needed converting or reverb
    int64_t frames = 0;
    int32_t level = 0;
};

using Parts = std::array<MixedPart, 2>;

// The parts from frame first on, as MixSum takes them.
std::array<MixPart, 2> PartsFrom(const Parts& parts, int64_t first, int channels) {
    std::array<MixPart, 2> views;
    for (size_t p = 0; p < parts.size(); ++p) {
        const MixedPart& part = parts[p];
        if (part.samples == nullptr || first >= part.frames) continue;
        views[p] = {part.samples + first * channels, part.frames - first, part.level};
    }
    return views;
}

// The sum before rounding, computed as it is read: what the limiter and the loudness meter look at.
dsp::Signal UnroundedSum(const Parts& parts, int64_t frames, int channels, int sampleRate) {
    dsp::Signal signal{frames, channels, sampleRate, {}};
    signal.read = [&parts, channels](int64_t first, int64_t n, float* out) {
        const std::array<MixPart, 2> views = PartsFrom(parts, first, channels);
        SumUnrounded(views.data(), views.size(), n, channels, out);
    };
    return signal;
}

// The limiter where the sum passes -1 dBTP, the loudness target when there is one, written over
// the plain sum in mix; frames the plan leaves alone keep the plain sum, bit for bit.
void Master(const std::optional<double>& loudnessLufs, const Parts& parts, PcmBuffer& mix, MixOutcome& out) {
    const int64_t frames = mix.frames();
    const int channels = mix.channels;
    if (frames == 0) return;
    // A mix that cannot reach the ceiling (nor saturated) needs no more look.
    if (!loudnessLufs && dsp::SurelyUnderCeiling(mix.samples.data(), mix.samples.size())) return;
    const dsp::Signal sum = UnroundedSum(parts, frames, channels, mix.sampleRate);
    dsp::MasterSettings settings;
    settings.loudnessLufs = loudnessLufs;
    const dsp::MasterPlan plan = dsp::PlanMaster(sum, settings);
    out.limitedFrames = plan.limitedFrames;
    if (loudnessLufs && std::isfinite(plan.loudnessAfterLufs)) out.loudnessLufs = plan.loudnessAfterLufs;
    if (!plan.changes) return;

    constexpr int64_t kChunkFrames = 16384;
    std::vector<float> chunk(size_t(kChunkFrames * channels));
    for (int64_t first = 0; first < frames; first += kChunkFrames) {
        const int64_t n = std::min(kChunkFrames, frames - first);
        bool read = false;
        for (int64_t f = first; f < first + n; ++f) {
            if (plan.gain == 1.0 && (plan.limiter.empty() || plan.limiter[size_t(f)] == 1.0f)) continue;
            if (!read) sum.read(first, n, chunk.data());
            read = true;
            for (int c = 0; c < channels; ++c) {
                const size_t i = size_t(f * channels + c);
                const float v = std::nearbyint(plan.Apply(chunk[size_t((f - first) * channels + c)], f) * 32768.0f);
                mix.samples[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
            }
        }
    }
}

// As an editor's position converts: 64-bit intermediates, truncating, clamped to the int32 range.
int32_t MsToFrames(int64_t ms, int rate) {
    return int32_t(std::clamp<int64_t>(ms * rate / 1000, INT32_MIN, INT32_MAX));
}
int32_t FramesToMs(int64_t frames, int rate) {
    return int32_t(std::clamp<int64_t>(frames * 1000 / rate, INT32_MIN, INT32_MAX));
}

// Bytes of frames at fromRate once converted to rate and channels (with the resampler's slack).
int64_t ConvertedBytes(int64_t frames, int fromRate, int rate, int channels) {
    return (frames * rate / std::max(fromRate, 1) + 64) * channels * int64_t(sizeof(int16_t));
}

}  // namespace

int64_t MixMemoryBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageBytes <= 0) return INT64_MAX;
    return int64_t(pages) * int64_t(pageBytes) / 2;
}

SongTags MixTags(const std::string& songTitle, const std::string& songArtist, const std::string& singer) {
    auto trimmed = [](const std::string& text) {
        const char* blanks = " \t\r\n";
        const size_t first = text.find_first_not_of(blanks);
        return first == std::string::npos ? std::string()
                                          : text.substr(first, text.find_last_not_of(blanks) - first + 1);
    };
    const std::string title = trimmed(songTitle);
    const std::string original = trimmed(songArtist);
    return {title.empty() ? "我的演唱" : title + "（我的演唱）", trimmed(singer),
            original.empty() ? std::string() : "原唱：" + original};
}

int32_t MixLevel(int32_t volume, int32_t maxVolume) {
    if (maxVolume == 0) return 0;
    return static_cast<int32_t>(static_cast<double>(volume) / static_cast<double>(maxVolume) * 100.0);
}

int32_t VolumeForPercent(int32_t percent) {
    percent = std::clamp(percent, 0, 100);
    const int64_t scaled = int64_t(percent) * EditorDevice::kMaxVolume;
    return static_cast<int32_t>((scaled + 99) / 100);
}

MixResult BuildMix(const MixMaterial& in) try {
    MixOutcome out;
    const int rate = in.mixRate;
    const int channels = in.mixChannels;
    const PcmBuffer& voice = *in.voicePcm;
    const PcmBuffer& song = *in.songPcm;
    // Frames the mix's content reaches before it is cut: the silence ground, and every source's
    // stretch from the start (a source shorter than its stretch leaves silence there).
    int64_t contentFrames = std::max<int32_t>(0, MsToFrames(in.recordLimitMs, rate));
    int32_t mixLengthMs = 0;
    int64_t copyBytes = 0;  // what the build copies of the sources
    Parts parts;
    // The reverb's copy is made only once the budget allows it.
    bool reverbVoice = false;
    bool convertVoice = false;

    if (in.voice.TakesPart()) {
        out.voiceLevel = MixLevel(in.voice.volume, in.voice.maxVolume);
        // The recorder and the mixer share 44100 Hz stereo: its length needs no conversion.
        const int64_t length = in.voiceFrames;
        contentFrames = std::max(contentFrames, length);
        mixLengthMs = FramesToMs(length, voice.sampleRate);
        MixedPart& part = parts[0];
        part.samples = voice.samples.data();
        part.frames = std::min<int64_t>(length, voice.frames());
        part.level = out.voiceLevel;
        reverbVoice = in.voiceReverb != ReverbAmount::kDry || in.voiceEffect != nullptr;
        if (reverbVoice) copyBytes += int64_t(voice.samples.size() * sizeof(int16_t));
        // A voice in another format (never so in the studio) is converted as a whole.
        convertVoice = voice.sampleRate != rate || voice.channels != channels;
        if (convertVoice) copyBytes += ConvertedBytes(voice.frames(), voice.sampleRate, rate, channels);
    }

    const PcmBuffer* clipSource = nullptr;  // the clip at the song's rate, when it must be converted
    int64_t clipSourceFrames = 0;
    int64_t clipMixFrames = 0;
    if (in.music.TakesPart()) {
        const int64_t clipFrom = std::clamp<int64_t>(in.clipStart, 0, song.frames());
        const int64_t clipTo = std::clamp<int64_t>(in.clipEnd, clipFrom, song.frames());
        const PcmBuffer* processed = in.processedClip.get();
        if (processed != nullptr &&
            (processed->frames() != clipTo - clipFrom || processed->sampleRate != song.sampleRate ||
             processed->channels != song.channels)) {
            throw AudioError("The processed clip does not fit the music's selection; render it again.");
        }
        const int32_t clipMs = FramesToMs(int64_t{in.clipEnd} - in.clipStart, song.sampleRate);
        if (mixLengthMs < clipMs) mixLengthMs = clipMs;
        out.musicLevel = MixLevel(in.music.volume, in.music.maxVolume);
        // The music may have another rate than the mix: its length goes through milliseconds.
        clipMixFrames = std::max<int32_t>(0, MsToFrames(clipMs, rate));
        contentFrames = std::max(contentFrames, clipMixFrames);
        MixedPart& part = parts[1];
        part.samples =
            processed != nullptr ? processed->samples.data() : song.samples.data() + clipFrom * song.channels;
        part.frames = std::min<int64_t>(clipMixFrames, clipTo - clipFrom);
        part.level = out.musicLevel;
        if (song.sampleRate != rate || song.channels != channels) {
            clipSource = processed != nullptr ? processed : &song;
            clipSourceFrames = clipTo - clipFrom;
            copyBytes += ConvertedBytes(clipSourceFrames, song.sampleRate, rate, channels);
        }
    }

    const int64_t mixFrames = std::min<int64_t>(contentFrames, MsToFrames(mixLengthMs, rate));
    const int64_t neededBytes = copyBytes + std::max<int64_t>(mixFrames, 0) * (channels * 2 + 4);
    const int64_t budget = in.memoryBudgetBytes.value_or(MixMemoryBudget());
    if (neededBytes > budget) {
        codec::Fail(ErrorKind::OutOfMemory, "Cannot mix", "",
                    "the mix would need about " + std::to_string(neededBytes >> 20) + " MB, more than the " +
                        std::to_string(budget >> 20) + " MB it may take");
    }

    if (reverbVoice || convertVoice) {
        MixedPart& part = parts[0];
        const int64_t length = in.voiceFrames;
        part.copy = voice;
        // The take stays dry; the mix gets the voice as the monitor played it.
        std::unique_ptr<VoiceEffect> effect = in.voiceEffect ? in.voiceEffect(part.copy.sampleRate) : nullptr;
        if (effect != nullptr) {
            ApplyVoiceEffect(part.copy, *effect, true);
        } else if (reverbVoice) {
            VoiceReverb::ApplyTo(part.copy, in.voiceReverb);
        }
        if (part.copy.sampleRate != rate || part.copy.channels != channels)
            part.copy = ConvertPcm(part.copy, rate, channels);
        part.samples = part.copy.samples.data();
        part.frames = std::min<int64_t>(length, part.copy.frames());
    }
    if (clipSource != nullptr) {
        // The clip converted as a whole, as the editors convert a file of another format.
        MixedPart& part = parts[1];
        const bool processed = clipSource == in.processedClip.get();
        const int64_t from = processed ? 0 : std::clamp<int64_t>(in.clipStart, 0, clipSource->frames());
        part.copy = codec::ConvertFrames(clipSource->samples.data() + from * clipSource->channels, clipSourceFrames,
                                         clipSource->sampleRate, clipSource->channels, rate, channels);
        part.samples = part.copy.samples.data();
        part.frames = std::min(clipMixFrames, part.copy.frames());
    }

    PcmBuffer mix;
    mix.sampleRate = rate;
    mix.channels = channels;
    if (mixFrames > 0) {
        codec::ReserveSamples(mix.samples, size_t(mixFrames * channels));
        mix.samples.resize(size_t(mixFrames * channels));
        const std::array<MixPart, 2> views = PartsFrom(parts, 0, channels);
        SumRounded(views.data(), views.size(), mixFrames, channels, mix.samples.data());
    }
    Master(in.loudnessLufs, parts, mix, out);
    out.mixLengthMs = mixLengthMs;
    return {std::move(mix), out};
} catch (const std::bad_alloc&) {
    codec::Fail(ErrorKind::OutOfMemory, "Cannot mix", "", "there is not enough memory for the mix");
}

MixMaterial MaterialOf(const MixInputs& in) {
    MixMaterial material;
    material.voicePcm = in.recorder.ContentSnapshot();
    material.voiceFrames = in.recorder.Position.Length();
    material.songPcm = in.player.ContentSnapshot();
    material.mixRate = in.mixer.SampleRate();
    material.mixChannels = in.mixer.Channels();
    material.voice = in.voice;
    material.music = in.music;
    material.clipStart = in.clipStart;
    material.clipEnd = in.clipEnd;
    material.recordLimitMs = in.recordLimitMs;
    material.processedClip = in.processedClip;
    material.loudnessLufs = in.loudnessLufs;
    material.voiceReverb = in.voiceReverb;
    material.voiceEffect = in.voiceEffect;
    material.memoryBudgetBytes = in.memoryBudgetBytes;
    return material;
}

MixOutcome BuildMixInto(const MixInputs& in) {
    if (in.music.TakesPart()) in.player.Position.Select(in.clipStart, in.clipEnd);
    MixResult result = BuildMix(MaterialOf(in));
    in.mixer.LoadContent(std::move(result.pcm));
    return result.outcome;
}

}  // namespace sonavel
