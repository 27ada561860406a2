// The shared model's changes and what each of them makes stale.
#include "rows/StudioModel.h"

namespace sonavel {

// The value is stored before the signal, so a slot that calls GetClip already sees the new clip.
// The other setters keep the same order.
void StudioModel::SetClip(const Clip& clip) {
    clip_ = clip;
    emit clipChanged();
    MarkMixStale();
}

void StudioModel::SetClipSound(const ClipSound& sound) {
    clipSound_ = sound;
    emit clipSoundChanged();
    MarkMixStale();
}

void StudioModel::SetNormaliseLoudness(bool on) {
    normaliseLoudness_ = on;
    MarkMixStale();
}

void StudioModel::SetVoiceReverb(ReverbAmount amount) {
    voiceReverb_ = amount;
    MarkMixStale();
}

void StudioModel::SetVoiceEffect(VoiceEffectMaker maker) {
    voiceEffect_ = std::move(maker);
    MarkMixStale();
}

// The limit concerns only how long a take may run, so the mix stays as fresh as it was.
void StudioModel::SetRecordLimitMs(int32_t ms) {
    recordLimitMs_ = ms;
    emit recordLimitChanged();
}

void StudioModel::SetVolume(Source source, int32_t volume) {
    (source == Source::kVoice ? voice_ : music_).volume = volume;
    emit levelChanged(source);
    MarkMixStale();
}

void StudioModel::SetSoundOn(Source source, bool on) {
    (source == Source::kVoice ? voice_ : music_).soundOn = on;
    emit levelChanged(source);
    MarkMixStale();
}

void StudioModel::TakeChanged() {
    hasTake_ = true;
    emit sourcesChanged();
    MarkMixStale();
}

void StudioModel::SongChanged(const SongInfo& song) {
    hasSong_ = true;
    song_ = song;
    emit sourcesChanged();
    MarkMixStale();
}

void StudioModel::SetRenderFraction(double fraction) {
    // Repeated reports of the same progress announce nothing.
    if (fraction == renderFraction_) return;
    renderFraction_ = fraction;
    emit renderChanged();
}

// Announces only the step from fresh to stale: with a fresh mix, ten volume changes in a row emit
// levelChanged ten times but mixStaleChanged once. MarkMixFresh does the same in the other
// direction.
void StudioModel::MarkMixStale() {
    const bool was = mixStale_;
    mixStale_ = true;
    if (!was) emit mixStaleChanged(true);
}

void StudioModel::MarkMixFresh() {
    const bool was = mixStale_;
    mixStale_ = false;
    if (was) emit mixStaleChanged(false);
}

}  // namespace sonavel
