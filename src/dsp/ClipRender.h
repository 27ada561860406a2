// The clip as the studio plays and mixes it: the music's selection with the chosen key and,
// when asked, the lead voice taken out. Rendered off the GUI thread and kept for reuse.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "audio/AudioTypes.h"
#include "dsp/RenderControl.h"
#include "dsp/VocalReduction.h"

namespace sonavel::dsp {

// How the clip is to sound. The plain setting (key 0, voice kept) needs no render.
struct ClipSettings {
    int keySemitones = 0;  // the studio offers -kStudioKeyLimit..kStudioKeyLimit
    bool reduceVocals = false;

    bool IsPlain() const { return keySemitones == 0 && !reduceVocals; }
    bool operator==(const ClipSettings&) const = default;
};

// "+2", "-3", or "" for the original key: the shift as the music row shows it.
std::string KeyLabel(int semitones);

// Everything a render needs, copied out of the music editor on the GUI thread, so that the
// worker never touches the editor and a new song can be opened meanwhile.
struct ClipJob {
    uint64_t songId = 0;    // changes with every song the music row opens
    int64_t clipStart = 0;  // frames of the song
    int64_t clipEnd = 0;
    ClipSettings settings;
    std::shared_ptr<const PcmBuffer> clip;  // frames [clipStart, clipEnd) of the song

    // Copies the clip [clipStart, clipEnd) (clamped into the song) out of song.
    static ClipJob From(const PcmBuffer& song, uint64_t songId, int64_t clipStart, int64_t clipEnd,
                        ClipSettings settings);
};

struct RenderedClip {
    PcmBuffer pcm;  // same rate, channels and frame count as the job's clip
    ClipSettings settings;
    VocalOutcome vocals = VocalOutcome::kReduced;  // meaningful when settings.reduceVocals
    std::string notice;  // one line for the user when a choice could not be carried out, else ""
};

// Renders a job: vocal reduction first (on the song's own stereo image), then the key shift.
// The result starts where the clip starts and has its exact length. Throws AudioError on a
// key out of range, RenderCancelled when the control's flag is raised. Any thread; blocks.
std::shared_ptr<const RenderedClip> RenderClip(const ClipJob& job, const RenderControl& control = {});

// Recent renders by song, clip and settings, so that going back to a key or a setting costs
// nothing. A render with the voice taken out is also found as the first half of any key of
// the same clip. Thread-safe: the GUI thread asks, a worker renders and stores.
class ClipCache {
public:
    explicit ClipCache(size_t maxEntries = 4) : maxEntries_(maxEntries) {}

    // The render for the job's song, clip and settings when one is kept, else nullptr.
    std::shared_ptr<const RenderedClip> Find(const ClipJob& job) const;

    // The kept render, or a new one (kept for next time). Blocks for the render; any thread.
    std::shared_ptr<const RenderedClip> Render(const ClipJob& job, const RenderControl& control = {});

    // Keeps a render made elsewhere (a streamed one) under the job's song and clip and the render's own
    // settings. Any thread.
    void Keep(const ClipJob& job, std::shared_ptr<const RenderedClip> clip);

    // Forgets every render (for example when memory is short). Any thread.
    void Clear();
    size_t Size() const;

private:
    struct Entry {
        uint64_t songId;
        int64_t clipStart;
        int64_t clipEnd;
        ClipSettings settings;
        std::shared_ptr<const RenderedClip> clip;
    };
    std::shared_ptr<const RenderedClip> FindLocked(uint64_t songId, int64_t start, int64_t end,
                                                   const ClipSettings& settings) const;
    void Store(const ClipJob& job, const ClipSettings& settings, std::shared_ptr<const RenderedClip> clip);

    size_t maxEntries_;
    mutable std::mutex mutex_;
    mutable std::list<Entry> entries_;  // most recently used first
};

}  // namespace sonavel::dsp
