// Row 3 of the window: building the mix, playing it and saving it as MP3, WMA or VOX.
#include <array>

#include "app/Busy.h"
#include "app/MainForm.h"
#include "app/Workspace.h"
#include "mix/MixBuilder.h"

namespace sonavel {

namespace {

struct ExportFormat {
    const char* extension;
    FileFormat format;
};

// Entries of the save dialog's filter, in order (1-based in the dialog).
constexpr std::array<ExportFormat, 3> kExportFormats{{
    {".mp3", FileFormat::Mp3},
    {".wma", FileFormat::Wma},
    {".vox", FileFormat::Vox},
}};

const char* const kSaveFilter = "MP3|*.mp3|WMA|*.wma|VOX|*.vox";

}  // namespace

void TMainForm::BuildMix() {
    SetRecorderState(psLock);
    SetPlayerState(psLock);
    SetMixerState(psLock);

    const MixInputs inputs{
        *AudioRecorder,
        *AudioPlayer,
        *AudioMixer,
        MixSource{V.RecorderState == psReady, V.SoundOn1, V.Volume1, V.MaxVolume1},
        MixSource{V.PlayerState == psReady, V.SoundOn2, V.Volume2, V.MaxVolume2},
        V.ClipStart,
        V.ClipEnd,
        V.RecordLimit,
        TempPath("Temp1.wav").toStdString(),
        TempPath("Temp2.wav").toStdString(),
    };
    try {
        // Only the editors' work leaves the GUI thread; row states change here.
        RunBusy([&inputs] { BuildMixInto(inputs); });
    } catch (...) {
        // A build that fails (workspace not writable, disk full) would otherwise leave all
        // three rows disabled for good: give each its stored state back, leave the mix
        // marked stale so the next play or save tries again, and let the error box report it.
        SetRecorderState(psRestore);
        SetPlayerState(psRestore);
        SetMixerState(psRestore);
        throw;
    }

    SetRecorderState(psRestore);
    SetPlayerState(psRestore);
    SetMixerState(psRestore);
    SetMixUpToDate(true);
}

void TMainForm::PlayBtn3Click(TImage* /*sender*/) {
    if (V.MixerState == psReady) {
        if (!V.MixUpToDate) BuildMix();
        SetRecorderState(psLock);
        SetPlayerState(psLock);
        SetMixerState(psPlaying);
        try {
            AudioMixer->PlayDevice.SetVolume(TAudioEditor2Device::kMaxVolume);
            AudioMixer->Play(1);
        } catch (...) {
            // No end-of-playback event follows a playback that never started, so nothing
            // else would unlock rows 1 and 2 or take row 3 out of playing.
            SetRecorderState(psRestore);
            SetPlayerState(psRestore);
            SetMixerState(psReady);
            throw;
        }
    } else if (V.MixerState == psPaused) {
        AudioMixer->Resume();
        SetMixerState(psPlaying);
    }
}

void TMainForm::PauseBtn3Click(TImage* /*sender*/) {
    if (V.MixerState != psPlaying) return;
    AudioMixer->Pause();
    SetMixerState(psPaused);
}

void TMainForm::StopBtn3Click(TImage* /*sender*/) {
    if (V.MixerState != psPlaying && V.MixerState != psPaused) return;
    if (V.MixerState == psPaused) AudioMixer->Resume();
    AudioMixer->Stop();
    SetMixerState(psReady);
    AudioMixer->Position.SetPlayPosition(0);
}

void TMainForm::AudioMixerEndPlay(TAudioEditor2* /*sender*/) {
    SetRecorderState(psRestore);
    SetPlayerState(psRestore);
    SetMixerState(psReady);
    AudioMixer->Position.SetPlayPosition(0);
}

void TMainForm::OKBtn3Click(TImage* /*sender*/) {
    if (!V.MixUpToDate) BuildMix();

    AudioMixer->Position.SetSelectionMode(-1);
    AudioMixer->Position.SetSelectionStart(0);
    AudioMixer->Position.SetSelectionEnd(AudioMixer->Position.Length());

    SaveDlg.Filter = kSaveFilter;
    SaveDlg.HideReadOnly = true;
    SaveDlg.NoChangeDir = true;
    SaveDlg.EnableSizing = true;
    if (!SaveDlg.Execute(this, Dialogs())) return;

    const int entry = (SaveDlg.FilterIndex >= 1 && SaveDlg.FilterIndex <= static_cast<int>(kExportFormats.size()))
                          ? SaveDlg.FilterIndex
                          : 1;
    const ExportFormat& chosen = kExportFormats[entry - 1];
    // The entry's extension goes on whatever the name ends with; the dialog keeps the name
    // as typed for its next use.
    const std::string fileName = (SaveDlg.FileName + QString::fromLatin1(chosen.extension)).toStdString();
    const int format = static_cast<int>(chosen.format);
    TAudioEditor2& mixer = *AudioMixer;
    RunBusy([&mixer, &fileName, format] { mixer.SaveToFile(fileName, true, format); });
}

}  // namespace sonavel
