// Mute toggle and volume knob of a row.
#include "rows/VolumeControl.h"

#include <QMouseEvent>
#include <QWheelEvent>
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
    knobHint_ = knob_->toolTip();
    trackHint_ = track_->toolTip();
    drag_ = new KnobDrag(knob_, [this] { return std::pair{minLeft_, maxLeft_}; });
    label_ = new KnobLabel(knob_, context.surface);
    // After a wheel step the percent shows for a moment.
    hideLabel_ = new QTimer(this);
    hideLabel_->setSingleShot(true);
    hideLabel_->setInterval(1000);
    connect(hideLabel_, &QTimer::timeout, label_, &QWidget::hide);
    connect(drag_, &KnobDrag::grabbed, this, [this](int) {
        hideLabel_->stop();
        ShowLevel();
    });
    connect(drag_, &KnobDrag::moved, this,
            [this](int left) { context_.errors.Run([this, left] { KnobMoved(left); }); });
    connect(drag_, &KnobDrag::released, label_, &QWidget::hide);
    connect(mute_, &SkinImage::clicked, this, context.errors.Guarded([this] { ToggleMute(); }));
    connect(&context.model, &StudioModel::levelChanged, this, [this](Source changed) {
        if (changed == source_) ShowPercentInHints();
    });
    knob_->installEventFilter(this);
    track_->installEventFilter(this);
    ShowPercentInHints();
}

// Rounded to the nearest, so that both ends are exact: 0 at the left end, kMaxVolume at the right end.
int32_t VolumeControl::VolumeAt(int left) const {
    const int span = maxLeft_ - minLeft_;
    if (span <= 0) return StudioModel::kMaxVolume;
    const int64_t offset = std::clamp(left, minLeft_, maxLeft_) - minLeft_;
    return static_cast<int32_t>((offset * StudioModel::kMaxVolume + span / 2) / span);
}

int VolumeControl::LeftFor(int32_t volume) const {
    const int span = maxLeft_ - minLeft_;
    const int64_t clamped = std::clamp(volume, 0, StudioModel::kMaxVolume);
    return minLeft_ + static_cast<int>((clamped * span + StudioModel::kMaxVolume / 2) / StudioModel::kMaxVolume);
}

bool VolumeControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != knob_ && watched != track_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Wheel) {
        const QPoint turn = static_cast<QWheelEvent*>(event)->angleDelta();
        const int delta = turn.y() != 0 ? turn.y() : turn.x();
        if (delta == 0) return true;
        // One notch is one step of 5%, from the nearest step in its direction.
        const int32_t percent = MixLevel(context_.model.GetLevel(source_).volume, StudioModel::kMaxVolume);
        const int32_t target = std::clamp(delta > 0 ? (percent / 5 + 1) * 5 : ((percent + 4) / 5 - 1) * 5, 0, 100);
        context_.errors.Run([this, target] {
            SetVolume(target == 100 ? StudioModel::kMaxVolume : VolumeForPercent(target));
            hideLabel_->start();
        });
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The second press of a double click is still a press of the knob: its release hides the label.
        context_.errors.Run([this] {
            SetVolume(StudioModel::kMaxVolume);
            hideLabel_->start();
        });
    }
    return QObject::eventFilter(watched, event);
}

int32_t VolumeControl::DeviceVolume() const {
    const Level& level = context_.model.GetLevel(source_);
    return level.soundOn ? level.volume : 0;
}

void VolumeControl::Restore(const Level& level) {
    const int32_t volume = std::clamp(level.volume, 0, StudioModel::kMaxVolume);
    knob_->move(LeftFor(volume), knob_->y());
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
    const int32_t volume = VolumeAt(left);
    if (context_.model.GetLevel(source_).soundOn) SetDeviceVolume(volume);
    context_.model.SetVolume(source_, volume);
    ShowLevel();
}

void VolumeControl::SetVolume(int32_t volume) {
    knob_->move(LeftFor(volume), knob_->y());
    if (context_.model.GetLevel(source_).soundOn) SetDeviceVolume(volume);
    context_.model.SetVolume(source_, volume);
    ShowLevel();
}

void VolumeControl::ShowPercentInHints() {
    const QString now =
        QStringLiteral("\n现在：%1%").arg(MixLevel(context_.model.GetLevel(source_).volume, StudioModel::kMaxVolume));
    knob_->setToolTip(knobHint_ + now);
    track_->setToolTip(trackHint_ + now);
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
