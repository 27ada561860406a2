// Placeholder bodies until this row is built.
#include "app/MainForm.h"

namespace sonavel {

void TMainForm::BuildMix() {}
void TMainForm::PlayBtn3Click(TImage* /*sender*/) {}
void TMainForm::PauseBtn3Click(TImage* /*sender*/) {}
void TMainForm::StopBtn3Click(TImage* /*sender*/) {}
void TMainForm::OKBtn3Click(TImage* /*sender*/) {}
void TMainForm::AudioMixerEndPlay(TAudioEditor2* /*sender*/) {}
void TMainForm::CreateFormParts() {}
void TMainForm::BindEvents() {}

}  // namespace sonavel
