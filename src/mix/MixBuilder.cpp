// The mix algorithm: silence ground, voice and clip through WAV files, cut to the longer source.
#include "mix/MixBuilder.h"

#include <algorithm>

namespace sonavel {

namespace {

// The editors' notion of selecting [a, b]: mode first, then start and end.
void Select(TAudioEditor2& editor, int32_t start, int32_t end) {
    editor.Position.SetSelectionMode(-1);
    editor.Position.SetSelectionStart(start);
    editor.Position.SetSelectionEnd(end);
}

constexpr int kWavFormat = static_cast<int>(FileFormat::Wav);

}  // namespace

int32_t MixLevel(int32_t volume, int32_t maxVolume) {
    if (maxVolume == 0) return 0;
    return static_cast<int32_t>(static_cast<double>(volume) / static_cast<double>(maxVolume) * 100.0);
}

int32_t VolumeForPercent(int32_t percent) {
    percent = std::clamp(percent, 0, 100);
    const int64_t scaled = int64_t(percent) * TAudioEditor2Device::kMaxVolume;
    return static_cast<int32_t>((scaled + 99) / 100);
}

MixOutcome BuildMixInto(const MixInputs& in) {
    MixOutcome out;
    TAudioEditor2& mixer = in.mixer;

    Select(mixer, 0, mixer.Position.Length());
    mixer.DeleteSelection();
    mixer.Effects.InsertSilence(in.recordLimitMs);
    int32_t mixLengthMs = 0;

    if (in.voice.TakesPart()) {
        out.voiceLevel = MixLevel(in.voice.volume, in.voice.maxVolume);
        in.recorder.SaveToFile(in.voiceWavPath, false, kWavFormat);
        // The recorder and the mixer share 44100 Hz stereo: its length needs no conversion.
        Select(mixer, 0, in.recorder.Position.Length());
        mixer.MixFromFile(100.0, in.voiceWavPath, out.voiceLevel);
        mixLengthMs = in.recorder.Position.SamplesToMs(in.recorder.Position.Length());
    }

    if (in.music.TakesPart()) {
        Select(in.player, in.clipStart, in.clipEnd);
        in.player.SaveToFile(in.clipWavPath, true, kWavFormat);
        const int32_t clipMs = in.player.Position.SamplesToMs(in.clipEnd - in.clipStart);
        if (mixLengthMs < clipMs) mixLengthMs = clipMs;
        out.musicLevel = MixLevel(in.music.volume, in.music.maxVolume);
        // The music may have another rate than the mix: its length goes through milliseconds.
        Select(mixer, 0, mixer.Position.MsToSamples(clipMs));
        mixer.MixFromFile(100.0, in.clipWavPath, out.musicLevel);
    }

    Select(mixer, mixer.Position.MsToSamples(mixLengthMs), mixer.Position.Length());
    mixer.DeleteSelection();
    mixer.Position.SetPlayPosition(0);
    out.mixLengthMs = mixLengthMs;
    return out;
}

}  // namespace sonavel
