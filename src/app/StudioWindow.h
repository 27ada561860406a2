// The studio's one frameless window: it composes the title strip, the banner and the three rows on the skin,
// wires them through the shared model and the transport rule, and keeps the workspace.
#pragma once

#include <QRegion>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "dsp/ClipStream.h"
#include "rows/RowContext.h"
#include "rows/StudioModel.h"
#include "rows/TransportRule.h"
#include "skin/SkinLibrary.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReport.h"
#include "ui/FileDialogs.h"
#include "workspace/SessionFile.h"
#include "workspace/StudioWorkspace.h"
#include "workspace/TakeStore.h"

class QTimer;

namespace sonavel {

class AudioHub;
class BannerStatus;
struct BannerContent;
class DeviceChoice;
class ExtrasMenu;
class StudioBanner;
class HelpWindow;
class LyricsControl;
class LyricsStrip;
class PitchControl;
class PitchStrip;
class MixRow;
class MonitorControl;
class MusicRow;
class SessionKeeper;
class TakeList;
class SkinImage;
class StudioKeys;
class StudioMenu;
class TitleBar;
class VoiceRow;
class VoiceEffectControl;
class TuneControl;

class StudioWindow : public QWidget {
    Q_OBJECT
public:
    // What the window is made with; tests put their own parts in.
    struct Parts {
        std::unique_ptr<DialogSeam> dialogs;     // nullptr: Qt's dialogs
        std::unique_ptr<ErrorReport> errors;     // nullptr: the error box
        std::optional<QStringList> skinFolders;  // where the skin is looked for (default: the usual places)
        std::optional<QStringList> helpFolders;  // where the help page is looked for
        std::shared_ptr<const dsp::ClipRenderSource> renders;  // nullptr: the real clip renders
    };

    // hub: the sound device the rows play and record through; it outlives the window.
    explicit StudioWindow(AudioHub& hub, Parts parts = {});
    ~StudioWindow() override;

    VoiceRow& Voice() { return *voice_; }
    MusicRow& Music() { return *music_; }
    MixRow& Mix() { return *mix_; }
    TitleBar& Title() { return *title_; }
    StudioBanner& Banner() { return *banner_; }
    SkinImage* Client() const { return client_; }
    StudioModel& Model() { return model_; }
    // The rows' activity under the transport rule, for reading (tests check that the rows are given back when
    // nothing runs).
    const TransportRule& Transport() const { return transport_; }
    const StudioWorkspace& Work() const { return workspace_; }
    // The help window once help was asked for, else nullptr.
    HelpWindow* Help() const { return help_; }

    // The drawn part of the window (its mask: everything but the pure white of the skin), as last made.
    QRegion ColourKeyRegion() const { return colourKey_; }

    StudioMenu& Menu() { return *menu_; }
    // The song's lyrics and the strip that shows them under the rows.
    LyricsControl& Lyrics() { return *lyrics_; }
    LyricsStrip& LyricsView();
    // The take's pitch trace in the same strip, and what traces and scores takes.
    PitchStrip& TraceView() { return *lyricsStrip_; }
    PitchControl& Pitch() { return *pitch_; }
    StudioKeys& Keys() { return *keys_; }
    AudioHub& Hub() { return hub_; }
    // What the banner shows now (it follows the rows, the song and the meter by itself).
    const BannerContent& BannerShows() const;
    // Shows the microphone's level for a few seconds without recording; nothing while a row runs.
    void CheckInput();
    // 我的名字: asks the singer's name, the artist of the mixes saved from now on (an empty answer forgets it).
    void AskSingerName();
    // 监听 on or off (the menu's item and the voice row's switch), said in the banner.
    void ToggleMonitoring();
    // The voice row's 监听 switch.
    SkinImage* MonitorSwitch() const;
    // Stops whatever runs (a take ends and is kept, a render is cancelled); then runs from the event loop once
    // every row is free again, or with false (and the reason told) when something would not stop. GUI thread;
    // never blocks.
    void StopEverything(std::function<void(bool stopped)> then);
    // A job runs, a save is under way or the session still comes back: a close waits for it.
    bool WorkRunning() const;
    // A close waits for that work and comes again once it is done.
    bool CloseWaiting() const;
    // The jobs of long work (a song decoding, a mix building, a file being written).
    const BusyWork& Jobs() const { return busy_; }
    // Closes without asking about unsaved work (the session ends): the last take stays on disk.
    void CloseWithoutAsking();

    // The takes kept per song and their list, and the session that comes back at the next start.
    TakeList& Takes() { return *takes_; }
    SessionKeeper& Session() { return *keeper_; }
    VoiceEffectControl& VoiceEffects() { return *effects_; }
    TuneControl& Tuning() { return *tune_; }
    // 新的开始: the session is forgotten (the takes stay) and freshStartRequested asks the program for an empty
    // studio in place of this one. Nothing while a row runs. GUI thread.
    void FreshStart();
    // A song named on the command line or by the file manager's Open With: opened (its lyrics and notes found
    // beside it) once the session came back, so that it is the song the studio shows. A song that cannot be
    // opened is told in the error box. GUI thread; never blocks.
    void OpenSongAtStart(const QString& path);
    // Before the window is destroyed for a fresh start: its workspace is cleared as a close would.
    void LeaveForFreshStart();

signals:
    void freshStartRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SaveThenClose();
    void Restack();
    void ShowHelp();
    // Shows the hint of the topmost element at the point, disabled ones included.
    void ShowHint(QPoint windowPos, QPoint globalPos);
    void ScheduleColourKey();
    void UpdateColourKey();

    AudioHub& hub_;
    std::unique_ptr<ErrorReport> errors_;
    std::unique_ptr<DialogSeam> dialogs_;
    StudioWorkspace workspace_;
    skin::SkinLibrary skin_;
    QStringList helpFolders_;
    StudioModel model_;
    TransportRule transport_;
    BusyWork busy_;
    std::shared_ptr<const dsp::ClipRenderSource> renders_;
    RowContext context_;
    SkinImage* client_ = nullptr;
    std::unique_ptr<MusicRow> music_;
    std::unique_ptr<VoiceRow> voice_;
    std::unique_ptr<MixRow> mix_;
    StudioBanner* banner_ = nullptr;
    TitleBar* title_ = nullptr;
    HelpWindow* help_ = nullptr;
    StudioMenu* menu_ = nullptr;
    StudioKeys* keys_ = nullptr;
    MonitorControl* monitor_ = nullptr;
    VoiceEffectControl* effects_ = nullptr;
    TuneControl* tune_ = nullptr;
    ExtrasMenu* extras_ = nullptr;
    QRegion colourKey_;
    bool colourKeyPending_ = false;
    QTimer* closeRetry_ = nullptr;  // asks for the close again once the work it waited for is done
    bool closeSaving_ = false;      // the close's 保存 runs
    bool askBeforeClose_ = true;
    BannerStatus* status_ = nullptr;
    DeviceChoice* devices_ = nullptr;
    // Lyrics.
    PitchStrip* lyricsStrip_ = nullptr;
    LyricsControl* lyrics_ = nullptr;
    PitchControl* pitch_ = nullptr;

    // Takes and session.
    // Whether a point of the window lies on the voice row (its right click opens the take list).
    bool OnVoiceRow(QPoint windowPos) const;
    TakeStore takeStore_{workspace_.Root()};
    SessionFile session_{workspace_.Root(), workspace_.IsSecondStudio()};
    std::unique_ptr<TakeList> takes_;
    SessionKeeper* keeper_ = nullptr;
};

}  // namespace sonavel
