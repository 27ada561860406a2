// Row 1: recording the voice (with the music playing along), playing it back, and seeking with its knob.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/MainForm.h"
#include "panels/KnobMath.h"

namespace sonavel {
namespace {

// Shows the recording held by AudioRecorder: its length, the position at the start, and Track1 standing
// for the whole recording.
void ShowRecording(TMainForm& f) {
    MainVars& v = f.V;
    v.VoiceLength = f.AudioRecorder->Position.SamplesToMs(f.AudioRecorder->Position.Length());
    v.VoicePosition = 0;
    f.ShowTime(f.TotalTime1, v.VoiceLength);
    f.ShowTime(f.CurTime1, v.VoicePosition);
    v.Slider1Offset = 0;
    v.SamplesPerPixel1 = PixelScale(f.AudioRecorder->Position.Length(), v.Slider1Travel);
    f.PlaceSlider1(v.Slider1Offset);
}

// Run by a second click on RecordBtn1 and by the first position report at or after RecordLimit.
void EndRecording(TMainForm& f) {
    f.AudioRecorder->Stop();
    f.SetRecorderState(psReady);
    f.SetPlayerState(psRestore);
    f.SetMixerState(psReady);
    f.SetMixUpToDate(false);
    ShowRecording(f);
    if (f.V.PlayerState == psReady) f.AudioPlayer->Stop();
}

void StartRecording(TMainForm& f) {
    MainVars& v = f.V;
    const PanelState before = v.RecorderState;
    f.SetRecorderState(psRecording);
    f.SetPlayerState(psLock);
    f.SetMixerState(psLock);

    v.VoiceLength = 0;
    v.VoicePosition = 0;
    f.ShowTime(f.TotalTime1, v.VoiceLength);
    f.ShowTime(f.CurTime1, v.VoicePosition);
    v.Slider1Offset = 0;

    bool discarded = false;
    try {
        v.SamplesPerPixel1 = PixelScale(f.AudioRecorder->Position.MsToSamples(v.RecordLimit), v.Slider1Travel);
        f.PlaceSlider1(v.Slider1Offset);
        f.AudioRecorder->RecordDevice.SetVolume(v.MaxVolume1);
        // Without a microphone the new take cannot start: find out before the old one is dropped.
        f.AudioRecorder->RecordDevice.CheckPresent();
        discarded = true;
        f.AudioRecorder->CloseFile();
        f.AudioRecorder->NewFile(44100, 2);
        f.AudioRecorder->Record(1);
        if (v.PlayerState == psReady) f.AudioPlayer->Play(1);
    } catch (const AudioError&) {
        // A take that cannot start (no input device, no sound card, the music cannot play) would
        // otherwise leave row 1 recording nothing and rows 2 and 3 locked with no event ever to
        // free them. Undo the start and let the error box report the failure.
        try {
            if (f.AudioRecorder->IsRecording()) f.AudioRecorder->Stop();
        } catch (const AudioError&) {
            // The start's own error is the one to show.
        }
        f.SetRecorderState(before);
        f.SetPlayerState(psRestore);
        f.SetMixerState(psRestore);
        if (discarded) f.SetMixUpToDate(false);
        if (before == psReady) ShowRecording(f);
        throw;
    }
}

}  // namespace

void TMainForm::RecordBtn1Click(TImage* /*sender*/) {
    if (V.RecorderState == psEmpty || V.RecorderState == psReady)
        StartRecording(*this);
    else if (V.RecorderState == psRecording)
        EndRecording(*this);
}

void TMainForm::PlayBtn1Click(TImage* /*sender*/) {
    if (V.RecorderState == psReady) {
        SetRecorderState(psPlaying);
        SetPlayerState(psLock);
        SetMixerState(psLock);
        try {
            AudioRecorder->PlayDevice.SetVolume(V.SoundOn1 ? V.Volume1 : 0);
            AudioRecorder->Play(1);
        } catch (const AudioError&) {
            // No playback started, so no end event will come to unlock the rows: give them back here.
            SetRecorderState(psReady);
            SetPlayerState(psRestore);
            SetMixerState(psRestore);
            throw;
        }
    } else if (V.RecorderState == psPaused) {
        SetRecorderState(psPlaying);
        try {
            AudioRecorder->Resume();
        } catch (const AudioError&) {
            // Still paused: keep the buttons that can resume or stop it.
            SetRecorderState(psPaused);
            throw;
        }
    }
}

void TMainForm::PauseBtn1Click(TImage* /*sender*/) {
    if (V.RecorderState != psPlaying) return;
    SetRecorderState(psPaused);
    try {
        AudioRecorder->Pause();
    } catch (const AudioError&) {
        // Still playing: keep the buttons of a running playback.
        SetRecorderState(psPlaying);
        throw;
    }
}

void TMainForm::StopBtn1Click(TImage* /*sender*/) {
    if (V.RecorderState != psPlaying && V.RecorderState != psPaused) return;
    if (V.RecorderState == psPaused) AudioRecorder->Resume();
    AudioRecorder->Stop();
    SetRecorderState(psReady);
    V.VoicePosition = 0;
    ShowTime(CurTime1, V.VoicePosition);
    AudioRecorder->Position.SetPlayPosition(0);
    V.Slider1Offset = 0;
    PlaceSlider1(V.Slider1Offset);
}

void TMainForm::AudioRecorderChangePlayPosition(TAudioEditor2* /*sender*/) {
    V.VoicePosition = AudioRecorder->Position.SamplesToMs(AudioRecorder->Position.PlayPosition());
    PlaceSlider1(AudioRecorder->Position.PlayPosition());
    ShowTime(CurTime1, V.VoicePosition);
    if (V.RecorderState == psRecording && V.VoicePosition >= V.RecordLimit) EndRecording(*this);
}

void TMainForm::AudioRecorderEndPlay(TAudioEditor2* /*sender*/) {
    SetRecorderState(psReady);
    SetPlayerState(psRestore);
    SetMixerState(psRestore);
    AudioRecorder->Position.SetPlayPosition(0);
    V.VoicePosition = 0;
    ShowTime(CurTime1, V.VoicePosition);
    V.Slider1Offset = 0;
    PlaceSlider1(V.Slider1Offset);
}

void TMainForm::Slider1MouseDown(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/, int x,
                                 int /*y*/) {
    V.Slider1DownX = x;
    V.Slider1Dragging = true;
}

void TMainForm::Slider1MouseMove(TImage* /*sender*/, Qt::KeyboardModifiers /*shift*/, int x, int /*y*/) {
    if (!V.Slider1Dragging) return;
    Slider1->SetLeft(DraggedLeft(Slider1->Left(), x, V.Slider1DownX, V.Slider1MinLeft, V.Slider1MaxLeft));
}

void TMainForm::Slider1MouseUp(TImage* /*sender*/, Qt::MouseButton /*button*/, Qt::KeyboardModifiers /*shift*/,
                               int /*x*/, int /*y*/) {
    V.Slider1DownX = 0;
    V.Slider1Dragging = false;
    SeekRecorder(Slider1->Left() - V.Slider1MinLeft);
    V.VoicePosition = AudioRecorder->Position.SamplesToMs(AudioRecorder->Position.PlayPosition());
    ShowTime(CurTime1, V.VoicePosition);
}

void TMainForm::SeekRecorder(int32_t offset) {
    V.Slider1Offset = offset;
    // With a zero scale every offset seeks to the start. The product is kept in range so that a knob
    // standing past the end of its track cannot overflow it.
    const int64_t position = int64_t{V.Slider1Offset} * V.SamplesPerPixel1;
    AudioRecorder->Position.SetPlayPosition(static_cast<int32_t>(
        std::clamp<int64_t>(position, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

}  // namespace sonavel
