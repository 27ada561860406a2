// Row 2 transport: opening the background music, playing, pausing and stopping its clip.
#include <algorithm>
#include <string>

#include "app/Busy.h"
#include "app/MainForm.h"
#include "panels/KnobMath.h"

namespace sonavel {

namespace {

// Puts row 2 back to "no music": what a failed open leaves behind, since the old song is
// already closed by then. Rows 1 and 3 get their stored states back.
void ForgetMusic(TMainForm& form) {
    MainVars& v = form.V;
    try {
        form.AudioPlayer->CloseFile();
    } catch (...) {
        // The player is being emptied after an error; the first error is the one to report.
    }
    v.ClipLength = 0;
    v.ClipPosition = 0;
    form.ShowTime(form.TotalTime2, v.ClipLength);
    form.ShowTime(form.CurTime2, v.ClipPosition);
    v.ClipStart = 0;
    v.ClipEnd = 0;
    v.SamplesPerPixel2 = 0;
    v.LeftSlider2Offset = 0;
    v.RightSlider2Offset = v.Slider2Travel;
    form.LeftSlider2->SetLeft(v.Slider2MinLeft + v.LeftSlider2Offset);
    form.RightSlider2->SetLeft(v.Slider2MinLeft + v.RightSlider2Offset);
    v.RecordLimit = 30000;
    form.SetRecorderState(psRestore);
    form.SetPlayerState(psEmpty);
    form.SetMixerState(psRestore);
    // A mix built with the closed song no longer matches the inputs.
    form.SetMixUpToDate(false);
}

}  // namespace

void TMainForm::OpenBtn2Click(TImage* /*sender*/) {
    OpenDlg.Filter = QStringLiteral("MP3 WMA WAV|*.mp3;*wma;*.wav");
    OpenDlg.HideReadOnly = true;
    OpenDlg.NoChangeDir = true;
    OpenDlg.EnableSizing = true;
    if (!OpenDlg.Execute(this, Dialogs())) return;

    SetRecorderState(psLock);
    SetPlayerState(psLoading);
    SetMixerState(psLock);

    // A failed load would otherwise leave every row locked and row 2 loading for good:
    // put the rows back into a usable "no music" state, then let the error box report it.
    try {
        const std::string path = OpenDlg.FileName.toStdString();
        AudioPlayer->CloseFile();
        // Decoding a long song takes seconds: keep the window painting meanwhile.
        RunBusy([this, &path] { AudioPlayer->LoadFromFile(path, 0); });

        const int32_t length = AudioPlayer->Position.Length();
        V.ClipLength = AudioPlayer->Position.SamplesToMs(length);
        V.ClipPosition = 0;
        ShowTime(TotalTime2, V.ClipLength);
        ShowTime(CurTime2, V.ClipPosition);

        V.LeftSlider2Offset = 0;
        V.RightSlider2Offset = V.Slider2Travel;
        V.ClipStart = 0;
        V.ClipEnd = length;
        V.SamplesPerPixel2 = PixelScale(length, V.Slider2Travel);
        PlaceClipKnobs(0, length);

        V.RecordLimit = V.ClipLength;
    } catch (...) {
        ForgetMusic(*this);
        throw;
    }

    SetRecorderState(psRestore);
    SetPlayerState(psReady);
    SetMixerState(psRestore);
    SetMixerState(psReady);
    SetMixUpToDate(false);
}

void TMainForm::PlayBtn2Click(TImage* /*sender*/) {
    if (V.PlayerState == psReady) {
        SetRecorderState(psLock);
        SetPlayerState(psPlaying);
        SetMixerState(psLock);
        // No OnEndPlay follows a playback that never started, so nothing else would unlock.
        try {
            AudioPlayer->PlayDevice.SetVolume(V.SoundOn2 ? V.Volume2 : 0);
            AudioPlayer->Play(1);
        } catch (...) {
            SetRecorderState(psRestore);
            SetPlayerState(psReady);
            SetMixerState(psRestore);
            throw;
        }
    } else if (V.PlayerState == psPaused) {
        SetPlayerState(psPlaying);
        AudioPlayer->Resume();
    }
}

void TMainForm::PauseBtn2Click(TImage* /*sender*/) {
    if (V.PlayerState != psPlaying) return;
    SetPlayerState(psPaused);
    AudioPlayer->Pause();
}

void TMainForm::StopBtn2Click(TImage* /*sender*/) {
    if (V.PlayerState != psPlaying && V.PlayerState != psPaused) return;
    if (V.PlayerState == psPaused) AudioPlayer->Resume();
    AudioPlayer->Stop();
    SetPlayerState(psReady);
    V.ClipPosition = 0;
    ShowTime(CurTime2, V.ClipPosition);
    // Rows 1 and 3 stay locked until the OnEndPlay that this Stop raises.
    AudioPlayer->Position.SetPlayPosition(V.ClipStart);
}

void TMainForm::AudioPlayerChangePlayPosition(TAudioEditor2* /*sender*/) {
    const int32_t position = AudioPlayer->Position.PlayPosition();
    // The player may report a position before the clip (e.g. before the first play of a
    // new selection): count that as the clip's start rather than a negative time.
    V.ClipPosition = AudioPlayer->Position.SamplesToMs(std::max(position - V.ClipStart, 0));
    ShowTime(CurTime2, V.ClipPosition);
}

void TMainForm::AudioPlayerEndPlay(TAudioEditor2* /*sender*/) {
    SetRecorderState(psRestore);
    SetPlayerState(psReady);
    SetMixerState(psRestore);
    AudioPlayer->Position.SetPlayPosition(V.ClipStart);
    V.ClipPosition = 0;
    ShowTime(CurTime2, V.ClipPosition);
}

}  // namespace sonavel
