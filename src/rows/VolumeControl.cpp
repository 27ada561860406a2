// Mute toggle and volume knob of a row.
#include "rows/VolumeControl.h"

#include <algorithm>

#include "engine/AudioEditor.h"
#include "mix/MixBuilder.h"
#include "ui/ErrorReport.h"
#include "ui/KnobDrag.h"
#include "ui/KnobLabel.h"
#include "ui/SkinImage.h"

namespace sonavel {

VolumeControl::VolumeControl(RowContext& context, Source source, Elements elements, std::vector<AudioEditor*> editors)
    : QObject(context.surface),
      context_(context),
      source_(source),
      editors_(std::move(editors)),
      mute_(new SkinImage(skin::Of(elements.mute), context.skin, context.surface)),
      track_(new SkinImage(skin::Of(elements.track), context.skin, context.surface)),
      knob_(new SkinImage(skin::Of(elements.knob), context.skin, context.surface)) {
    // The knob's left edge runs from the track's left end (silence) to where its centre stands on the
    // track's right end (full volume).
    minLeft_ = track_->x();
    maxLeft_ = track_->x() + track_->width() - knob_->width() / 2;
    perPixel_ = PixelScale(StudioModel::kMaxVolume, track_->width() - knob_->width() / 2);
    drag_ = new KnobDrag(knob_, [this] { return std::pair{minLeft_, maxLeft_}; });
    label_ = new KnobLabel(knob_, context.surface);
    connect(drag_, &KnobDrag::grabbed, this, [this](int) { ShowLevel(); });
    connect(drag_, &KnobDrag::moved, this,
            [this](int left) { context_.errors.Run([this, left] { KnobMoved(left); }); });
    connect(drag_, &KnobDrag::released, label_, &QWidget::hide);
    connect(mute_, &SkinImage::clicked, this, context.errors.Guarded([this] { ToggleMute(); }));
}

int32_t VolumeControl::DeviceVolume() const {
    const Level& level = context_.model.GetLevel(source_);
    return level.soundOn ? level.volume : 0;
}

void VolumeControl::Restore(const Level& level) {
    const int32_t volume = std::clamp(level.volume, 0, StudioModel::kMaxVolume);
    if (perPixel_ > 0) knob_->move(std::min(minLeft_ + volume / perPixel_, maxLeft_), knob_->y());
    track_->SetFilled(maxLeft_ > minLeft_ ? double(knob_->x() - minLeft_) / double(maxLeft_ - minLeft_) : 1.0);
    mute_->ShowAlternate(!level.soundOn);
    SetDeviceVolume(level.soundOn ? volume : 0);
    context_.model.SetVolume(source_, volume);
    context_.model.SetSoundOn(source_, level.soundOn);
}

void VolumeControl::ToggleMute() {
    const bool on = !context_.model.GetLevel(source_).soundOn;
    mute_->ShowAlternate(!on);
    SetDeviceVolume(on ? context_.model.GetLevel(source_).volume : 0);
    context_.model.SetSoundOn(source_, on);
}

// Every move sets the volume, also while muted (heard once the row is unmuted) and also when the knob is
// held at a limit.
void VolumeControl::KnobMoved(int left) {
    const int32_t volume = (left - minLeft_) * perPixel_;
    if (context_.model.GetLevel(source_).soundOn) SetDeviceVolume(volume);
    context_.model.SetVolume(source_, volume);
    ShowLevel();
}

void VolumeControl::SetDeviceVolume(int32_t volume) {
    for (AudioEditor* editor : editors_) editor->PlayDevice.SetVolume(volume);
}

// The percent the mix takes the row at, and the ramp filled up to the knob.
void VolumeControl::ShowLevel() {
    const int32_t volume = context_.model.GetLevel(source_).volume;
    label_->Show(QStringLiteral("%1%").arg(MixLevel(volume, StudioModel::kMaxVolume)));
    track_->SetFilled(maxLeft_ > minLeft_ ? double(knob_->x() - minLeft_) / double(maxLeft_ - minLeft_) : 1.0);
}

}  // namespace sonavel
