// The clip render (vocal reduction, then key shift) and the cache of recent renders.
#include "dsp/ClipRender.h"

#include <algorithm>
#include <utility>

#include "dsp/KeyShift.h"

namespace sonavel::dsp {

namespace {

// The key shift takes about twice as long as the vocal reduction.
constexpr double kVocalShare = 0.35;

// The second stage of a render. It leaves the source untouched, so one reduced clip can serve
// several keys. The key is set, not added to the source's, so the source must be unshifted. The
// vocal outcome and notice carry over, as the shift does not change them.
std::shared_ptr<const RenderedClip> ShiftRendered(const RenderedClip& from, int semitones,
                                                  const RenderControl& control) {
    auto shifted = std::make_shared<RenderedClip>();
    shifted->pcm = ShiftKey(from.pcm, semitones, control);
    shifted->settings = ClipSettings{semitones, from.settings.reduceVocals};
    shifted->vocals = from.vocals;
    shifted->notice = from.notice;
    return shifted;
}

// The settings read key 0 with vocals reduced whatever the outcome was; the outcome and notice
// tell how it went.
std::shared_ptr<const RenderedClip> RenderVocals(const PcmBuffer& clip, const RenderControl& control) {
    auto reduced = std::make_shared<RenderedClip>();
    VocalResult vocals = ReduceVocals(clip, control);
    reduced->pcm = std::move(vocals.pcm);
    reduced->settings = ClipSettings{0, true};
    reduced->vocals = vocals.outcome;
    reduced->notice = VocalNotice(vocals.outcome);
    return reduced;
}

}  // namespace

// Gives "+2" for 2, "-3" for -3 and an empty string for 0.
std::string KeyLabel(int semitones) {
    if (semitones == 0) return {};
    return (semitones > 0 ? "+" : "") + std::to_string(semitones);
}

ClipJob ClipJob::From(const PcmBuffer& song, uint64_t songId, int64_t clipStart, int64_t clipEnd,
                      ClipSettings settings) {
    const int64_t frames = song.frames();
    // For a song of 1000 frames, 900 to 1200 becomes 900 to 1000, and an end before the start
    // gives an empty clip. The job keeps the clamped bounds, which are also its cache key.
    clipStart = std::clamp<int64_t>(clipStart, 0, frames);
    clipEnd = std::clamp<int64_t>(clipEnd, clipStart, frames);
    auto clip = std::make_shared<PcmBuffer>();
    clip->sampleRate = song.sampleRate;
    clip->channels = song.channels;
    // Frames become sample positions here: in stereo, frame 100 starts at sample 200. The samples
    // are copied, so the job does not depend on the song staying loaded.
    const auto first = song.samples.begin() + clipStart * song.channels;
    clip->samples.assign(first, first + (clipEnd - clipStart) * song.channels);
    return ClipJob{songId, clipStart, clipEnd, settings, std::move(clip)};
}

std::shared_ptr<const RenderedClip> RenderClip(const ClipJob& job, const RenderControl& control) {
    if (!job.clip) throw AudioError("No clip to render.");
    // Checked before any work is done, rather than after the vocal reduction.
    CheckKeyShift(job.settings.keySemitones);
    if (!job.settings.reduceVocals) {
        RenderedClip plain;
        plain.settings = ClipSettings{0, false};
        plain.pcm = ShiftKey(*job.clip, job.settings.keySemitones, control);
        plain.settings.keySemitones = job.settings.keySemitones;
        return std::make_shared<const RenderedClip>(std::move(plain));
    }
    const bool shift = job.settings.keySemitones != 0;
    // Without a shift to follow, the reduction gets the whole progress range instead of its first
    // 35 percent.
    auto reduced = RenderVocals(*job.clip, shift ? control.Stage(0.0, kVocalShare) : control);
    if (!shift) return reduced;
    return ShiftRendered(*reduced, job.settings.keySemitones, control.Stage(kVocalShare, 1.0));
}

// The caller must hold mutex_, even for a lookup, because a hit moves its entry to the front. That
// order is what decides which entry Store drops.
std::shared_ptr<const RenderedClip> ClipCache::FindLocked(uint64_t songId, int64_t start, int64_t end,
                                                          const ClipSettings& settings) const {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->songId == songId && it->clipStart == start && it->clipEnd == end && it->settings == settings) {
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().clip;
        }
    }
    return nullptr;
}

std::shared_ptr<const RenderedClip> ClipCache::Find(const ClipJob& job) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return FindLocked(job.songId, job.clipStart, job.clipEnd, job.settings);
}

void ClipCache::Store(const ClipJob& job, const ClipSettings& settings, std::shared_ptr<const RenderedClip> clip) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is not held while rendering, so two threads may make the same clip; the first one
    // stored stays.
    if (FindLocked(job.songId, job.clipStart, job.clipEnd, settings)) return;
    // New entries go in front, so trimming from the back drops the one unused for longest. A limit
    // of 0 still keeps one.
    entries_.push_front(Entry{job.songId, job.clipStart, job.clipEnd, settings, std::move(clip)});
    while (entries_.size() > std::max<size_t>(maxEntries_, 1)) entries_.pop_back();
}

std::shared_ptr<const RenderedClip> ClipCache::Render(const ClipJob& job, const RenderControl& control) {
    if (auto kept = Find(job)) {
        // No stage runs on a hit, so completion is reported here.
        control.Report(1.0);
        return kept;
    }
    const ClipSettings& wanted = job.settings;
    std::shared_ptr<const RenderedClip> rendered;
    if (wanted.reduceVocals && wanted.keySemitones != 0) {
        CheckKeyShift(wanted.keySemitones);
        // The voice taken out of this clip serves every key: keep it on its own too.
        const ClipSettings reducedOnly{0, true};
        std::shared_ptr<const RenderedClip> reduced;
        {
            // Held for the lookup only: Store locks the same mutex, which cannot be locked twice
            // by one thread.
            std::lock_guard<std::mutex> lock(mutex_);
            reduced = FindLocked(job.songId, job.clipStart, job.clipEnd, reducedOnly);
        }
        // When the reduced clip is found, the shift is all the work and reports from 0 to 1;
        // otherwise it starts at 0.35, where the reduction ended.
        double shiftFrom = 0.0;
        if (!reduced) {
            if (!job.clip) throw AudioError("No clip to render.");
            reduced = RenderVocals(*job.clip, control.Stage(0.0, kVocalShare));
            Store(job, reducedOnly, reduced);
            shiftFrom = kVocalShare;
        }
        rendered = ShiftRendered(*reduced, wanted.keySemitones, control.Stage(shiftFrom, 1.0));
    } else {
        rendered = RenderClip(job, control);
    }
    Store(job, wanted, rendered);
    return rendered;
}

void ClipCache::Keep(const ClipJob& job, std::shared_ptr<const RenderedClip> clip) {
    if (clip == nullptr) return;
    // Copied before the clip is moved away. The entry is filed under what the clip holds, which
    // may differ from the job's settings.
    const ClipSettings settings = clip->settings;
    Store(job, settings, std::move(clip));
}

void ClipCache::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clips already handed out live on through their shared pointers.
    entries_.clear();
}

size_t ClipCache::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace sonavel::dsp
