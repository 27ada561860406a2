// Placeholder bodies until this row is built.
#include "app/MainForm.h"

namespace sonavel {

void TMainForm::SetRecorderState(PanelState /*state*/) {}
void TMainForm::SetPlayerState(PanelState /*state*/) {}
void TMainForm::SetMixerState(PanelState /*state*/) {}
void TMainForm::SetMixUpToDate(bool /*value*/) {}
void TMainForm::ResetPanels() {}
void TMainForm::ShowTime(QLabel* /*target*/, int32_t /*ms*/) {}
void TMainForm::PlaceSlider1(int32_t /*position*/) {}

}  // namespace sonavel
