// Placeholder bodies until this row is built.
#include "app/MainForm.h"

namespace sonavel {

void TMainForm::RecordBtn1Click(TImage* /*sender*/) {}
void TMainForm::PlayBtn1Click(TImage* /*sender*/) {}
void TMainForm::PauseBtn1Click(TImage* /*sender*/) {}
void TMainForm::StopBtn1Click(TImage* /*sender*/) {}
void TMainForm::AudioRecorderChangePlayPosition(TAudioEditor2* /*sender*/) {}
void TMainForm::AudioRecorderEndPlay(TAudioEditor2* /*sender*/) {}
void TMainForm::Slider1MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::Slider1MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::Slider1MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::SeekRecorder(int32_t /*offset*/) {}

}  // namespace sonavel
