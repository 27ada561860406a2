// Program state of the main window that is not a form part: the rows, times, knobs,
// volumes, clip and title-bar drag. One instance lives as long as its window.
#pragma once

#include <cstdint>

namespace sonavel {

using PanelState = uint8_t;
constexpr PanelState psEmpty = 0;
constexpr PanelState psRecording = 1;
constexpr PanelState psLoading = 2;
constexpr PanelState psReady = 3;
constexpr PanelState psPlaying = 4;
constexpr PanelState psPaused = 5;
constexpr PanelState psLock = 6;     // command: disable the row, keep the stored state
constexpr PanelState psRestore = 7;  // command: apply the stored state again

struct MainVars {
    // Title-bar drag.
    int32_t TitleDragX = 0;
    int32_t TitleDragY = 0;
    bool TitleDragging = false;

    // Row states.
    PanelState RecorderState = psEmpty;
    PanelState PlayerState = psEmpty;
    PanelState MixerState = psEmpty;
    bool MixUpToDate = false;

    // Voice row (ms unless named otherwise).
    int32_t RecordLimit = 0;
    int32_t VoiceLength = 0;
    int32_t VoicePosition = 0;
    int32_t MaxVolume1 = 0;
    int32_t Slider1MinLeft = 0;
    int32_t Slider1MaxLeft = 0;
    int32_t Slider1Offset = 0;
    int32_t Slider1Travel = 0;
    int32_t SamplesPerPixel1 = 0;
    int32_t Slider1DownX = 0;
    bool Slider1Dragging = false;

    // Music row.
    int32_t ClipLength = 0;
    int32_t ClipPosition = 0;
    int32_t MaxVolume2 = 0;

    // Clip selection (samples of the music, pixels for the knobs).
    int32_t Slider2MinLeft = 0;
    int32_t Slider2MaxLeft = 0;
    int32_t Slider2Travel = 0;
    int32_t LeftSlider2Offset = 0;
    int32_t RightSlider2Offset = 0;
    int32_t SamplesPerPixel2 = 0;
    int32_t ClipStart = 0;
    int32_t ClipEnd = 0;
    int32_t LeftSlider2DownX = 0;
    int32_t RightSlider2DownX = 0;
    bool LeftSlider2Dragging = false;
    bool RightSlider2Dragging = false;

    // Volume and mute (volume units 0..65535, pixels for the knobs).
    int32_t Volume1 = 0;
    bool SoundOn1 = false;
    int32_t VolumeSlider1MinLeft = 0;
    int32_t VolumeSlider1MaxLeft = 0;
    int32_t VolumeSlider1Travel = 0;
    int32_t VolumePerPixel1 = 0;
    int32_t VolumeSlider1Offset = 0;
    int32_t VolumeSlider1DownX = 0;
    bool VolumeSlider1Dragging = false;

    int32_t Volume2 = 0;
    bool SoundOn2 = false;
    int32_t VolumeSlider2MinLeft = 0;
    int32_t VolumeSlider2MaxLeft = 0;
    int32_t VolumeSlider2Travel = 0;
    int32_t VolumePerPixel2 = 0;
    int32_t VolumeSlider2Offset = 0;
    int32_t VolumeSlider2DownX = 0;
    bool VolumeSlider2Dragging = false;
};

}  // namespace sonavel
