// Unit MainData: the skin's layout table (110 entries, pixels) and the paths of its 46 bitmaps.
#pragma once

#include <cstdint>

namespace sonavel {

// Layout entries: zero until InitSkinLayout runs; coordinates relative to the element's parent.
extern int32_t FormClientWidth;
// Each of these is one mutable object defined in MainData.cpp, so a write in one place is seen by
// every later reader.
extern int32_t FormClientHeight;
// The header panel has a size but no position; ApplySkin leaves its place alone.
extern int32_t HeaderPanelWidth;
extern int32_t HeaderPanelHeight;
// Elements with all four entries are the ones ApplySkin hands to Place, which sets the whole
// rectangle.
extern int32_t MinimizeBtnLeft;
extern int32_t MinimizeBtnTop;
extern int32_t MinimizeBtnWidth;
extern int32_t MinimizeBtnHeight;
extern int32_t CloseBtnLeft;
extern int32_t CloseBtnTop;
extern int32_t CloseBtnWidth;
extern int32_t CloseBtnHeight;
extern int32_t HelpBtnLeft;
extern int32_t HelpBtnTop;
extern int32_t HelpBtnWidth;
extern int32_t HelpBtnHeight;
extern int32_t NewsPanelLeft;
extern int32_t NewsPanelTop;
extern int32_t NewsPanelWidth;
extern int32_t NewsPanelHeight;
// Position only, for labels whose size is not part of the layout.
extern int32_t CurTime1Left;
extern int32_t CurTime1Top;
extern int32_t TotalTime1Left;
extern int32_t TotalTime1Top;
extern int32_t CurTime2Left;
extern int32_t CurTime2Top;
extern int32_t TotalTime2Left;
extern int32_t TotalTime2Top;
// Besides placing the track, these entries drive the start position of Slider1, which is centred
// on the track's height.
extern int32_t Track1Left;
extern int32_t Track1Top;
extern int32_t Track1Width;
extern int32_t Track1Height;
// Both knobs of the second track are placed from these: the left one at Track2Left, the right one
// at Track2Left + Track2Width minus its own width.
extern int32_t Track2Left;
extern int32_t Track2Top;
extern int32_t Track2Width;
extern int32_t Track2Height;
// Knobs have no Left or Top because their place is computed from the track. These sizes enter that
// sum, so a new size also shifts the knob.
extern int32_t Slider1Width;
extern int32_t Slider1Height;
extern int32_t LeftSlider2Width;
extern int32_t LeftSlider2Height;
extern int32_t RightSlider2Width;
extern int32_t RightSlider2Height;
extern int32_t RecordBtn1Left;
extern int32_t RecordBtn1Top;
extern int32_t RecordBtn1Width;
extern int32_t RecordBtn1Height;
extern int32_t PlayBtn1Left;
extern int32_t PlayBtn1Top;
extern int32_t PlayBtn1Width;
extern int32_t PlayBtn1Height;
extern int32_t PauseBtn1Left;
extern int32_t PauseBtn1Top;
extern int32_t PauseBtn1Width;
extern int32_t PauseBtn1Height;
extern int32_t StopBtn1Left;
extern int32_t StopBtn1Top;
extern int32_t StopBtn1Width;
extern int32_t StopBtn1Height;
extern int32_t VolumeBtn1Left;
extern int32_t VolumeBtn1Top;
extern int32_t VolumeBtn1Width;
extern int32_t VolumeBtn1Height;
// Also the base for the volume knob, whose centre starts at Left + Width, here 440 + 60 = 500.
extern int32_t VolumeTrack1Left;
extern int32_t VolumeTrack1Top;
extern int32_t VolumeTrack1Width;
extern int32_t VolumeTrack1Height;
// Half of this width lies beyond the track's right end at the start, and the height sets how far
// up the knob reaches.
extern int32_t VolumeSlider1Width;
extern int32_t VolumeSlider1Height;
extern int32_t OpenBtn2Left;
extern int32_t OpenBtn2Top;
extern int32_t OpenBtn2Width;
extern int32_t OpenBtn2Height;
extern int32_t PlayBtn2Left;
extern int32_t PlayBtn2Top;
extern int32_t PlayBtn2Width;
extern int32_t PlayBtn2Height;
extern int32_t PauseBtn2Left;
extern int32_t PauseBtn2Top;
extern int32_t PauseBtn2Width;
extern int32_t PauseBtn2Height;
extern int32_t StopBtn2Left;
extern int32_t StopBtn2Top;
extern int32_t StopBtn2Width;
extern int32_t StopBtn2Height;
extern int32_t VolumeBtn2Left;
extern int32_t VolumeBtn2Top;
extern int32_t VolumeBtn2Width;
extern int32_t VolumeBtn2Height;
extern int32_t VolumeTrack2Left;
extern int32_t VolumeTrack2Top;
extern int32_t VolumeTrack2Width;
extern int32_t VolumeTrack2Height;
// Used for the second volume knob in the same way as the first pair.
extern int32_t VolumeSlider2Width;
extern int32_t VolumeSlider2Height;
extern int32_t PlayBtn3Left;
extern int32_t PlayBtn3Top;
extern int32_t PlayBtn3Width;
extern int32_t PlayBtn3Height;
extern int32_t PauseBtn3Left;
extern int32_t PauseBtn3Top;
extern int32_t PauseBtn3Width;
extern int32_t PauseBtn3Height;
extern int32_t StopBtn3Left;
extern int32_t StopBtn3Top;
extern int32_t StopBtn3Width;
extern int32_t StopBtn3Height;
extern int32_t OKBtn3Left;
extern int32_t OKBtn3Top;
extern int32_t OKBtn3Width;
extern int32_t OKBtn3Height;

// Number of layout entries.
inline constexpr int kSkinLayoutEntries = 110;

// Skin bitmaps, relative to the current directory.
inline constexpr const char* BmpHeader = "img/MHeader.bmp";
// These are paths, not loaded images, and ApplySkin passes them on unchanged. Being inline
// constexpr, they can be defined in a header that several sources include.
inline constexpr const char* BmpClient = "img/MClient.bmp";
inline constexpr const char* BmpMinimize = "img/MMinimize.bmp";
// ApplySkin does not load the D variants; it starts each button with its plain picture.
inline constexpr const char* BmpMinimizeD = "img/MMinimizeD.bmp";
inline constexpr const char* BmpClose = "img/MClose.bmp";
inline constexpr const char* BmpCloseD = "img/MCloseD.bmp";
inline constexpr const char* BmpHelp = "img/MHelp.bmp";
inline constexpr const char* BmpHelpD = "img/MHelpD.bmp";
inline constexpr const char* BmpNews = "img/MNews.bmp";
inline constexpr const char* BmpTrack1 = "img/MTrack1.bmp";
inline constexpr const char* BmpTrack2 = "img/MTrack2.bmp";
inline constexpr const char* BmpSlider1 = "img/MSlider1.bmp";
inline constexpr const char* BmpLeftSlider2 = "img/MLeftSlider2.bmp";
inline constexpr const char* BmpRightSlider2 = "img/MRightSlider2.bmp";
// The volume buttons have an Open and a Close picture instead of a D variant, and ApplySkin starts
// them with Open.
inline constexpr const char* BmpVolumeOpen1 = "img/MVolumeOpen1.bmp";
inline constexpr const char* BmpVolumeClose1 = "img/MVolumeClose1.bmp";
inline constexpr const char* BmpVolumeTrack1 = "img/MVolumeTrack1.bmp";
inline constexpr const char* BmpVolumeSlider1 = "img/MVolumeSlider1.bmp";
inline constexpr const char* BmpVolumeOpen2 = "img/MVolumeOpen2.bmp";
inline constexpr const char* BmpVolumeClose2 = "img/MVolumeClose2.bmp";
inline constexpr const char* BmpVolumeTrack2 = "img/MVolumeTrack2.bmp";
inline constexpr const char* BmpVolumeSlider2 = "img/MVolumeSlider2.bmp";
inline constexpr const char* BmpRecord1 = "img/MRecord1.bmp";
// For numbered buttons the D stands before the digit, as in RecordD1, in the constant and in the
// file name alike.
inline constexpr const char* BmpRecordD1 = "img/MRecordD1.bmp";
inline constexpr const char* BmpPlay1 = "img/MPlay1.bmp";
inline constexpr const char* BmpPlayD1 = "img/MPlayD1.bmp";
inline constexpr const char* BmpPause1 = "img/MPause1.bmp";
inline constexpr const char* BmpPauseD1 = "img/MPauseD1.bmp";
inline constexpr const char* BmpStop1 = "img/MStop1.bmp";
inline constexpr const char* BmpStopD1 = "img/MStopD1.bmp";
inline constexpr const char* BmpOpen2 = "img/MOpen2.bmp";
inline constexpr const char* BmpOpenD2 = "img/MOpenD2.bmp";
inline constexpr const char* BmpPlay2 = "img/MPlay2.bmp";
inline constexpr const char* BmpPlayD2 = "img/MPlayD2.bmp";
inline constexpr const char* BmpPause2 = "img/MPause2.bmp";
inline constexpr const char* BmpPauseD2 = "img/MPauseD2.bmp";
inline constexpr const char* BmpStop2 = "img/MStop2.bmp";
inline constexpr const char* BmpStopD2 = "img/MStopD2.bmp";
inline constexpr const char* BmpPlay3 = "img/MPlay3.bmp";
inline constexpr const char* BmpPlayD3 = "img/MPlayD3.bmp";
inline constexpr const char* BmpPause3 = "img/MPause3.bmp";
inline constexpr const char* BmpPauseD3 = "img/MPauseD3.bmp";
inline constexpr const char* BmpStop3 = "img/MStop3.bmp";
inline constexpr const char* BmpStopD3 = "img/MStopD3.bmp";
inline constexpr const char* BmpOK3 = "img/MOK3.bmp";
// A path added here must also be added to the list below by hand. That array takes its length from
// its rows, so a forgotten path causes no compile error. The 46 paths are 29 start pictures, 15 D
// variants and 2 Close pictures.
inline constexpr const char* BmpOKD3 = "img/MOKD3.bmp";

// Every bitmap path, in the order of the skin's bitmap table (start, pressed and muted images).
inline constexpr const char* kSkinBitmaps[] = {
    BmpHeader,      BmpClient,       BmpMinimize,     BmpMinimizeD,     BmpClose,        BmpCloseD,
    BmpHelp,        BmpHelpD,        BmpNews,         BmpTrack1,        BmpTrack2,       BmpSlider1,
    BmpLeftSlider2, BmpRightSlider2, BmpVolumeOpen1,  BmpVolumeClose1,  BmpVolumeTrack1, BmpVolumeSlider1,
    BmpVolumeOpen2, BmpVolumeClose2, BmpVolumeTrack2, BmpVolumeSlider2, BmpRecord1,      BmpRecordD1,
    BmpPlay1,       BmpPlayD1,       BmpPause1,       BmpPauseD1,       BmpStop1,        BmpStopD1,
    BmpOpen2,       BmpOpenD2,       BmpPlay2,        BmpPlayD2,        BmpPause2,       BmpPauseD2,
    BmpStop2,       BmpStopD2,       BmpPlay3,        BmpPlayD3,        BmpPause3,       BmpPauseD3,
    BmpStop3,       BmpStopD3,       BmpOK3,          BmpOKD3,
};

// Assigns the layout entries their values.
void InitSkinLayout();

// Every entry with its name, for tools and tests.
struct SkinLayoutEntry {
    // Points to a string literal in the table, so it lives as long as the program and must not be
    // freed.
    const char* name;
    // Address of the live global, not a copy. For FormClientWidth it reads 0 before InitSkinLayout
    // and 540 after it. Writing through it is possible although the table is const; that changes
    // the layout for later readers but moves no widget by itself.
    int32_t* value;
};
// The bound is part of the declaration, so other sources can use a range-based for loop or sizeof
// on the table. Its order is that of the declarations above.
extern const SkinLayoutEntry kSkinLayout[kSkinLayoutEntries];

}  // namespace sonavel
