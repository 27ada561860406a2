// The mix of voice and clip into the mixer editor, shared by the window and sonavel-mix.
#pragma once

#include <cstdint>
#include <string>

#include "engine/AudioEditor.h"

namespace sonavel {

// One source of the mix as its row stands: whether it takes part and at which volume.
struct MixSource {
    bool ready = false;   // the row's stored state is psReady
    bool soundOn = true;  // not muted
    int32_t volume = 0;   // 0..maxVolume
    int32_t maxVolume = 65535;

    bool TakesPart() const { return ready && soundOn; }
};

struct MixInputs {
    TAudioEditor2& recorder;  // the voice, in the mixer's format (44100 Hz stereo)
    TAudioEditor2& player;    // the music
    TAudioEditor2& mixer;     // receives the mix
    MixSource voice;
    MixSource music;
    int32_t clipStart = 0;  // samples of the player
    int32_t clipEnd = 0;    // samples of the player
    int32_t recordLimitMs = 30000;
    std::string voiceWavPath;  // the workspace's Temp1.wav
    std::string clipWavPath;   // the workspace's Temp2.wav
};

struct MixOutcome {
    int32_t mixLengthMs = 0;
    int32_t voiceLevel = -1;  // percent, -1 when the voice was left out
    int32_t musicLevel = -1;  // percent, -1 when the music was left out
};

// A volume as the whole percentage the mix uses: trunc(volume / maxVolume * 100.0).
int32_t MixLevel(int32_t volume, int32_t maxVolume);

// The smallest volume on a 0..65535 scale whose MixLevel is percent (0..100).
int32_t VolumeForPercent(int32_t percent);

// Empties the mixer, lays RecordLimit of silence, mixes in the voice (via voiceWavPath)
// and the clip (via clipWavPath) from the start at their levels, cuts the mix to the
// longer source that took part and rewinds it. Touches no row state; throws AudioError
// on the first failing editor operation, leaving the mixer as far as it got.
MixOutcome BuildMixInto(const MixInputs& in);

}  // namespace sonavel
