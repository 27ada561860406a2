// The window: composition of the skin, the rows, the title strip and the banner; the colour key; the close.
#include "app/StudioWindow.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolTip>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "app/Banner.h"
#include "app/BannerStatus.h"
#include "app/DeviceChoice.h"
#include "app/ExtrasMenu.h"
#include "app/HelpWindow.h"
#include "app/LyricsControl.h"
#include "app/LyricsStrip.h"
#include "app/MicVerdict.h"
#include "app/MonitorControl.h"
#include "app/PitchControl.h"
#include "app/PitchStrip.h"
#include "app/SessionKeeper.h"
#include "app/StudioKeys.h"
#include "app/StudioMenu.h"
#include "app/TitleBar.h"
#include "app/TuneControl.h"
#include "app/VoiceEffectControl.h"
#include "dsp/ClipRender.h"
#include "engine/AudioHub.h"
#include "rows/Messages.h"
#include "rows/MixRow.h"
#include "rows/MusicRow.h"
#include "rows/TakeList.h"
#include "rows/VoiceRow.h"
#include "rows/VolumeControl.h"
#include "skin/SkinTable.h"
#include "ui/ErrorReport.h"
#include "ui/FileDialogs.h"
#include "ui/SkinImage.h"
#include "ui/TimeLabel.h"

namespace sonavel {

namespace {

// How long a close waits for what it stopped to report its end.
constexpr int kSettleMs = 3000;

WorkingFiles FilesOf(const StudioWorkspace& workspace) {
    const StudioWorkspace::TempNames& names = StudioWorkspace::FixedTemps();
    return {
        workspace.TempDir(),
        workspace.TakePath(),
        workspace.TempPath(names.song),
        workspace.TempPath(names.mix),
    };
}

// Whether a lies above b in the window's stacking (later siblings lie above earlier ones; children above
// their parent's siblings as the parent does).
bool IsAbove(const QWidget* a, const QWidget* b) {
    auto chain = [](const QWidget* w) {
        std::vector<const QWidget*> up;
        for (; w != nullptr; w = w->parentWidget()) up.insert(up.begin(), w);
        return up;
    };
    const auto ca = chain(a);
    const auto cb = chain(b);
    size_t i = 0;
    while (i < ca.size() && i < cb.size() && ca[i] == cb[i]) ++i;
    if (i == ca.size() || i == cb.size()) return ca.size() > cb.size();
    const QObjectList& siblings = ca[i - 1]->children();
    return siblings.indexOf(const_cast<QWidget*>(ca[i])) > siblings.indexOf(const_cast<QWidget*>(cb[i]));
}

}  // namespace

StudioWindow::StudioWindow(AudioHub& hub, Parts parts)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      hub_(hub),
      errors_(parts.errors ? std::move(parts.errors) : MakeErrorBoxReport(this)),
      dialogs_(parts.dialogs ? std::move(parts.dialogs) : MakeQtDialogSeam()),
      skin_(skin::SkinLibrary::Load(parts.skinFolders.value_or(skin::SkinFolderCandidates()))),
      helpFolders_(parts.helpFolders.value_or(HelpFolderCandidates())),
      renders_(parts.renders ? std::move(parts.renders) : std::make_shared<const dsp::ClipRenderSource>()),
      context_{this, skin_, model_, transport_, *errors_, busy_, *dialogs_, hub_, *renders_, FilesOf(workspace_)} {
    setWindowTitle(QStringLiteral("Sonavel"));
    // Hints explain the controls also while another window has the focus.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);
    setFixedSize(skin::kWindowSize);

    // Looked at before the rows exist: what an earlier run left, not what this one writes.
    const bool takeOnDisk = QFileInfo(workspace_.TakePath()).isFile();
    client_ = new SkinImage(skin::Of(skin::Id::kClient), skin_, this);
    music_ = std::make_unique<MusicRow>(context_);
    voice_ = std::make_unique<VoiceRow>(context_, *music_);
    mix_ = std::make_unique<MixRow>(context_, voice_->SourceForMix(), music_->SourceForMix(), *music_);
    title_ = new TitleBar(this, skin_, *errors_);
    banner_ = new StudioBanner(this, skin_);
    for (Row* row : std::initializer_list<Row*>{voice_.get(), music_.get(), mix_.get()}) transport_.Add(*row);
    connect(title_, &TitleBar::helpRequested, this, &StudioWindow::ShowHelp);
    connect(&model_, &StudioModel::notice, banner_, [this](const QString& text) { banner_->ShowNotice(text); });
    status_ = new BannerStatus(*banner_, transport_, busy_, hub_, model_, *music_, this);
    connect(banner_->View(), &BannerView::clicked, this, [this] { errors_->Run([this] { CheckInput(); }); });
    devices_ = new DeviceChoice(hub_, *banner_, this);
    // The microphone test ends with its verdict in the banner.
    hub_.SetInputCheckListener([this](const InputCheckResult& heard) { model_.Notify(MicVerdict(heard)); });
    // Lyrics: the strip under the rows and what finds and follows the words.
    lyricsStrip_ = new PitchStrip(skin_, this);
    lyrics_ =
        new LyricsControl({this, lyricsStrip_, &model_, music_.get(), voice_.get(), mix_.get(), dialogs_.get()}, this);
    menu_ = new StudioMenu(this, *errors_);
    keys_ = new StudioKeys(this, *voice_, *music_, *mix_, model_, *errors_);
    // The voice row's 监听 switch, among the skin's elements.
    monitor_ = new MonitorControl({*this, skin_, hub_, model_, *errors_, busy_}, this);
    effects_ = new VoiceEffectControl({*this, hub_, model_, busy_}, this);
    closeRetry_ = new QTimer(this);
    closeRetry_->setInterval(50);
    connect(closeRetry_, &QTimer::timeout, this, [this] {
        if (WorkRunning()) return;
        closeRetry_->stop();
        close();
    });
    extras_ = new ExtrasMenu({.window = *this,
                              .menu = *menu_,
                              .hub = hub_,
                              .model = model_,
                              .transport = transport_,
                              .busy = busy_,
                              .music = *music_,
                              .voice = *voice_,
                              .mix = *mix_,
                              .dialogs = *dialogs_,
                              .workspace = workspace_,
                              .errors = *errors_,
                              .devices = *devices_,
                              .monitor = *monitor_,
                              .effects = *effects_,
                              .lyrics = *lyrics_,
                              .checkInput = [this] { CheckInput(); },
                              .showHelp = [this] { ShowHelp(); },
                              .takeOnDisk = takeOnDisk},
                             this);
    Restack();

    for (SkinImage* image : findChildren<SkinImage*>()) {
        connect(image, &SkinImage::pictureChanged, this, &StudioWindow::ScheduleColourKey);
        image->installEventFilter(this);
    }
    for (QLabel* label : findChildren<QLabel*>()) label->installEventFilter(this);
    // The take list and the session come after the skin's hint handling: the list's panel has hints of its own.
    takes_ = std::make_unique<TakeList>(context_, *voice_, *music_, takeStore_);
    keys_->KeepKeysIn(takes_->Panel());
    keeper_ = new SessionKeeper(session_, model_, *music_, *voice_, *takes_, hub_, *errors_, this);
    connect(takes_.get(), &TakeList::panelShown, this, &StudioWindow::ScheduleColourKey);
    // 监听, its reverb and the mix's reverb are part of the session.
    connect(monitor_, &MonitorControl::changed, keeper_, &SessionKeeper::Changed);
    connect(extras_, &ExtrasMenu::changed, keeper_, &SessionKeeper::Changed);
    keeper_->SetVoiceEffects(effects_);
    connect(effects_, &VoiceEffectControl::changed, keeper_, &SessionKeeper::Changed);
    // After the take list: a take's trace is scored once the list has kept it.
    pitch_ = new PitchControl({lyricsStrip_, &model_, voice_.get(), music_.get(), lyrics_, takes_.get(),
                               workspace_.Root() + QStringLiteral("/Melodies")},
                              this);
    pitch_->AddMenu(*menu_);
    extras_->AddTakeMenu(*takes_, [this] { FreshStart(); });
    tune_ = new TuneControl({busy_, *takes_, *pitch_, *music_, model_}, this);
    tune_->AddMenu(*menu_);
    // Centred on the desktop from its first appearance.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    UpdateColourKey();
    if (!workspace_.Problem().isEmpty()) errors_->Show(workspace_.Problem());
    if (!skin_.Problem().isEmpty()) errors_->Show(skin_.Problem());
    // The sound system gets ready off the GUI thread while the window opens: the first take starts as promptly
    // as any later one, and no microphone is opened until a take runs.
    hub_.Prepare();
    if (workspace_.IsSecondStudio()) {
        banner_->ShowNotice(QStringLiteral("另一个 Sonavel 正在运行，本窗口使用自己的文件"));
    }
    // A take a studio that ended mid-take left is kept first, so that the session's take list has it; the
    // banner tells of it after what the session brought back.
    QString recovered;
    errors_->Run([this, &recovered] { recovered = takes_->RecoverInterrupted(); });
    keeper_->Restore();
    if (!recovered.isEmpty()) {
        if (keeper_->Restoring()) {
            connect(
                keeper_, &SessionKeeper::restored, this, [this, recovered] { model_.Notify(recovered); },
                Qt::SingleShotConnection);
        } else {
            model_.Notify(recovered);
        }
    }
}

StudioWindow::~StudioWindow() {
    // Jobs still running end here and their continuations never run: what they would reach goes now.
    busy_.Shutdown();
    // A start that still waits (for the clip's render, a mix) is given up while every row is whole.
    mix_->CancelSave();
    for (PlaybackRow* row : std::initializer_list<PlaybackRow*>{voice_.get(), music_.get(), mix_.get()}) {
        row->AbandonStart();
    }
    // Nothing of the window is called any more as the rows end what runs; the hub outlives the window.
    hub_.SetInputCheckListener(nullptr);
    delete status_;
    delete devices_;
    delete pitch_;
    delete lyrics_;
    // The rows' editors go before the hub they play through; the widgets go with the window.
    delete keeper_;
    takes_.reset();
    mix_.reset();
    voice_.reset();
    music_.reset();
}

LyricsStrip& StudioWindow::LyricsView() { return *lyricsStrip_; }

// Each element of the window lies over those before it in the skin table, whichever row made it. (The panels
// stack what they hold themselves.)
void StudioWindow::Restack() {
    for (const skin::Element& element : skin::kElements) {
        if (element.parent != skin::Parent::kWindow) continue;
        auto* widget = findChild<QWidget*>(QString::fromLatin1(element.name));
        if (widget != nullptr) widget->raise();
    }
}

SkinImage* StudioWindow::MonitorSwitch() const { return monitor_->Switch(); }

void StudioWindow::ToggleMonitoring() { monitor_->Toggle(); }

void StudioWindow::AskSingerName() { extras_->AskSingerName(); }

void StudioWindow::CheckInput() {
    if (transport_.Running() || busy_.Running()) return;
    Explain(QStringLiteral("无法测试麦克风"), [this] { hub_.StartInputCheck(5000); });
}

const BannerContent& StudioWindow::BannerShows() const { return banner_->View()->Content(); }

void StudioWindow::contextMenuEvent(QContextMenuEvent* event) {
    if (OnVoiceRow(event->pos())) {
        errors_->Run([this] { takes_->Open(); });
        event->accept();
        return;
    }
    menu_->Popup(event->globalPos());
    event->accept();
}

// A disabled control lets the mouse through to what lies beneath, but its hint (which says why it is off)
// still shows where the pointer rests on it: every element's hint request is answered by the window.
bool StudioWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto* help = static_cast<QHelpEvent*>(event);
        ShowHint(widget->mapTo(this, help->pos()), help->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StudioWindow::ShowHint(QPoint windowPos, QPoint globalPos) {
    SkinImage* topmost = nullptr;
    QWidget* labelled = nullptr;
    for (SkinImage* image : findChildren<SkinImage*>()) {
        if (!image->isVisible() || !image->rect().contains(image->mapFrom(this, windowPos))) continue;
        if (topmost == nullptr || IsAbove(image, topmost)) topmost = image;
    }
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->isVisible() && label->geometry().contains(label->parentWidget()->mapFrom(this, windowPos))) {
            labelled = label;
        }
    }
    QWidget* shown = labelled != nullptr && (topmost == nullptr || IsAbove(labelled, topmost)) ? labelled : topmost;
    if (shown == nullptr || shown->toolTip().isEmpty()) {
        QToolTip::hideText();
        return;
    }
    QToolTip::showText(globalPos, shown->toolTip(), shown);
}

void StudioWindow::ShowHelp() {
    if (help_ == nullptr) {
        help_ = new HelpWindow(helpFolders_, this);
        help_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void StudioWindow::StopEverything(std::function<void(bool stopped)> then) {
    keys_->StopAll();
    // A stopped playback gives the other rows back once its end is reported, from the event loop: the rows are
    // looked at again from there until they are free.
    auto* settle = new QTimer(this);
    settle->setInterval(10);
    QElapsedTimer waited;
    waited.start();
    connect(settle, &QTimer::timeout, this, [this, settle, waited, then = std::move(then)] {
        if (transport_.Running() && waited.elapsed() < kSettleMs) return;
        settle->stop();
        settle->deleteLater();
        const bool stopped = !transport_.Running();
        if (!stopped) {
            errors_->Run([] {
                throw std::runtime_error(QStringLiteral("还有录音或播放没有停下来，请稍后再试。").toStdString());
            });
        }
        then(stopped);
    });
    settle->start();
}

bool StudioWindow::CloseWaiting() const { return closeRetry_->isActive() || closeSaving_; }

bool StudioWindow::WorkRunning() const { return busy_.Running() || mix_->Saving() || keeper_->Restoring(); }

// What runs stops first (a take ends and is kept), so that the mix can be built of it; the window closes once
// the file is written, and stays open when the save was cancelled or failed.
void StudioWindow::SaveThenClose() {
    closeSaving_ = true;
    StopEverything([this](bool stopped) {
        if (!stopped) {
            closeSaving_ = false;
            return;
        }
        try {
            mix_->Save([this](bool saved) {
                closeSaving_ = false;
                if (saved) CloseWithoutAsking();
            });
        } catch (...) {
            closeSaving_ = false;
            const std::exception_ptr failure = std::current_exception();
            errors_->Run([failure] { std::rethrow_exception(failure); });
        }
    });
}

void StudioWindow::CloseWithoutAsking() {
    askBeforeClose_ = false;
    close();
}

// A close waits for the song that decodes, the mix that builds or the file that is written: the workspace
// is cleared under no running work.
void StudioWindow::closeEvent(QCloseEvent* event) {
    if (WorkRunning() || closeSaving_) {
        event->ignore();
        // Asked again once the work is done (a save under way closes the window itself when it is written).
        if (!closeSaving_ && !closeRetry_->isActive()) closeRetry_->start();
        return;
    }
    // A take that was never saved is not lost without a question; a take still running was never saved.
    const bool taking = voice_->State() == RowState::kRecording;
    if (askBeforeClose_ && (taking || (model_.HasTake() && !mix_->Saved()))) {
        switch (dialogs_->AskBeforeClose(this)) {
            case CloseAnswer::kCancel:
                event->ignore();
                return;
            case CloseAnswer::kSave:
                event->ignore();
                SaveThenClose();
                return;
            case CloseAnswer::kDiscard:
                break;
        }
    }
    // A take or a playback whose start still waits for the clip's render never starts after the close.
    voice_->AbandonStart();
    music_->AbandonStart();
    if (help_ != nullptr) help_->close();
    takes_->Close();
    keeper_->WriteNow();
    workspace_.Clear();
    event->accept();
}

bool StudioWindow::OnVoiceRow(QPoint windowPos) const {
    // The band of the row's track and times; its buttons take a right click as their own press.
    QRect row;
    for (const QWidget* w : std::initializer_list<const QWidget*>{voice_->Track(), voice_->Knob(), voice_->TimeLabel(),
                                                                  voice_->LengthLabel()}) {
        row |= w->geometry();
    }
    return row.contains(windowPos);
}

void StudioWindow::OpenSongAtStart(const QString& path) {
    const QString song = QFileInfo(path).absoluteFilePath();
    if (!keeper_->Restoring()) {
        music_->OpenFile(song, {});
        return;
    }
    // The session's own song decodes first; the one asked for comes after it and stays.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(keeper_, &SessionKeeper::restored, this, [this, once, song] {
        disconnect(*once);
        music_->OpenFile(song, {});
    });
}

void StudioWindow::FreshStart() {
    if (transport_.Running() || WorkRunning()) return;
    keeper_->Forget();
    emit freshStartRequested();
}

void StudioWindow::LeaveForFreshStart() {
    if (help_ != nullptr) help_->close();
    takes_->Close();
    workspace_.Clear();
}

void StudioWindow::ScheduleColourKey() {
    if (colourKeyPending_) return;
    colourKeyPending_ = true;
    QTimer::singleShot(0, this, [this] {
        colourKeyPending_ = false;
        UpdateColourKey();
    });
}

// Pure white in the composed window is a hole: it is not drawn and the mouse passes through it. The children
// are composed one by one, since the window itself would draw only inside its current mask.
void StudioWindow::UpdateColourKey() {
    QImage composed(size(), QImage::Format_RGB32);
    composed.fill(palette().color(QPalette::Window));
    {
        QPainter painter(&composed);
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w == nullptr || w->isHidden() || w->isWindow()) continue;
            w->render(&painter, w->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    const QImage holes = composed.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskInColor);
    colourKey_ = QRegion(QBitmap::fromImage(holes));
    // The offscreen platform has no window shapes (and says so at every attempt).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) setMask(colourKey_);
}

}  // namespace sonavel
