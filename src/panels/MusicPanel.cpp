// Placeholder bodies until this row is built.
#include "app/MainForm.h"

namespace sonavel {

void TMainForm::OpenBtn2Click(TImage* /*sender*/) {}
void TMainForm::PlayBtn2Click(TImage* /*sender*/) {}
void TMainForm::PauseBtn2Click(TImage* /*sender*/) {}
void TMainForm::StopBtn2Click(TImage* /*sender*/) {}
void TMainForm::AudioPlayerChangePlayPosition(TAudioEditor2* /*sender*/) {}
void TMainForm::AudioPlayerEndPlay(TAudioEditor2* /*sender*/) {}
void TMainForm::PlaceClipKnobs(int32_t /*start*/, int32_t /*end*/) {}
void TMainForm::SelectClip(int32_t /*startOffset*/, int32_t /*endOffset*/) {}
void TMainForm::LeftSlider2MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::LeftSlider2MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::LeftSlider2MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::RightSlider2MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::RightSlider2MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::RightSlider2MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}

}  // namespace sonavel
