// TMainForm: the studio's one frameless window, its form parts and its handlers.
// Handlers are implemented beside the part they belong to:
//   app/MainForm.cpp        creation, workspace, close
//   app/TitleBar.cpp        pressed images, minimise/close/help, title drag
//   skin/ApplySkin.cpp      ApplySkin
//   panels/PanelState.cpp   Set*State, ResetPanels, ShowTime, PlaceSlider1
//   panels/VolumePanel.cpp  mute buttons and volume knobs
//   panels/VoicePanel.cpp   row 1
//   panels/MusicPanel.cpp   row 2 transport and open
//   panels/ClipSelection.cpp  row 2 knobs
//   mix/MixRow.cpp          row 3 and BuildMix
#pragma once

#include <QLabel>
#include <QRegion>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/FileDialogs.h"
#include "app/ImageElement.h"
#include "app/MainVars.h"
#include "engine/AudioEditor.h"

namespace sonavel {

// Declares the one window class in which the whole studio meets: widgets, three audio editors,
// dialogs and shared state are its fields, and every user action is one of its methods. The
// widgets stay null until the constructor has run CreateFormParts, and BindEvents then ties them
// and the editors to the handlers. Handlers therefore get the part that fired as sender and reach
// the others as fields of the same object. The form belongs to the GUI thread, as any Qt widget
// does.
class AudioHub;
class TMainForm;

// The one main window of the process (set before FormCreate runs).
extern TMainForm* MainForm;

// The parts and handlers are public, so code outside the class can reach them through MainForm;
// only the building steps, the mask and the dialog seam are private. A new part needs a field
// here, a line in CreateFormParts, an entry in both name lists there and, if it reacts to the
// mouse, a row in BindEvents.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // hub: the device layer for the three editors (nullptr: the sound card).
    // dialogs: how OpenDlg and SaveDlg are shown (nullptr: Qt's file dialogs).
    explicit TMainForm(AudioHub* hub = nullptr, std::unique_ptr<DialogSeam> dialogs = nullptr);
    // After the body the fields go first, among them the editors, and only then does QWidget
    // delete the child widgets. The images thus outlive the editors.
    ~TMainForm() override;

    // Form parts, in the order of the form description.
    TImage* ImgClient = nullptr;
    // These plain pointers do not own their widgets: the form, HeaderPanel or NewsPanel does, as
    // Qt parent. They must not be deleted by hand, or the field is left dangling. The digit at the
    // end of a name is the row it belongs to.
    TImage* VolumeTrack2 = nullptr;
    TImage* VolumeTrack1 = nullptr;
    TImage* VolumeBtn2 = nullptr;
    TImage* VolumeBtn1 = nullptr;
    TImage* Track2 = nullptr;
    TImage* Track1 = nullptr;
    // The four time labels are made alike, with "00:00" as their first text.
    QLabel* TotalTime2 = nullptr;
    QLabel* TotalTime1 = nullptr;
    TImage* StopBtn3 = nullptr;
    TImage* StopBtn2 = nullptr;
    TImage* StopBtn1 = nullptr;
    TImage* RecordBtn1 = nullptr;
    TImage* PlayBtn3 = nullptr;
    TImage* PlayBtn2 = nullptr;
    TImage* PlayBtn1 = nullptr;
    TImage* PauseBtn3 = nullptr;
    TImage* PauseBtn2 = nullptr;
    TImage* PauseBtn1 = nullptr;
    TImage* OpenBtn2 = nullptr;
    // The save button is the one part of row 3 that the other rows lack; that row has in turn no
    // time labels, volume knob or slider.
    TImage* OKBtn3 = nullptr;
    QLabel* CurTime2 = nullptr;
    QLabel* CurTime1 = nullptr;
    TImage* VolumeSlider2 = nullptr;
    // The two clip knobs have drag handlers of their own and share no code path in BindEvents
    // beyond the table.
    TImage* LeftSlider2 = nullptr;
    TImage* RightSlider2 = nullptr;
    TImage* VolumeSlider1 = nullptr;
    TImage* Slider1 = nullptr;
    // The editors are no widgets and have no Qt parent, so the form owns them here. They are null
    // while CreateFormParts runs and are made right after it; destruction goes in reverse order,
    // the mixer first.
    std::unique_ptr<TAudioEditor2> AudioRecorder;
    std::unique_ptr<TAudioEditor2> AudioPlayer;
    std::unique_ptr<TAudioEditor2> AudioMixer;
    // HeaderPanel holds the title strip and its three buttons, so positions of those four count
    // from the panel's corner and not from the window's. The same goes for ImgNews and NewsLabel
    // in NewsPanel.
    QWidget* HeaderPanel = nullptr;
    TImage* ImgHeader = nullptr;
    TImage* MinimizeBtn = nullptr;
    TImage* CloseBtn = nullptr;
    TImage* HelpBtn = nullptr;
    QWidget* NewsPanel = nullptr;
    TImage* ImgNews = nullptr;
    QLabel* NewsLabel = nullptr;
    // Held by value, so both exist before the constructor's body runs and live as long as the
    // form. Whoever shows one sets its options first.
    TOpenDialog OpenDlg;
    TSaveDialog SaveDlg;

    // Everything else the handlers share.
    MainVars V;

    // Returns a reference without a test, which holds because the constructor fills the field with
    // the given seam or with Qt's. It is valid only as long as the form lives.
    DialogSeam& Dialogs() { return *dialogs_; }

    // Client width/height as one field at a time.
    void SetClientWidth(int w);
    void SetClientHeight(int h);

    // --- Part of the shell (app/) ---
    void FormCreate();
    // Needs all three editors and all parts in place. It records what Temp holds before it gives
    // the editors their files, and ClearWorkspace relies on that record.
    void PrepareWorkspace();
    // Does nothing when the folder is missing. It may run more than once, since it lists the
    // folder anew each time.
    void ClearWorkspace();
    // Reached through closeEvent, before the event is accepted.
    void FormClose();
    void ApplySkin();
    // The click handlers are called through RunHandler, with the image that was clicked as sender.
    void MinimizeBtnClick(TImage* sender);
    void CloseBtnClick(TImage* sender);
    void HelpBtnClick(TImage* sender);
    // The title strip is dragged by these three together: press, then any number of moves, then
    // release. BindEvents ties them to ImgHeader alone, so a press on one of the title buttons
    // goes to that button's handlers instead.
    void ImgHeaderMouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void ImgHeaderMouseMove(TImage* sender, Qt::KeyboardModifiers shift, int x, int y);
    void ImgHeaderMouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // Rebuilds the window mask from the composed window (white = hole).
    void UpdateColourKey();
    // The drawn part of the window (its mask: everything but the white holes) as last made
    // by UpdateColourKey; empty before the first.
    QRegion ColourKeyRegion() const { return colourKey_; }
    // Pressed images of the skinned buttons (app/TitleBar.cpp).
    void MinimizeBtnMouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // For each skinned button BindEvents sets press, release and click side by side, so a change
    // of image here is separate from the action in the click handler.
    void MinimizeBtnMouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void CloseBtnMouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void CloseBtnMouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void HelpBtnMouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void HelpBtnMouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void RecordBtn1MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void RecordBtn1MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PlayBtn1MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PlayBtn1MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PauseBtn1MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PauseBtn1MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void StopBtn1MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void StopBtn1MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OpenBtn2MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OpenBtn2MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PlayBtn2MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PlayBtn2MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PauseBtn2MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PauseBtn2MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void StopBtn2MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void StopBtn2MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PlayBtn3MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PlayBtn3MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PauseBtn3MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void PauseBtn3MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void StopBtn3MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void StopBtn3MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OKBtn3MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OKBtn3MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // --- Panel state model (panels/PanelState.cpp) ---
    void SetRecorderState(PanelState state);
    // One setter for each row, in the order recorder, player, mixer, which are rows 1, 2 and 3.
    void SetPlayerState(PanelState state);
    void SetMixerState(PanelState state);
    void SetMixUpToDate(bool value);
    void ResetPanels();
    // The time is given in milliseconds, and the label is passed in, so one method can serve all
    // the time labels.
    void ShowTime(QLabel* target, int32_t ms);
    void PlaceSlider1(int32_t position);

    // --- Volume and mute (panels/VolumePanel.cpp) ---
    void VolumeBtn1Click(TImage* sender);
    void VolumeBtn2Click(TImage* sender);
    void VolumeSlider1MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // The move handlers have no button argument; which button is held has to be known from the
    // press before.
    void VolumeSlider1MouseMove(TImage* sender, Qt::KeyboardModifiers shift, int x, int y);
    void VolumeSlider1MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void VolumeSlider2MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void VolumeSlider2MouseMove(TImage* sender, Qt::KeyboardModifiers shift, int x, int y);
    void VolumeSlider2MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // --- Voice row (panels/VoicePanel.cpp) ---
    void RecordBtn1Click(TImage* sender);
    void PlayBtn1Click(TImage* sender);
    void PauseBtn1Click(TImage* sender);
    void StopBtn1Click(TImage* sender);
    // Bound to the recorder's own event, so it comes from the editor and not from the mouse.
    void AudioRecorderChangePlayPosition(TAudioEditor2* sender);
    void AudioRecorderEndPlay(TAudioEditor2* sender);
    void Slider1MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Slider1MouseMove(TImage* sender, Qt::KeyboardModifiers shift, int x, int y);
    void Slider1MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void SeekRecorder(int32_t offset);

    // --- Music row (panels/MusicPanel.cpp, panels/ClipSelection.cpp) ---
    void OpenBtn2Click(TImage* sender);
    void PlayBtn2Click(TImage* sender);
    void PauseBtn2Click(TImage* sender);
    void StopBtn2Click(TImage* sender);
    void AudioPlayerChangePlayPosition(TAudioEditor2* sender);
    // The end of play has its own event, apart from StopBtn2Click, so a clip that runs out and one
    // stopped by hand arrive by different ways.
    void AudioPlayerEndPlay(TAudioEditor2* sender);
    void PlaceClipKnobs(int32_t start, int32_t end);
    void SelectClip(int32_t startOffset, int32_t endOffset);
    void LeftSlider2MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void LeftSlider2MouseMove(TImage* sender, Qt::KeyboardModifiers shift, int x, int y);
    void LeftSlider2MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void RightSlider2MouseDown(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void RightSlider2MouseMove(TImage* sender, Qt::KeyboardModifiers shift, int x, int y);
    void RightSlider2MouseUp(TImage* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // --- Mix row (mix/MixRow.cpp) ---
    void BuildMix();
    void PlayBtn3Click(TImage* sender);
    void PauseBtn3Click(TImage* sender);
    void StopBtn3Click(TImage* sender);
    void OKBtn3Click(TImage* sender);
    // The only event of the mixer that the form listens to.
    void AudioMixerEndPlay(TAudioEditor2* sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Lays out the parts and queues a new mask. Qt holds the event back while the window is
    // hidden, so its first call comes after the parts are made.
    void resizeEvent(QResizeEvent* event) override;
    // Watches only the two panels, and only for a change of size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Must run once and before BindEvents. It ends with AlignParts, which needs both panels and
    // their images.
    void CreateFormParts();
    void BindEvents();
    // Sets the header to the window's width and fits the three background images; the place of
    // NewsPanel and of all other parts is left as it is.
    void AlignParts();
    // The way to ask for a new mask when several changes may follow one another; UpdateColourKey
    // does the work at once.
    void ScheduleColourKey();
    // Not null once the constructor has begun its body.
    std::unique_ptr<DialogSeam> dialogs_;
    QRegion colourKey_;
    // True from the first request until the queued rebuild starts; requests in between add
    // nothing.
    bool colourKeyPending_ = false;
    QStringList tempFilesAtStart_;  // files of Temp before this run: not ours unless named so
};

}  // namespace sonavel
