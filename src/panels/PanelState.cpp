// The row states and their enables, the start-up reset of the panels, and the time and knob helpers of row 1.
#include <QString>
#include <array>
#include <cstddef>

#include "app/MainForm.h"
#include "panels/KnobMath.h"

namespace sonavel {
namespace {

constexpr bool on = true;
constexpr bool off = false;

// One line of a row's enable table: the stored state and the Enabled value of each governed control.
template <std::size_t N>
struct EnableLine {
    PanelState state;
    std::array<bool, N> enabled;
};

// Row 1: RecordBtn1, PlayBtn1, PauseBtn1, StopBtn1, Slider1.
constexpr std::array<EnableLine<5>, 5> kRecorderTable = {{
    {psEmpty, {on, off, off, off, off}},
    {psRecording, {on, off, off, off, off}},
    {psReady, {on, on, off, off, on}},
    {psPlaying, {off, off, on, on, off}},
    {psPaused, {off, on, off, on, off}},
}};

// Row 2: OpenBtn2, PlayBtn2, PauseBtn2, StopBtn2, LeftSlider2, RightSlider2.
constexpr std::array<EnableLine<6>, 5> kPlayerTable = {{
    {psEmpty, {on, off, off, off, off, off}},
    {psLoading, {off, off, off, off, off, off}},
    {psReady, {on, on, off, off, on, on}},
    {psPlaying, {off, off, on, on, off, off}},
    {psPaused, {off, on, off, on, off, off}},
}};

// Row 3: PlayBtn3, PauseBtn3, StopBtn3, OKBtn3.
constexpr std::array<EnableLine<4>, 4> kMixerTable = {{
    {psEmpty, {off, off, off, off}},
    {psReady, {on, off, off, on}},
    {psPlaying, {off, on, on, off}},
    {psPaused, {on, off, on, off}},
}};

// Lock disables the row and keeps the stored state; restore re-applies the stored state;
// a stored value without a line in the table leaves the controls as they are.
template <std::size_t N, std::size_t M>
void ApplyRowState(PanelState& stored, PanelState state, const std::array<TImage*, N>& controls,
                   const std::array<EnableLine<N>, M>& table) {
    if (state == psLock) {
        for (TImage* control : controls) control->SetEnabled(false);
        return;
    }
    if (state != psRestore) stored = state;
    for (const EnableLine<N>& line : table) {
        if (line.state != stored) continue;
        for (std::size_t i = 0; i < N; ++i) controls[i]->SetEnabled(line.enabled[i]);
        return;
    }
}

}  // namespace

void TMainForm::SetRecorderState(PanelState state) {
    ApplyRowState(V.RecorderState, state, std::array<TImage*, 5>{RecordBtn1, PlayBtn1, PauseBtn1, StopBtn1, Slider1},
                  kRecorderTable);
}

void TMainForm::SetPlayerState(PanelState state) {
    ApplyRowState(V.PlayerState, state,
                  std::array<TImage*, 6>{OpenBtn2, PlayBtn2, PauseBtn2, StopBtn2, LeftSlider2, RightSlider2},
                  kPlayerTable);
}

void TMainForm::SetMixerState(PanelState state) {
    ApplyRowState(V.MixerState, state, std::array<TImage*, 4>{PlayBtn3, PauseBtn3, StopBtn3, OKBtn3}, kMixerTable);
}

void TMainForm::SetMixUpToDate(bool value) { V.MixUpToDate = value; }

void TMainForm::ResetPanels() {
    V.TitleDragX = 0;
    V.TitleDragY = 0;
    V.TitleDragging = false;

    SetRecorderState(psEmpty);
    SetPlayerState(psEmpty);
    SetMixerState(psEmpty);
    SetMixUpToDate(false);

    V.RecordLimit = 30000;
    V.VoiceLength = 0;
    V.VoicePosition = 0;

    V.MaxVolume1 = 65535;
    V.Volume1 = V.MaxVolume1;
    V.SoundOn1 = true;

    V.VolumeSlider1MinLeft = VolumeTrack1->Left();
    V.VolumeSlider1MaxLeft = VolumeTrack1->Left() + VolumeTrack1->Width() - VolumeSlider1->Width() / 2;
    V.VolumeSlider1Travel = VolumeTrack1->Width() - VolumeSlider1->Width() / 2;
    V.VolumePerPixel1 = PixelScale(V.MaxVolume1, V.VolumeSlider1Travel);
    V.VolumeSlider1DownX = 0;
    V.VolumeSlider1Dragging = false;

    V.Slider1MinLeft = Track1->Left();
    V.Slider1MaxLeft = Track1->Left() + Track1->Width() - Slider1->Width();
    V.Slider1Offset = 0;
    V.Slider1Travel = Track1->Width() - Slider1->Width();
    V.SamplesPerPixel1 = PixelScale(AudioRecorder->Position.MsToSamples(V.RecordLimit), V.Slider1Travel);
    V.Slider1DownX = 0;
    V.Slider1Dragging = false;

    V.ClipLength = 0;
    V.ClipPosition = 0;

    V.MaxVolume2 = 65535;
    V.Volume2 = V.MaxVolume2;
    V.SoundOn2 = true;
    V.VolumeSlider2MinLeft = VolumeTrack2->Left();
    V.VolumeSlider2MaxLeft = VolumeTrack2->Left() + VolumeTrack2->Width() - VolumeSlider2->Width() / 2;
    V.VolumeSlider2Travel = VolumeTrack2->Width() - VolumeSlider2->Width() / 2;
    V.VolumePerPixel2 = PixelScale(V.MaxVolume2, V.VolumeSlider2Travel);
    V.VolumeSlider2DownX = 0;
    V.VolumeSlider2Dragging = false;

    V.Slider2MinLeft = Track2->Left();
    V.Slider2MaxLeft = Track2->Left() + Track2->Width() - LeftSlider2->Width();
    V.LeftSlider2Offset = 0;
    V.RightSlider2Offset = Track2->Width() - LeftSlider2->Width();
    V.ClipStart = 0;
    V.ClipEnd = 0;
    V.Slider2Travel = Track2->Width() - LeftSlider2->Width();
    V.SamplesPerPixel2 = 0;
    V.LeftSlider2DownX = 0;
    V.RightSlider2DownX = 0;
    V.LeftSlider2Dragging = false;
    V.RightSlider2Dragging = false;
}

void TMainForm::ShowTime(QLabel* target, int32_t ms) {
    // A position before the clip start (music reported early) reads as the start.
    if (ms < 0) ms = 0;
    const int32_t seconds = ms / 1000;
    const int32_t minutes = seconds / 60;
    const int32_t secs = seconds % 60;
    target->setText(QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(secs, 2, 10, QChar('0')));
}

void TMainForm::PlaceSlider1(int32_t position) {
    // A zero scale (a span shorter than the knob's travel in samples) keeps the knob at the start.
    V.Slider1Offset = V.SamplesPerPixel1 > 0 ? position / V.SamplesPerPixel1 : 0;
    Slider1->SetLeft(V.Slider1MinLeft + V.Slider1Offset);
}

}  // namespace sonavel
