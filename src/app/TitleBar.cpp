// The title strip (minimise, close, help, window drag) and the pressed images of the skinned buttons.
#include <QApplication>

#include "app/MainForm.h"
#include "app/Workspace.h"
#include "skin/MainData.h"

namespace sonavel {

// Each press and release reads its bitmap again; neither looks at the button or state.

void TMainForm::MinimizeBtnMouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    MinimizeBtn->LoadFromFile(BmpMinimizeD);
}
void TMainForm::MinimizeBtnMouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    MinimizeBtn->LoadFromFile(BmpMinimize);
}

void TMainForm::CloseBtnMouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    CloseBtn->LoadFromFile(BmpCloseD);
}
void TMainForm::CloseBtnMouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    CloseBtn->LoadFromFile(BmpClose);
}

void TMainForm::HelpBtnMouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    HelpBtn->LoadFromFile(BmpHelpD);
}
void TMainForm::HelpBtnMouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    HelpBtn->LoadFromFile(BmpHelp);
}

void TMainForm::RecordBtn1MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    RecordBtn1->LoadFromFile(BmpRecordD1);
}
void TMainForm::RecordBtn1MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    RecordBtn1->LoadFromFile(BmpRecord1);
}

void TMainForm::PlayBtn1MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PlayBtn1->LoadFromFile(BmpPlayD1);
}
void TMainForm::PlayBtn1MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PlayBtn1->LoadFromFile(BmpPlay1);
}

void TMainForm::PauseBtn1MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PauseBtn1->LoadFromFile(BmpPauseD1);
}
void TMainForm::PauseBtn1MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PauseBtn1->LoadFromFile(BmpPause1);
}

void TMainForm::StopBtn1MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    StopBtn1->LoadFromFile(BmpStopD1);
}
void TMainForm::StopBtn1MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    StopBtn1->LoadFromFile(BmpStop1);
}

void TMainForm::OpenBtn2MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    OpenBtn2->LoadFromFile(BmpOpenD2);
}
void TMainForm::OpenBtn2MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    OpenBtn2->LoadFromFile(BmpOpen2);
}

void TMainForm::PlayBtn2MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PlayBtn2->LoadFromFile(BmpPlayD2);
}
void TMainForm::PlayBtn2MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PlayBtn2->LoadFromFile(BmpPlay2);
}

void TMainForm::PauseBtn2MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PauseBtn2->LoadFromFile(BmpPauseD2);
}
void TMainForm::PauseBtn2MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PauseBtn2->LoadFromFile(BmpPause2);
}

void TMainForm::StopBtn2MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    StopBtn2->LoadFromFile(BmpStopD2);
}
void TMainForm::StopBtn2MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    StopBtn2->LoadFromFile(BmpStop2);
}

void TMainForm::PlayBtn3MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PlayBtn3->LoadFromFile(BmpPlayD3);
}
void TMainForm::PlayBtn3MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PlayBtn3->LoadFromFile(BmpPlay3);
}

void TMainForm::PauseBtn3MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PauseBtn3->LoadFromFile(BmpPauseD3);
}
void TMainForm::PauseBtn3MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    PauseBtn3->LoadFromFile(BmpPause3);
}

void TMainForm::StopBtn3MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    StopBtn3->LoadFromFile(BmpStopD3);
}
void TMainForm::StopBtn3MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    StopBtn3->LoadFromFile(BmpStop3);
}

void TMainForm::OKBtn3MouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    OKBtn3->LoadFromFile(BmpOKD3);
}
void TMainForm::OKBtn3MouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    OKBtn3->LoadFromFile(BmpOK3);
}

void TMainForm::MinimizeBtnClick(TImage*) { MainForm->showMinimized(); }

void TMainForm::CloseBtnClick(TImage*) { MainForm->close(); }

void TMainForm::HelpBtnClick(TImage*) { WinExec(QStringLiteral("HH.exe Help.chm")); }

void TMainForm::ImgHeaderMouseDown(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
    V.TitleDragX = x;
    V.TitleDragY = y;
    V.TitleDragging = true;
}

// The pressed point of the strip stays under the pointer: the window moves by the
// pointer's offset from it, left edge first, then top edge.
void TMainForm::ImgHeaderMouseMove(TImage*, Qt::KeyboardModifiers, int x, int y) {
    if (!V.TitleDragging) return;
    MainForm->move(MainForm->x() + x - V.TitleDragX, MainForm->y());
    MainForm->move(MainForm->x(), MainForm->y() + y - V.TitleDragY);
}

void TMainForm::ImgHeaderMouseUp(TImage*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    V.TitleDragX = 0;
    V.TitleDragY = 0;
    V.TitleDragging = false;
}

}  // namespace sonavel
