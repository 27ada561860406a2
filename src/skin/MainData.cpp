// Unit MainData: the skin's layout table and its initialisation.
#include "skin/MainData.h"

namespace sonavel {

// Holds the skin's geometry in pixels as plain mutable globals, fills them in one function and
// lists them by name in a table. They start at zero and get their real values when InitSkinLayout
// runs, so code that needs the layout must come after that call. The table stores addresses rather
// than copies, so a reader going through it sees the same current values as code that uses the
// globals directly. A new entry needs a definition, an extern declaration, an assignment, a table
// row and a higher entry count.
int32_t FormClientWidth = 0;
int32_t FormClientHeight = 0;
int32_t HeaderPanelWidth = 0;
int32_t HeaderPanelHeight = 0;
// Full rectangles are kept as Left, Top, Width, Height, while Place in ApplySkin.cpp takes top
// before left.
int32_t MinimizeBtnLeft = 0;
int32_t MinimizeBtnTop = 0;
int32_t MinimizeBtnWidth = 0;
int32_t MinimizeBtnHeight = 0;
int32_t CloseBtnLeft = 0;
int32_t CloseBtnTop = 0;
int32_t CloseBtnWidth = 0;
int32_t CloseBtnHeight = 0;
int32_t HelpBtnLeft = 0;
int32_t HelpBtnTop = 0;
int32_t HelpBtnWidth = 0;
int32_t HelpBtnHeight = 0;
int32_t NewsPanelLeft = 0;
int32_t NewsPanelTop = 0;
int32_t NewsPanelWidth = 0;
int32_t NewsPanelHeight = 0;
// The time labels have a position only; no width or height is kept for them.
int32_t CurTime1Left = 0;
int32_t CurTime1Top = 0;
int32_t TotalTime1Left = 0;
int32_t TotalTime1Top = 0;
int32_t CurTime2Left = 0;
int32_t CurTime2Top = 0;
int32_t TotalTime2Left = 0;
int32_t TotalTime2Top = 0;
int32_t Track1Left = 0;
int32_t Track1Top = 0;
int32_t Track1Width = 0;
int32_t Track1Height = 0;
int32_t Track2Left = 0;
int32_t Track2Top = 0;
int32_t Track2Width = 0;
int32_t Track2Height = 0;
// The knobs have a size but no position. ApplySkin derives the position from the track, so moving
// a track moves its knobs as well.
int32_t Slider1Width = 0;
int32_t Slider1Height = 0;
int32_t LeftSlider2Width = 0;
int32_t LeftSlider2Height = 0;
int32_t RightSlider2Width = 0;
int32_t RightSlider2Height = 0;
int32_t RecordBtn1Left = 0;
int32_t RecordBtn1Top = 0;
int32_t RecordBtn1Width = 0;
int32_t RecordBtn1Height = 0;
int32_t PlayBtn1Left = 0;
int32_t PlayBtn1Top = 0;
int32_t PlayBtn1Width = 0;
int32_t PlayBtn1Height = 0;
int32_t PauseBtn1Left = 0;
int32_t PauseBtn1Top = 0;
int32_t PauseBtn1Width = 0;
int32_t PauseBtn1Height = 0;
int32_t StopBtn1Left = 0;
int32_t StopBtn1Top = 0;
int32_t StopBtn1Width = 0;
int32_t StopBtn1Height = 0;
int32_t VolumeBtn1Left = 0;
int32_t VolumeBtn1Top = 0;
int32_t VolumeBtn1Width = 0;
int32_t VolumeBtn1Height = 0;
int32_t VolumeTrack1Left = 0;
int32_t VolumeTrack1Top = 0;
int32_t VolumeTrack1Width = 0;
int32_t VolumeTrack1Height = 0;
// Size only, as for the other knobs: the place follows from VolumeTrack1.
int32_t VolumeSlider1Width = 0;
int32_t VolumeSlider1Height = 0;
int32_t OpenBtn2Left = 0;
int32_t OpenBtn2Top = 0;
int32_t OpenBtn2Width = 0;
int32_t OpenBtn2Height = 0;
int32_t PlayBtn2Left = 0;
int32_t PlayBtn2Top = 0;
int32_t PlayBtn2Width = 0;
int32_t PlayBtn2Height = 0;
int32_t PauseBtn2Left = 0;
int32_t PauseBtn2Top = 0;
int32_t PauseBtn2Width = 0;
int32_t PauseBtn2Height = 0;
int32_t StopBtn2Left = 0;
int32_t StopBtn2Top = 0;
int32_t StopBtn2Width = 0;
int32_t StopBtn2Height = 0;
int32_t VolumeBtn2Left = 0;
int32_t VolumeBtn2Top = 0;
int32_t VolumeBtn2Width = 0;
int32_t VolumeBtn2Height = 0;
int32_t VolumeTrack2Left = 0;
int32_t VolumeTrack2Top = 0;
int32_t VolumeTrack2Width = 0;
int32_t VolumeTrack2Height = 0;
// Size only; the place follows from VolumeTrack2.
int32_t VolumeSlider2Width = 0;
int32_t VolumeSlider2Height = 0;
int32_t PlayBtn3Left = 0;
int32_t PlayBtn3Top = 0;
int32_t PlayBtn3Width = 0;
int32_t PlayBtn3Height = 0;
int32_t PauseBtn3Left = 0;
int32_t PauseBtn3Top = 0;
int32_t PauseBtn3Width = 0;
int32_t PauseBtn3Height = 0;
int32_t StopBtn3Left = 0;
int32_t StopBtn3Top = 0;
int32_t StopBtn3Width = 0;
int32_t StopBtn3Height = 0;
int32_t OKBtn3Left = 0;
int32_t OKBtn3Top = 0;
int32_t OKBtn3Width = 0;
int32_t OKBtn3Height = 0;

// Gives every entry a constant, so the order of the lines does not matter and a second call
// restores the same layout, dropping any change made in between. It touches no widget: new numbers
// become visible only when code such as ApplySkin applies them.
void InitSkinLayout() {
    FormClientWidth = 540;
    FormClientHeight = 365;
    // As wide as the client area, so a change of FormClientWidth needs the same change here.
    HeaderPanelWidth = 540;
    HeaderPanelHeight = 35;
    // The three title buttons are 20 px apart and 17 px wide, which leaves gaps of 3 px. They end
    // at y = 6 + 17 = 23, inside the header's 35.
    MinimizeBtnLeft = 460;
    MinimizeBtnTop = 6;
    MinimizeBtnWidth = 17;
    MinimizeBtnHeight = 17;
    CloseBtnLeft = 480;
    CloseBtnTop = 6;
    CloseBtnWidth = 17;
    CloseBtnHeight = 17;
    HelpBtnLeft = 500;
    HelpBtnTop = 6;
    HelpBtnWidth = 17;
    HelpBtnHeight = 17;
    // Spans x = 149 to 389, leaving 149 px on the left and 151 on the right of a 540 px width; its
    // bottom is at 48 + 40 = 88.
    NewsPanelLeft = 149;
    NewsPanelTop = 48;
    NewsPanelWidth = 240;
    NewsPanelHeight = 40;
    // Both labels of a pair share one top, 26 px above the top of Track1 at 123.
    CurTime1Left = 50;
    CurTime1Top = 97;
    TotalTime1Left = 460;
    TotalTime1Top = 97;
    // The second pair keeps the columns of the first, 50 and 460, and lies 123 px lower.
    CurTime2Left = 50;
    CurTime2Top = 220;
    TotalTime2Left = 460;
    TotalTime2Top = 220;
    // 55 + 430 = 485, which leaves 55 px on the right of a 540 px width, the same as on the left.
    Track1Left = 55;
    Track1Top = 123;
    Track1Width = 430;
    Track1Height = 2;
    // Same left and width as Track1, so equal knob offsets mean equal fractions of both tracks; it
    // lies 124 px lower.
    Track2Left = 55;
    Track2Top = 247;
    Track2Width = 430;
    Track2Height = 2;
    // Much taller than the 2 px track: centred on it, the knob covers y = 107 to 142, so that band
    // has to stay free of other controls.
    Slider1Width = 35;
    Slider1Height = 35;
    LeftSlider2Width = 35;
    LeftSlider2Height = 35;
    RightSlider2Width = 35;
    RightSlider2Height = 35;
    // Ends at 184 + 45 = 229, 12 px before PlayBtn1, and stands 3 px higher than the buttons
    // beside it.
    RecordBtn1Left = 184;
    RecordBtn1Top = 162;
    RecordBtn1Width = 45;
    RecordBtn1Height = 35;
    // Play, pause and stop touch without a gap: 241 + 30 = 271 and 271 + 30 = 301. Widening one
    // means moving those to its right.
    PlayBtn1Left = 241;
    PlayBtn1Top = 165;
    PlayBtn1Width = 30;
    PlayBtn1Height = 35;
    PauseBtn1Left = 271;
    PauseBtn1Top = 165;
    PauseBtn1Width = 30;
    PauseBtn1Height = 35;
    StopBtn1Left = 301;
    StopBtn1Top = 165;
    StopBtn1Width = 30;
    StopBtn1Height = 35;
    // Shares top and height with VolumeTrack1, so the two line up; 402 + 20 = 422 leaves 18 px
    // before the track.
    VolumeBtn1Left = 402;
    VolumeBtn1Top = 63;
    VolumeBtn1Width = 20;
    VolumeBtn1Height = 25;
    // Ends at x = 500. The knob is centred on that end at full volume and so reaches to 510, which
    // needs free room on the right.
    VolumeTrack1Left = 440;
    VolumeTrack1Top = 63;
    VolumeTrack1Width = 60;
    VolumeTrack1Height = 25;
    VolumeSlider1Width = 20;
    VolumeSlider1Height = 20;
    // Ends at 182 + 45 = 227, 14 px before PlayBtn2, and has the same top as the rest of its row.
    OpenBtn2Left = 182;
    OpenBtn2Top = 289;
    OpenBtn2Width = 45;
    OpenBtn2Height = 35;
    // Repeats the columns 241, 271 and 301 of the first row, 124 px lower, so the two rows stay
    // aligned only if both are edited.
    PlayBtn2Left = 241;
    PlayBtn2Top = 289;
    PlayBtn2Width = 30;
    PlayBtn2Height = 35;
    PauseBtn2Left = 271;
    PauseBtn2Top = 289;
    PauseBtn2Width = 30;
    PauseBtn2Height = 35;
    StopBtn2Left = 301;
    StopBtn2Top = 289;
    StopBtn2Width = 30;
    StopBtn2Height = 35;
    // The second volume group copies the first one's columns and sizes, 125 px lower.
    VolumeBtn2Left = 402;
    VolumeBtn2Top = 188;
    VolumeBtn2Width = 20;
    VolumeBtn2Height = 25;
    VolumeTrack2Left = 440;
    VolumeTrack2Top = 188;
    VolumeTrack2Width = 60;
    VolumeTrack2Height = 25;
    VolumeSlider2Width = 20;
    VolumeSlider2Height = 20;
    // This group steps by 30 px from 372 and ends at y = 315 + 35 = 350, 15 px above a client
    // height of 365.
    PlayBtn3Left = 372;
    PlayBtn3Top = 315;
    PlayBtn3Width = 30;
    PlayBtn3Height = 35;
    PauseBtn3Left = 402;
    PauseBtn3Top = 315;
    PauseBtn3Width = 30;
    PauseBtn3Height = 35;
    StopBtn3Left = 432;
    StopBtn3Top = 315;
    StopBtn3Width = 30;
    StopBtn3Height = 35;
    // Ends at 460 + 65 = 525, leaving 15 px of a 540 px width, the same margin as below it.
    OKBtn3Left = 460;
    OKBtn3Top = 315;
    OKBtn3Width = 65;
    OKBtn3Height = 35;
}

// Each row pairs a global's name, spelled as in the code, with its address, in the order of the
// definitions above. The addresses are constants, so the table is ready before any code runs, but
// the values behind it stay zero until InitSkinLayout. With the fixed bound an extra row does not
// compile, while a missing one would leave a last row with null name and null pointer.
const SkinLayoutEntry kSkinLayout[kSkinLayoutEntries] = {
    {"FormClientWidth", &FormClientWidth},
    {"FormClientHeight", &FormClientHeight},
    {"HeaderPanelWidth", &HeaderPanelWidth},
    {"HeaderPanelHeight", &HeaderPanelHeight},
    {"MinimizeBtnLeft", &MinimizeBtnLeft},
    {"MinimizeBtnTop", &MinimizeBtnTop},
    {"MinimizeBtnWidth", &MinimizeBtnWidth},
    {"MinimizeBtnHeight", &MinimizeBtnHeight},
    {"CloseBtnLeft", &CloseBtnLeft},
    {"CloseBtnTop", &CloseBtnTop},
    {"CloseBtnWidth", &CloseBtnWidth},
    {"CloseBtnHeight", &CloseBtnHeight},
    {"HelpBtnLeft", &HelpBtnLeft},
    {"HelpBtnTop", &HelpBtnTop},
    {"HelpBtnWidth", &HelpBtnWidth},
    {"HelpBtnHeight", &HelpBtnHeight},
    {"NewsPanelLeft", &NewsPanelLeft},
    {"NewsPanelTop", &NewsPanelTop},
    {"NewsPanelWidth", &NewsPanelWidth},
    {"NewsPanelHeight", &NewsPanelHeight},
    {"CurTime1Left", &CurTime1Left},
    {"CurTime1Top", &CurTime1Top},
    {"TotalTime1Left", &TotalTime1Left},
    {"TotalTime1Top", &TotalTime1Top},
    {"CurTime2Left", &CurTime2Left},
    {"CurTime2Top", &CurTime2Top},
    {"TotalTime2Left", &TotalTime2Left},
    {"TotalTime2Top", &TotalTime2Top},
    {"Track1Left", &Track1Left},
    {"Track1Top", &Track1Top},
    {"Track1Width", &Track1Width},
    {"Track1Height", &Track1Height},
    {"Track2Left", &Track2Left},
    {"Track2Top", &Track2Top},
    {"Track2Width", &Track2Width},
    {"Track2Height", &Track2Height},
    {"Slider1Width", &Slider1Width},
    {"Slider1Height", &Slider1Height},
    {"LeftSlider2Width", &LeftSlider2Width},
    {"LeftSlider2Height", &LeftSlider2Height},
    {"RightSlider2Width", &RightSlider2Width},
    {"RightSlider2Height", &RightSlider2Height},
    {"RecordBtn1Left", &RecordBtn1Left},
    {"RecordBtn1Top", &RecordBtn1Top},
    {"RecordBtn1Width", &RecordBtn1Width},
    {"RecordBtn1Height", &RecordBtn1Height},
    {"PlayBtn1Left", &PlayBtn1Left},
    {"PlayBtn1Top", &PlayBtn1Top},
    {"PlayBtn1Width", &PlayBtn1Width},
    {"PlayBtn1Height", &PlayBtn1Height},
    {"PauseBtn1Left", &PauseBtn1Left},
    {"PauseBtn1Top", &PauseBtn1Top},
    {"PauseBtn1Width", &PauseBtn1Width},
    {"PauseBtn1Height", &PauseBtn1Height},
    {"StopBtn1Left", &StopBtn1Left},
    {"StopBtn1Top", &StopBtn1Top},
    {"StopBtn1Width", &StopBtn1Width},
    {"StopBtn1Height", &StopBtn1Height},
    {"VolumeBtn1Left", &VolumeBtn1Left},
    {"VolumeBtn1Top", &VolumeBtn1Top},
    {"VolumeBtn1Width", &VolumeBtn1Width},
    {"VolumeBtn1Height", &VolumeBtn1Height},
    {"VolumeTrack1Left", &VolumeTrack1Left},
    {"VolumeTrack1Top", &VolumeTrack1Top},
    {"VolumeTrack1Width", &VolumeTrack1Width},
    {"VolumeTrack1Height", &VolumeTrack1Height},
    {"VolumeSlider1Width", &VolumeSlider1Width},
    {"VolumeSlider1Height", &VolumeSlider1Height},
    {"OpenBtn2Left", &OpenBtn2Left},
    {"OpenBtn2Top", &OpenBtn2Top},
    {"OpenBtn2Width", &OpenBtn2Width},
    {"OpenBtn2Height", &OpenBtn2Height},
    {"PlayBtn2Left", &PlayBtn2Left},
    {"PlayBtn2Top", &PlayBtn2Top},
    {"PlayBtn2Width", &PlayBtn2Width},
    {"PlayBtn2Height", &PlayBtn2Height},
    {"PauseBtn2Left", &PauseBtn2Left},
    {"PauseBtn2Top", &PauseBtn2Top},
    {"PauseBtn2Width", &PauseBtn2Width},
    {"PauseBtn2Height", &PauseBtn2Height},
    {"StopBtn2Left", &StopBtn2Left},
    {"StopBtn2Top", &StopBtn2Top},
    {"StopBtn2Width", &StopBtn2Width},
    {"StopBtn2Height", &StopBtn2Height},
    {"VolumeBtn2Left", &VolumeBtn2Left},
    {"VolumeBtn2Top", &VolumeBtn2Top},
    {"VolumeBtn2Width", &VolumeBtn2Width},
    {"VolumeBtn2Height", &VolumeBtn2Height},
    {"VolumeTrack2Left", &VolumeTrack2Left},
    {"VolumeTrack2Top", &VolumeTrack2Top},
    {"VolumeTrack2Width", &VolumeTrack2Width},
    {"VolumeTrack2Height", &VolumeTrack2Height},
    {"VolumeSlider2Width", &VolumeSlider2Width},
    {"VolumeSlider2Height", &VolumeSlider2Height},
    {"PlayBtn3Left", &PlayBtn3Left},
    {"PlayBtn3Top", &PlayBtn3Top},
    {"PlayBtn3Width", &PlayBtn3Width},
    {"PlayBtn3Height", &PlayBtn3Height},
    {"PauseBtn3Left", &PauseBtn3Left},
    {"PauseBtn3Top", &PauseBtn3Top},
    {"PauseBtn3Width", &PauseBtn3Width},
    {"PauseBtn3Height", &PauseBtn3Height},
    {"StopBtn3Left", &StopBtn3Left},
    {"StopBtn3Top", &StopBtn3Top},
    {"StopBtn3Width", &StopBtn3Width},
    {"StopBtn3Height", &StopBtn3Height},
    {"OKBtn3Left", &OKBtn3Left},
    {"OKBtn3Top", &OKBtn3Top},
    {"OKBtn3Width", &OKBtn3Width},
    {"OKBtn3Height", &OKBtn3Height},
};

}  // namespace sonavel
