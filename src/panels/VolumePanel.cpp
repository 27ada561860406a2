// Placeholder bodies until this row is built.
#include "app/MainForm.h"

namespace sonavel {

void TMainForm::VolumeBtn1Click(TImage* /*sender*/) {}
void TMainForm::VolumeBtn2Click(TImage* /*sender*/) {}
void TMainForm::VolumeSlider1MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::VolumeSlider1MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::VolumeSlider1MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::VolumeSlider2MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::VolumeSlider2MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}
void TMainForm::VolumeSlider2MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {}

}  // namespace sonavel
