// ApplySkin: fills the layout table, places every element and loads the start images.
#include "app/MainForm.h"
#include "skin/MainData.h"

namespace sonavel {

namespace {

// One field at a time, as the layout is applied.
void SetTop(QWidget* w, int v) { w->move(w->x(), v); }
// Each setter reads the other coordinate back from the widget, so SetTop and SetLeft give the same
// result in either order.
void SetLeft(QWidget* w, int v) { w->move(v, w->y()); }
void SetWidth(QWidget* w, int v) { w->resize(v, w->height()); }
// QWidget::resize keeps the size within the widget's minimum and maximum, so a widget with such
// limits can end up with a size other than v.
void SetHeight(QWidget* w, int v) { w->resize(w->width(), v); }

// The order is top, left, width, height, unlike Qt's x before y. All four are plain ints, so a
// swapped pair still compiles.
void Place(QWidget* w, int top, int left, int width, int height) {
    SetTop(w, top);
    SetLeft(w, left);
    SetWidth(w, width);
    SetHeight(w, height);
}

}  // namespace

// Works in three steps: fill the table, set all geometry, then load the pictures. Positions are
// absolute, so another run puts the knobs back at their start places.
void TMainForm::ApplySkin() {
    // Has to come first, because the entries are zero until it has run and the sizes below would
    // be too.
    InitSkinLayout();

    // The size goes through the MainForm pointer rather than this, so that pointer must be set
    // before the call.
    MainForm->SetClientWidth(FormClientWidth);
    MainForm->SetClientHeight(FormClientHeight);

    // Only the size is set; the panel keeps the position it already has.
    SetWidth(HeaderPanel, HeaderPanelWidth);
    SetHeight(HeaderPanel, HeaderPanelHeight);

    Place(MinimizeBtn, MinimizeBtnTop, MinimizeBtnLeft, MinimizeBtnWidth, MinimizeBtnHeight);
    Place(CloseBtn, CloseBtnTop, CloseBtnLeft, CloseBtnWidth, CloseBtnHeight);
    Place(HelpBtn, HelpBtnTop, HelpBtnLeft, HelpBtnWidth, HelpBtnHeight);

    Place(NewsPanel, NewsPanelTop, NewsPanelLeft, NewsPanelWidth, NewsPanelHeight);
    // This label has no table entries, so its position changes only here.
    SetLeft(NewsLabel, 80);
    SetTop(NewsLabel, 10);

    // The four time labels are moved but not resized, as the table holds no size for them.
    SetTop(CurTime1, CurTime1Top);
    SetLeft(CurTime1, CurTime1Left);
    SetTop(TotalTime1, TotalTime1Top);
    SetLeft(TotalTime1, TotalTime1Left);
    SetTop(CurTime2, CurTime2Top);
    SetLeft(CurTime2, CurTime2Left);
    SetTop(TotalTime2, TotalTime2Top);
    SetLeft(TotalTime2, TotalTime2Left);

    Place(Track1, Track1Top, Track1Left, Track1Width, Track1Height);
    Place(Track2, Track2Top, Track2Left, Track2Width, Track2Height);

    // Knobs: centred vertically on their track, at its left end.
    Slider1->SetWidth(Slider1Width);
    Slider1->SetHeight(Slider1Height);
    // Integer division drops the half pixel: 123 + 2 / 2 - 35 / 2 = 123 + 1 - 17 = 107.
    Slider1->SetTop(Track1Top + Track1Height / 2 - Slider1Height / 2);
    // The knob's left edge, not its centre, sits on the track's start, so at x = 55 its centre is
    // near 72.
    Slider1->SetLeft(Track1Left);

    // Uses the table's height instead of the widget's current one, so it is correct although the
    // size is set afterwards. Here 247 + 1 - 17 = 231.
    LeftSlider2->SetTop(Track2Top + Track2Height / 2 - LeftSlider2Height / 2);
    LeftSlider2->SetLeft(Track2Left);
    LeftSlider2->SetWidth(LeftSlider2Width);
    LeftSlider2->SetHeight(LeftSlider2Height);

    // The right knob's right edge on the track's right end.
    RightSlider2->SetTop(Track2Top + Track2Height / 2 - RightSlider2Height / 2);
    // 55 + 430 - 35 = 450, so the knob covers 450 to 485 and the two knobs start at opposite ends
    // of the track.
    RightSlider2->SetLeft(Track2Left + Track2Width - RightSlider2Width);
    RightSlider2->SetWidth(RightSlider2Width);
    RightSlider2->SetHeight(RightSlider2Height);

    Place(RecordBtn1, RecordBtn1Top, RecordBtn1Left, RecordBtn1Width, RecordBtn1Height);
    Place(PlayBtn1, PlayBtn1Top, PlayBtn1Left, PlayBtn1Width, PlayBtn1Height);
    Place(PauseBtn1, PauseBtn1Top, PauseBtn1Left, PauseBtn1Width, PauseBtn1Height);
    Place(StopBtn1, StopBtn1Top, StopBtn1Left, StopBtn1Width, StopBtn1Height);
    Place(VolumeBtn1, VolumeBtn1Top, VolumeBtn1Left, VolumeBtn1Width, VolumeBtn1Height);
    Place(VolumeTrack1, VolumeTrack1Top, VolumeTrack1Left, VolumeTrack1Width, VolumeTrack1Height);

    // Volume knobs: bottom edge 5 px below the track, centre on the track's right end (full volume).
    VolumeSlider1->SetTop(VolumeTrack1Top + VolumeTrack1Height - VolumeSlider1Height + 5);
    // 440 + 60 - 10 = 490, so half of the knob reaches past the track's end at 500.
    VolumeSlider1->SetLeft(VolumeTrack1Left + VolumeTrack1Width - VolumeSlider1Width / 2);
    VolumeSlider1->SetWidth(VolumeSlider1Width);
    VolumeSlider1->SetHeight(VolumeSlider1Height);

    Place(OpenBtn2, OpenBtn2Top, OpenBtn2Left, OpenBtn2Width, OpenBtn2Height);
    Place(PlayBtn2, PlayBtn2Top, PlayBtn2Left, PlayBtn2Width, PlayBtn2Height);
    Place(PauseBtn2, PauseBtn2Top, PauseBtn2Left, PauseBtn2Width, PauseBtn2Height);
    Place(StopBtn2, StopBtn2Top, StopBtn2Left, StopBtn2Width, StopBtn2Height);
    Place(VolumeBtn2, VolumeBtn2Top, VolumeBtn2Left, VolumeBtn2Width, VolumeBtn2Height);
    Place(VolumeTrack2, VolumeTrack2Top, VolumeTrack2Left, VolumeTrack2Width, VolumeTrack2Height);

    // Same rule as for the first volume knob: 188 + 25 - 20 + 5 = 198.
    VolumeSlider2->SetTop(VolumeTrack2Top + VolumeTrack2Height - VolumeSlider2Height + 5);
    VolumeSlider2->SetLeft(VolumeTrack2Left + VolumeTrack2Width - VolumeSlider2Width / 2);
    VolumeSlider2->SetWidth(VolumeSlider2Width);
    VolumeSlider2->SetHeight(VolumeSlider2Height);

    Place(PlayBtn3, PlayBtn3Top, PlayBtn3Left, PlayBtn3Width, PlayBtn3Height);
    Place(PauseBtn3, PauseBtn3Top, PauseBtn3Left, PauseBtn3Width, PauseBtn3Height);
    Place(StopBtn3, StopBtn3Top, StopBtn3Left, StopBtn3Width, StopBtn3Height);
    Place(OKBtn3, OKBtn3Top, OKBtn3Left, OKBtn3Width, OKBtn3Height);

    // Start images; a bitmap that cannot be read ends the skin here.
    ImgHeader->LoadFromFile(BmpHeader);
    // All geometry is already set by now, so a load that fails does not leave elements unplaced.
    ImgClient->LoadFromFile(BmpClient);
    MinimizeBtn->LoadFromFile(BmpMinimize);
    CloseBtn->LoadFromFile(BmpClose);
    HelpBtn->LoadFromFile(BmpHelp);
    ImgNews->LoadFromFile(BmpNews);
    Track1->LoadFromFile(BmpTrack1);
    Track2->LoadFromFile(BmpTrack2);
    Slider1->LoadFromFile(BmpSlider1);
    LeftSlider2->LoadFromFile(BmpLeftSlider2);
    RightSlider2->LoadFromFile(BmpRightSlider2);
    // Both volume buttons start with their Open picture; the Close pictures are not loaded in this
    // method.
    VolumeBtn1->LoadFromFile(BmpVolumeOpen1);
    VolumeTrack1->LoadFromFile(BmpVolumeTrack1);
    VolumeSlider1->LoadFromFile(BmpVolumeSlider1);
    VolumeBtn2->LoadFromFile(BmpVolumeOpen2);
    VolumeTrack2->LoadFromFile(BmpVolumeTrack2);
    VolumeSlider2->LoadFromFile(BmpVolumeSlider2);
    // Buttons get their plain pictures here, not the D variants.
    RecordBtn1->LoadFromFile(BmpRecord1);
    PlayBtn1->LoadFromFile(BmpPlay1);
    PauseBtn1->LoadFromFile(BmpPause1);
    StopBtn1->LoadFromFile(BmpStop1);
    OpenBtn2->LoadFromFile(BmpOpen2);
    PlayBtn2->LoadFromFile(BmpPlay2);
    PauseBtn2->LoadFromFile(BmpPause2);
    StopBtn2->LoadFromFile(BmpStop2);
    PlayBtn3->LoadFromFile(BmpPlay3);
    PauseBtn3->LoadFromFile(BmpPause3);
    StopBtn3->LoadFromFile(BmpStop3);
    OKBtn3->LoadFromFile(BmpOK3);
}

}  // namespace sonavel
