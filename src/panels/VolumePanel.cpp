// Mute buttons and volume knobs of the voice and music rows: the row's volume, its playback device, a stale mix.
#include <QString>

#include "app/MainForm.h"
#include "panels/KnobMath.h"
#include "skin/MainData.h"

namespace sonavel {
namespace {

// What one row's pair works on; the two rows are twins.
struct VolumeRow {
    TImage* button;
    TImage* knob;
    TAudioEditor2& editor;
    const char* openBmp;
    const char* closeBmp;
    int32_t& volume;
    bool& soundOn;
    int32_t& minLeft;
    int32_t& maxLeft;
    int32_t& perPixel;
    int32_t& offset;
    int32_t& downX;
    bool& dragging;
};

VolumeRow Row1(TMainForm& f) {
    MainVars& v = f.V;
    return {f.VolumeBtn1,
            f.VolumeSlider1,
            *f.AudioRecorder,
            BmpVolumeOpen1,
            BmpVolumeClose1,
            v.Volume1,
            v.SoundOn1,
            v.VolumeSlider1MinLeft,
            v.VolumeSlider1MaxLeft,
            v.VolumePerPixel1,
            v.VolumeSlider1Offset,
            v.VolumeSlider1DownX,
            v.VolumeSlider1Dragging};
}

VolumeRow Row2(TMainForm& f) {
    MainVars& v = f.V;
    return {f.VolumeBtn2,
            f.VolumeSlider2,
            *f.AudioPlayer,
            BmpVolumeOpen2,
            BmpVolumeClose2,
            v.Volume2,
            v.SoundOn2,
            v.VolumeSlider2MinLeft,
            v.VolumeSlider2MaxLeft,
            v.VolumePerPixel2,
            v.VolumeSlider2Offset,
            v.VolumeSlider2DownX,
            v.VolumeSlider2Dragging};
}

void ToggleMute(TMainForm& form, VolumeRow row) {
    row.soundOn = !row.soundOn;
    try {
        row.button->LoadFromFile(QString::fromLatin1(row.soundOn ? row.openBmp : row.closeBmp));
    } catch (...) {
        // Without its picture the toggle does not take place: a flag that says muted while the device
        // still plays (and a mix that believes itself current) would be worse than an unchanged row.
        row.soundOn = !row.soundOn;
        throw;
    }
    row.editor.PlayDevice.SetVolume(row.soundOn ? row.volume : 0);
    form.SetMixUpToDate(false);
}

void PressKnob(VolumeRow row, int x) {
    row.downX = x;
    row.dragging = true;
}

void MoveKnob(TMainForm& form, VolumeRow row, int x) {
    if (!row.dragging) return;
    row.knob->SetLeft(DraggedLeft(row.knob->Left(), x, row.downX, row.minLeft, row.maxLeft));
    row.offset = row.knob->Left() - row.minLeft;
    row.volume = row.offset * row.perPixel;
    if (row.soundOn) row.editor.PlayDevice.SetVolume(row.volume);
    form.SetMixUpToDate(false);
}

void ReleaseKnob(VolumeRow row) {
    row.downX = 0;
    row.dragging = false;
}

}  // namespace

void TMainForm::VolumeBtn1Click(TImage* /*sender*/) { ToggleMute(*this, Row1(*this)); }
void TMainForm::VolumeBtn2Click(TImage* /*sender*/) { ToggleMute(*this, Row2(*this)); }

void TMainForm::VolumeSlider1MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                       int x, int /*y*/) {
    PressKnob(Row1(*this), x);
}

void TMainForm::VolumeSlider1MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int x, int /*y*/) {
    MoveKnob(*this, Row1(*this), x);
}

void TMainForm::VolumeSlider1MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                     int /*x*/, int /*y*/) {
    ReleaseKnob(Row1(*this));
}

void TMainForm::VolumeSlider2MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                       int x, int /*y*/) {
    PressKnob(Row2(*this), x);
}

void TMainForm::VolumeSlider2MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int x, int /*y*/) {
    MoveKnob(*this, Row2(*this), x);
}

void TMainForm::VolumeSlider2MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                     int /*x*/, int /*y*/) {
    ReleaseKnob(Row2(*this));
}

}  // namespace sonavel
