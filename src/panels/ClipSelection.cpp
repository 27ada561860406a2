// Row 2 clip selection: the two knobs on Track2 and the clip of the music they mark.
#include <algorithm>
#include <cstdint>

#include "app/MainForm.h"
#include "panels/KnobMath.h"

namespace sonavel {

namespace {

// Knob offset of a sample position. Songs shorter than the travel have no whole samples
// per pixel; songs shorter than travel × travel samples would put end / scale beyond the
// track. Both keep the knob on the track instead: a zero scale maps the song linearly.
int32_t KnobOffsetOf(const TMainForm& form, int32_t position) {
    const MainVars& v = form.V;
    if (v.Slider2Travel <= 0) return 0;
    int64_t offset = 0;
    if (v.SamplesPerPixel2 > 0) {
        offset = position / v.SamplesPerPixel2;
    } else {
        const int64_t length = form.AudioPlayer->Position.Length();
        offset = length > 0 ? int64_t{position} * v.Slider2Travel / length : 0;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(offset, 0, v.Slider2Travel));
}

// Sample position of a knob offset; the inverse of KnobOffsetOf, so that a zero scale
// still lets the knobs at the ends select the whole (very short) song.
int32_t ClipPositionOf(const TMainForm& form, int32_t offset) {
    const MainVars& v = form.V;
    if (v.SamplesPerPixel2 > 0 || v.Slider2Travel <= 0) return offset * v.SamplesPerPixel2;
    const int64_t length = form.AudioPlayer->Position.Length();
    return static_cast<int32_t>(int64_t{offset} * length / v.Slider2Travel);
}

// Ends a drag of either knob: re-derives the clip from both knobs and passes it on.
void ApplyClip(TMainForm& form) {
    MainVars& v = form.V;
    form.SelectClip(v.LeftSlider2Offset, v.RightSlider2Offset);
    v.ClipLength = form.AudioPlayer->Position.SamplesToMs(v.ClipEnd - v.ClipStart);
    form.ShowTime(form.TotalTime2, v.ClipLength);
    v.RecordLimit = v.ClipLength;
    form.SetMixUpToDate(false);
}

}  // namespace

void TMainForm::PlaceClipKnobs(int32_t start, int32_t end) {
    V.ClipStart = start;
    V.ClipEnd = end;
    V.LeftSlider2Offset = KnobOffsetOf(*this, start);
    V.RightSlider2Offset = KnobOffsetOf(*this, end);
    LeftSlider2->SetLeft(V.Slider2MinLeft + V.LeftSlider2Offset);
    RightSlider2->SetLeft(V.Slider2MinLeft + V.RightSlider2Offset);
}

void TMainForm::SelectClip(int32_t startOffset, int32_t endOffset) {
    V.LeftSlider2Offset = startOffset;
    V.RightSlider2Offset = endOffset;
    V.ClipStart = ClipPositionOf(*this, startOffset);
    V.ClipEnd = ClipPositionOf(*this, endOffset);
    AudioPlayer->Position.SetSelectionMode(-1);
    AudioPlayer->Position.SetSelectionStart(V.ClipStart);
    AudioPlayer->Position.SetSelectionEnd(V.ClipEnd);
}

void TMainForm::LeftSlider2MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                     int x, int /*y*/) {
    V.LeftSlider2DownX = x;
    V.LeftSlider2Dragging = true;
}

void TMainForm::LeftSlider2MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int x, int /*y*/) {
    if (!V.LeftSlider2Dragging) return;
    LeftSlider2->SetLeft(
        DraggedLeft(LeftSlider2->Left(), x, V.LeftSlider2DownX, V.Slider2MinLeft, RightSlider2->Left()));
}

void TMainForm::LeftSlider2MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                   int /*x*/, int /*y*/) {
    V.LeftSlider2DownX = 0;
    V.LeftSlider2Dragging = false;
    V.LeftSlider2Offset = LeftSlider2->Left() - V.Slider2MinLeft;
    ApplyClip(*this);
}

void TMainForm::RightSlider2MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                      int x, int /*y*/) {
    V.RightSlider2DownX = x;
    V.RightSlider2Dragging = true;
}

void TMainForm::RightSlider2MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int x, int /*y*/) {
    if (!V.RightSlider2Dragging) return;
    RightSlider2->SetLeft(
        DraggedLeft(RightSlider2->Left(), x, V.RightSlider2DownX, LeftSlider2->Left(), V.Slider2MaxLeft));
}

void TMainForm::RightSlider2MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                                    int /*x*/, int /*y*/) {
    V.RightSlider2DownX = 0;
    V.RightSlider2Dragging = false;
    V.RightSlider2Offset = RightSlider2->Left() - V.Slider2MinLeft;
    ApplyClip(*this);
}

}  // namespace sonavel
