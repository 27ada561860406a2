// A row's mute button and volume knob: they set the row's level in the shared model and the row editor's
// playback volume. Never locked.
#pragma once

#include <QObject>
#include <QTimer>
#include <vector>

#include "rows/RowContext.h"
#include "rows/StudioModel.h"
#include "skin/SkinTable.h"

namespace sonavel {

class KnobDrag;
class KnobLabel;
class SkinImage;
class AudioEditor;

class VolumeControl : public QObject {
    Q_OBJECT
public:
    struct Elements {
        skin::Id mute;
        skin::Id track;
        skin::Id knob;
    };
    // source: whose level this is; editors: whose playback volume follows it.
    VolumeControl(RowContext& context, Source source, Elements elements, std::vector<AudioEditor*> editors);

    SkinImage* MuteButton() const { return mute_; }
    SkinImage* Track() const { return track_; }
    SkinImage* Knob() const { return knob_; }
    // The percent shown at the knob while it is dragged.
    KnobLabel* Label() const { return label_; }

    // The level as the editor's playback volume: the volume, or 0 while muted.
    int32_t DeviceVolume() const;
    // Puts the level back as it was (the session coming back): knob, mute picture, editors and model.
    void Restore(const Level& level);

    // The volume as the knob's left edge and back: the ramp's left end is silence, its right end full volume.
    int32_t VolumeAt(int left) const;
    int LeftFor(int32_t volume) const;

protected:
    // The wheel over the knob or its ramp, and a double click on them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ToggleMute();
    void KnobMoved(int left);
    // The volume set from elsewhere than a drag (the wheel, a double click): the knob goes there.
    void SetVolume(int32_t volume);
    void ShowLevel();
    // The hints of the knob and its ramp say the percent.
    void ShowPercentInHints();
    void SetDeviceVolume(int32_t volume);

    RowContext& context_;
    Source source_;
    std::vector<AudioEditor*> editors_;
    SkinImage* mute_;
    SkinImage* track_;
    SkinImage* knob_;
    KnobDrag* drag_ = nullptr;
    KnobLabel* label_ = nullptr;
    QTimer* hideLabel_ = nullptr;
    QString knobHint_;
    QString trackHint_;
    int minLeft_ = 0;
    int maxLeft_ = 0;
};

}  // namespace sonavel
