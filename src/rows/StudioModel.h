// What the rows share, by name: the clip, the recording limit, the two volumes with their mutes, which
// sources hold audio, and whether the mix is stale. Every change is announced; GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "dsp/ClipRender.h"
#include "mix/MixBuilder.h"
#include "signal/VoiceReverb.h"

namespace sonavel {

enum class Source : uint8_t { kVoice, kMusic };

// A row's volume on the 0..65535 scale and whether it is heard at all.
struct Level {
    int32_t volume = 65535;
    bool soundOn = true;
};

// The song as the studio names it: its own title and artist tags, and its file.
struct SongInfo {
    QString file;
    QString title;  // the song's title tag, else its file name without the extension
    QString artist;
};

// The clip of the song: [startFrames, endFrames) of the song, where it starts in the song and how long it is
// in ms.
struct Clip {
    int32_t startFrames = 0;
    int32_t endFrames = 0;
    int32_t lengthMs = 0;
    int32_t startMs = 0;
};

// How the clip sounds: its key moved by semitones, and the song's lead voice taken out.
using ClipSound = dsp::ClipSettings;

class StudioModel : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t kMaxVolume = 65535;
    // How long a take may run while no song is open.
    static constexpr int32_t kDefaultRecordLimitMs = 30000;

    explicit StudioModel(QObject* parent = nullptr) : QObject(parent) {}

    const Clip& GetClip() const { return clip_; }
    // The clip changed (a knob released, a song opened): the mix no longer matches it.
    void SetClip(const Clip& clip);

    // The longest take: a take stops by itself once it holds this much.
    int32_t RecordLimitMs() const { return recordLimitMs_; }
    void SetRecordLimitMs(int32_t ms);

    const Level& GetLevel(Source source) const { return source == Source::kVoice ? voice_ : music_; }
    // Each call marks the mix stale, also when the value stays (a knob held at its limit).
    void SetVolume(Source source, int32_t volume);
    void SetSoundOn(Source source, bool on);

    // How the clip sounds in its playback, along with a take and in the mix; a change makes the mix stale.
    const ClipSound& GetClipSound() const { return clipSound_; }
    void SetClipSound(const ClipSound& sound);
    // The saved mix brought to the studio's loudness (off: only the limiter acts where the sum would clip).
    bool NormaliseLoudness() const { return normaliseLoudness_; }
    void SetNormaliseLoudness(bool on);
    // The reverb the mix puts on the voice (kDry: none), with the monitor's own code.
    ReverbAmount VoiceReverb() const { return voiceReverb_; }
    void SetVoiceReverb(ReverbAmount amount);
    // The voice effect the mix puts on the voice in the reverb's place (人声效果); null: none.
    const VoiceEffectMaker& VoiceEffect() const { return voiceEffect_; }
    void SetVoiceEffect(VoiceEffectMaker maker);

    // Whether the voice row holds a take and the music row a song: the sources the mix takes.
    bool HasTake() const { return hasTake_; }
    bool HasSong() const { return hasSong_; }
    // A new take or a new song: the mix no longer matches it.
    void TakeChanged();
    void SongChanged(const SongInfo& song);
    const SongInfo& Song() const { return song_; }

    bool MixStale() const { return mixStale_; }
    void MarkMixStale();
    // Only a finished build of the mix calls this.
    void MarkMixFresh();

    // A render of the clip's sound runs ahead of its playback: how far it got (0..1), or -1 when none runs.
    double RenderFraction() const { return renderFraction_; }
    void SetRenderFraction(double fraction);

    // Something the singer should read in one line, without a box to close (a damaged song, a device that
    // is gone, where a file went).
    void Notify(const QString& text) { emit notice(text); }

signals:
    void clipChanged();
    void clipSoundChanged();
    void recordLimitChanged();
    void levelChanged(Source source);
    void sourcesChanged();
    void mixStaleChanged(bool stale);
    void notice(const QString& text);
    void renderChanged();

private:
    Clip clip_;
    ClipSound clipSound_;
    bool normaliseLoudness_ = false;
    ReverbAmount voiceReverb_ = ReverbAmount::kDry;
    VoiceEffectMaker voiceEffect_;
    int32_t recordLimitMs_ = kDefaultRecordLimitMs;
    Level voice_;
    Level music_;
    bool hasTake_ = false;
    bool hasSong_ = false;
    SongInfo song_;
    bool mixStale_ = true;
    double renderFraction_ = -1;
};

}  // namespace sonavel
