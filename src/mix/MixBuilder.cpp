// The mix algorithm: silence ground, voice and clip through WAV files, cut to the longer source;
// then the limiter (and the loudness target) on the sum where it needs them.
#include "mix/MixBuilder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "codec/Codec.h"
#include "dsp/Loudness.h"
#include "dsp/TruePeakLimiter.h"

namespace sonavel {

namespace {

// The editors' notion of selecting [a, b]: mode first, then start and end.
void Select(AudioEditor& editor, int32_t start, int32_t end) { editor.Position.Select(start, end); }

// One source as the mixer received it: its frames in the mixer's format, how many of them
// MixFromFile laid down from the start, and its level.
struct MixedPart {
    const int16_t* samples = nullptr;  // interleaved like the mixer; null: left out
    PcmBuffer converted;               // holds the samples when the source needed converting
    int64_t frames = 0;
    int32_t level = 0;
};

// The sum of the parts before 16-bit rounding and saturation, in full-scale units, computed as
// it is read: what the limiter and the loudness meter look at.
dsp::Signal UnroundedSum(const MixedPart* parts, size_t count, int64_t frames, int channels, int sampleRate) {
    dsp::Signal signal{frames, channels, sampleRate, {}};
    signal.read = [parts, count, channels](int64_t first, int64_t n, float* out) {
        std::fill(out, out + n * channels, 0.0f);
        for (size_t p = 0; p < count; ++p) {
            const MixedPart& part = parts[p];
            if (part.samples == nullptr || first >= part.frames) continue;
            const float gain = float(part.level) / 100.0f / 32768.0f;
            const int16_t* in = part.samples + first * channels;
            const int64_t values = (std::min(first + n, part.frames) - first) * channels;
            for (int64_t i = 0; i < values; ++i) out[i] += float(in[i]) * gain;
        }
    };
    return signal;
}

std::filesystem::path PathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

// Puts pcm in place of the mixer's content through a WAV beside the other temporary files
// (the editors take audio from files only), removed again at once.
void ReplaceMix(AudioEditor& mixer, const PcmBuffer& pcm, const std::string& wavPath) {
    EncodeFile(wavPath, pcm, 0, pcm.frames(), FileFormat::Wav);
    struct Remove {
        const std::string& path;
        ~Remove() {
            std::error_code ignored;
            std::filesystem::remove(PathOf(path), ignored);
        }
    } remove{wavPath};
    Select(mixer, 0, mixer.Position.Length());
    mixer.DeleteSelection();
    Select(mixer, 0, static_cast<int32_t>(pcm.frames()));
    mixer.MixFromFile(100.0, wavPath, 100.0);
}

// The limiter where the sum passes -1 dBTP, the loudness target when there is one; frames the
// plan leaves alone keep the plain sum the mixer holds, bit for bit.
void Master(const MixInputs& in, const MixedPart* parts, size_t count, MixOutcome& out) {
    AudioEditor& mixer = in.mixer;
    const PcmBuffer& plain = mixer.Content();
    const int64_t frames = plain.frames();
    const int channels = plain.channels;
    if (frames == 0) return;
    // A mix that cannot reach the ceiling (nor saturated) needs no more look.
    if (!in.loudnessLufs && dsp::SurelyUnderCeiling(plain.samples.data(), plain.samples.size())) return;
    const dsp::Signal sum = UnroundedSum(parts, count, frames, channels, plain.sampleRate);
    dsp::MasterSettings settings;
    settings.loudnessLufs = in.loudnessLufs;
    const dsp::MasterPlan plan = dsp::PlanMaster(sum, settings);
    out.limitedFrames = plan.limitedFrames;
    if (in.loudnessLufs && std::isfinite(plan.loudnessAfterLufs)) out.loudnessLufs = plan.loudnessAfterLufs;
    if (!plan.changes) return;

    PcmBuffer mastered = plain;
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
                mastered.samples[i] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
            }
        }
    }
    ReplaceMix(mixer, mastered, in.clipWavPath + ".mastered.wav");
}

}  // namespace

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

MixOutcome BuildMixInto(const MixInputs& in) {
    MixOutcome out;
    AudioEditor& mixer = in.mixer;

    Select(mixer, 0, mixer.Position.Length());
    mixer.DeleteSelection();
    mixer.Effects.InsertSilence(in.recordLimitMs);
    int32_t mixLengthMs = 0;
    MixedPart parts[2];

    if (in.voice.TakesPart()) {
        out.voiceLevel = MixLevel(in.voice.volume, in.voice.maxVolume);
        if (in.voiceReverb == ReverbAmount::kDry) {
            in.recorder.Save(in.voiceWavPath, FileFormat::Wav);
            parts[0].samples = in.recorder.Content().samples.data();
        } else {
            // The take stays dry; the mix gets the voice as the monitor played it.
            parts[0].converted = in.recorder.Content();
            VoiceReverb::ApplyTo(parts[0].converted, in.voiceReverb);
            EncodeFile(in.voiceWavPath, parts[0].converted, 0, parts[0].converted.frames(), FileFormat::Wav);
            parts[0].samples = parts[0].converted.samples.data();
        }
        // The recorder and the mixer share 44100 Hz stereo: its length needs no conversion.
        Select(mixer, 0, in.recorder.Position.Length());
        mixer.MixFromFile(100.0, in.voiceWavPath, out.voiceLevel);
        mixLengthMs = in.recorder.Position.SamplesToMs(in.recorder.Position.Length());
        parts[0].frames = std::min<int64_t>(in.recorder.Position.Length(), in.recorder.Content().frames());
        parts[0].level = out.voiceLevel;
    }

    if (in.music.TakesPart()) {
        Select(in.player, in.clipStart, in.clipEnd);
        const PcmBuffer& song = in.player.Content();
        const int64_t clipFrom = std::clamp<int64_t>(in.clipStart, 0, song.frames());
        const int64_t clipTo = std::clamp<int64_t>(in.clipEnd, clipFrom, song.frames());
        const PcmBuffer* processed = in.processedClip.get();
        if (processed != nullptr) {
            if (processed->frames() != clipTo - clipFrom || processed->sampleRate != song.sampleRate ||
                processed->channels != song.channels) {
                throw AudioError("The processed clip does not fit the music's selection; render it again.");
            }
            EncodeFile(in.clipWavPath, *processed, 0, processed->frames(), FileFormat::Wav);
        } else {
            in.player.SaveSelection(in.clipWavPath, FileFormat::Wav);
        }
        const int32_t clipMs = in.player.Position.SamplesToMs(in.clipEnd - in.clipStart);
        if (mixLengthMs < clipMs) mixLengthMs = clipMs;
        out.musicLevel = MixLevel(in.music.volume, in.music.maxVolume);
        // The music may have another rate than the mix: its length goes through milliseconds.
        const int32_t clipMixFrames = mixer.Position.MsToSamples(clipMs);
        Select(mixer, 0, clipMixFrames);
        mixer.MixFromFile(100.0, in.clipWavPath, out.musicLevel);

        // The clip as MixFromFile took it, converted the same way when its format differs.
        MixedPart& part = parts[1];
        const int16_t* clipSamples =
            processed != nullptr ? processed->samples.data() : song.samples.data() + clipFrom * song.channels;
        int64_t clipFrames = clipTo - clipFrom;
        if (song.sampleRate != mixer.SampleRate() || song.channels != mixer.Channels()) {
            PcmBuffer clip;
            clip.sampleRate = song.sampleRate;
            clip.channels = song.channels;
            clip.samples.assign(clipSamples, clipSamples + clipFrames * song.channels);
            part.converted = ConvertPcm(clip, mixer.SampleRate(), mixer.Channels());
            clipSamples = part.converted.samples.data();
            clipFrames = part.converted.frames();
        }
        part.samples = clipSamples;
        part.frames = std::min<int64_t>(clipMixFrames, clipFrames);
        parts[1].level = out.musicLevel;
    }

    Select(mixer, mixer.Position.MsToSamples(mixLengthMs), mixer.Position.Length());
    mixer.DeleteSelection();
    Master(in, parts, 2, out);
    mixer.Position.SetPlayPosition(0);
    out.mixLengthMs = mixLengthMs;
    return out;
}

}  // namespace sonavel
