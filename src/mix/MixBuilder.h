// The mix of voice and clip into the mixer editor, shared by the window and sonavel-mix.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/AudioEditor.h"
#include "signal/VoiceEffect.h"
#include "signal/VoiceReverb.h"

namespace sonavel {

// One source of the mix as its row stands: whether it takes part and at which volume.
struct MixSource {
    bool ready = false;   // the row's stored state is psReady
    bool soundOn = true;  // not muted
    int32_t volume = 0;   // 0..maxVolume
    int32_t maxVolume = 65535;

    bool TakesPart() const { return ready && soundOn; }
};

// Makes a voice effect for a sample rate; null when it cannot (the voice then stays as it is).
using VoiceEffectMaker = std::function<std::unique_ptr<VoiceEffect>(int sampleRate)>;

struct MixInputs {
    AudioEditor& recorder;  // the voice, in the mixer's format (44100 Hz stereo)
    AudioEditor& player;    // the music
    AudioEditor& mixer;     // receives the mix
    MixSource voice;
    MixSource music;
    int32_t clipStart = 0;  // samples of the player
    int32_t clipEnd = 0;    // samples of the player
    int32_t recordLimitMs = 30000;
    // The clip as the studio plays it (another key, the voice taken out): frames
    // [clipStart, clipEnd) of the player rendered at the player's rate and channels. It is
    // mixed instead of the player's selection. Null: the plain selection.
    std::shared_ptr<const PcmBuffer> processedClip = nullptr;
    // Loudness of the finished mix in LUFS (EBU R128 integrated). Without one the mix is the
    // plain sum, except where it would pass -1 dBTP: there the limiter brings it under.
    std::optional<double> loudnessLufs = std::nullopt;
    // The reverb on the voice, as the live monitor plays it (the same code, offline).
    ReverbAmount voiceReverb = ReverbAmount::kDry;
    // The most memory the build may take besides what the editors hold (see MixMemoryBudget);
    // none: MixMemoryBudget() of this computer.
    std::optional<int64_t> memoryBudgetBytes = std::nullopt;
    // The voice's effect chain as the live monitor runs it, made afresh for the voice's rate (any thread); when
    // set it takes the reverb's place, its latency taken off so the voice stays in time.
    VoiceEffectMaker voiceEffect = nullptr;
};

struct MixOutcome {
    int32_t mixLengthMs = 0;
    int32_t voiceLevel = -1;             // percent, -1 when the voice was left out
    int32_t musicLevel = -1;             // percent, -1 when the music was left out
    int64_t limitedFrames = 0;           // frames the limiter turned down (0: the plain sum where no target)
    std::optional<double> loudnessLufs;  // what the mix measures, when a target was given and it is not silent
};

// A volume as the whole percentage the mix uses: trunc(volume / maxVolume * 100.0).
int32_t MixLevel(int32_t volume, int32_t maxVolume);

// The smallest volume on a 0..65535 scale whose MixLevel is percent (0..100).
int32_t VolumeForPercent(int32_t percent);

// The tags a saved mix names itself by: the song's title (or "我的演唱" when there is no song) marked as the
// singer's own, "月亮（我的演唱）"; the singer as its artist (none when the singer gave no name); the song's own
// artist in the comment, "原唱：王菲" (none when the song names none). songTitle is the title the studio shows
// for the song: its tag, else its file's name; empty without a song. Names are taken trimmed.
SongTags MixTags(const std::string& songTitle, const std::string& songArtist, const std::string& singer);

// The memory a mix may take besides the editors' own audio: half of this computer's memory.
// The voice and the song are held by their editors already and the mix is summed straight from
// them, so the build needs only the mix itself, the limiter's gains (4 bytes a frame), and the
// copies a source may need (a clip at another rate, a voice with reverb). Temporary files would
// not lower that (the mix the row plays is held in any case): a build over the budget is refused
// with an out-of-memory error instead of pushing the computer into swap.
int64_t MixMemoryBudget();

// Empties the mixer and fills it with the mix: RecordLimit of silence with the voice and the
// clip summed onto it from the start at their levels (MixSum), cut to the longer source that
// took part, rewound. Where the sum would pass -1 dBTP a look-ahead true-peak limiter turns it
// down (elsewhere every sample is the plain sum); with a loudness target the whole mix is brought
// to it under the same limiter. The mix is made in memory and handed to the mixer once
// (AudioEditor::LoadContent); no file is written. Touches no row state; throws AudioError when
// the sources do not fit (a processed clip of another clip) or the build would pass the memory
// budget, before the mixer is touched.
MixOutcome BuildMixInto(const MixInputs& in);

// What a mix is made of, held by shared snapshots that stay as they are: a job's inputs, readable on its
// thread while the editors they came from go on.
struct MixMaterial {
    std::shared_ptr<const PcmBuffer> voicePcm = std::make_shared<const PcmBuffer>();
    int64_t voiceFrames = 0;  // the take's length (its editor's Position.Length())
    std::shared_ptr<const PcmBuffer> songPcm = std::make_shared<const PcmBuffer>();
    int mixRate = 44100;  // the mixer's format
    int mixChannels = 2;
    MixSource voice;
    MixSource music;
    int32_t clipStart = 0;
    int32_t clipEnd = 0;
    int32_t recordLimitMs = 30000;
    std::shared_ptr<const PcmBuffer> processedClip = nullptr;
    std::optional<double> loudnessLufs = std::nullopt;
    ReverbAmount voiceReverb = ReverbAmount::kDry;
    VoiceEffectMaker voiceEffect = nullptr;
    std::optional<int64_t> memoryBudgetBytes = std::nullopt;
};
// The editors' audio as it stands now, shared, with the rest of in. GUI thread; never blocks.
MixMaterial MaterialOf(const MixInputs& in);

struct MixResult {
    PcmBuffer pcm;
    MixOutcome outcome;
};
// The mix BuildMixInto hands its mixer, made of material alone (any thread; the same errors).
MixResult BuildMix(const MixMaterial& in);

}  // namespace sonavel
