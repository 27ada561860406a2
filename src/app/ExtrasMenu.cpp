// The extras menu's items, their enabling as the menu opens, and the dialogs they ask.
#include "app/ExtrasMenu.h"

#include <QFileInfo>
#include <QMenu>

#include "app/DeviceChoice.h"
#include "app/LyricsControl.h"
#include "app/MonitorControl.h"
#include "app/StudioMenu.h"
#include "app/VoiceEffectControl.h"
#include "device/AudioDevice.h"
#include "dsp/KeyShift.h"
#include "engine/AudioHub.h"
#include "rows/MixRow.h"
#include "rows/MusicRow.h"
#include "rows/PunchIn.h"
#include "rows/StudioModel.h"
#include "rows/TakeList.h"
#include "rows/TransportRule.h"
#include "rows/VoiceRow.h"
#include "ui/BusyWork.h"
#include "ui/FileDialogs.h"
#include "workspace/StudioWorkspace.h"

namespace sonavel {

// Fills the studio's extras menu once, at construction, and from then on works through signals.
// Clicks call straight into the rows, the model, the hub or the dialogs, while an aboutToShow
// handler on each menu filled here reads the current state back and sets enabling, ticks and texts
// just before the menu appears. The items therefore hold no state of their own, and nothing has to
// tell them when the model changes. The order of the calls here is the order of the menu, and
// AddTakeMenu relies on how it ends.
ExtrasMenu::ExtrasMenu(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    // The callbacks in the parameter have been moved from by now, so everything from here on reads
    // parts_, never parts.
    StudioMenu& menu = parts_.menu;
    QMenu* top = menu.Menu();
    parts_.devices.AddMenus(menu, parts_.errors);
    // The item is created here for its place in the menu but is enabled by the handler in
    // AddStudioItems, which is why the pointer is handed on.
    QAction* check = menu.AddItem(top, QStringLiteral("测试麦克风"), [this] { parts_.checkInput(); });
    parts_.monitor.AddMenu(menu);
    parts_.effects.AddMenu(menu);
    top->addSeparator();
    AddSoundMenus();
    parts_.lyrics.AddMenu(menu);
    top->addSeparator();
    AddStudioItems(check);
}

ExtrasMenu::~ExtrasMenu() = default;

void ExtrasMenu::AddSoundMenus() {
    StudioMenu& menu = parts_.menu;
    StudioModel& model = parts_.model;
    MusicRow& music = parts_.music;
    // How the clip sounds, and how loud the saved mix is.
    QMenu* clip = menu.Submenu(QStringLiteral("伴奏"));
    // The step is taken from the key at the moment of the click: at key 2 this asks for 3. Nothing
    // here checks the range; the handler below greys the item at the limit instead.
    QAction* up = menu.AddItem(clip, QStringLiteral("升调"),
                               [&music, &model] { music.SetKey(model.GetClipSound().keySemitones + 1); });
    QAction* down = menu.AddItem(clip, QStringLiteral("降调"),
                                 [&music, &model] { music.SetKey(model.GetClipSound().keySemitones - 1); });
    QAction* original = menu.AddItem(clip, QStringLiteral("原调"), [&music] { music.SetKey(0); });
    clip->addSeparator();
    // The new value is the opposite of the model's, not the action's own tick. Qt flips that tick
    // by itself on a click, and the next opening sets it from the model again.
    QAction* vocals = menu.AddItem(clip, QStringLiteral("消除原唱"),
                                   [&music, &model] { music.SetReduceVocals(!model.GetClipSound().reduceVocals); });
    vocals->setCheckable(true);
    QMenu* mixing = menu.Submenu(QStringLiteral("合成"));
    QAction* loudness = menu.AddItem(mixing, QStringLiteral("响度标准化"),
                                     [&model] { model.SetNormaliseLoudness(!model.NormaliseLoudness()); });
    loudness->setCheckable(true);
    // The clip's sound can be changed only with the music row ready, the transport stopped and no
    // work running. Within that, each item also needs somewhere to go: at +kStudioKeyLimit 升调 is
    // grey and 降调 is not, and at key 0 原调 has nothing to undo.
    connect(clip, &QMenu::aboutToShow, this, [this, up, down, original, vocals] {
        const ClipSound& sound = parts_.model.GetClipSound();
        const bool ready =
            parts_.music.State() == RowState::kReady && !parts_.transport.Running() && !parts_.busy.Running();
        up->setEnabled(ready && sound.keySemitones < dsp::kStudioKeyLimit);
        down->setEnabled(ready && sound.keySemitones > -dsp::kStudioKeyLimit);
        original->setEnabled(ready && sound.keySemitones != 0);
        // The text doubles as the display of the current key: plain at 0, and with the label of
        // the key in brackets at any other value.
        original->setText(
            sound.keySemitones == 0
                ? QStringLiteral("原调")
                : QStringLiteral("原调（现在 %1）").arg(QString::fromStdString(dsp::KeyLabel(sound.keySemitones))));
        vocals->setEnabled(ready);
        vocals->setChecked(sound.reduceVocals);
    });
    // The voice in the mix with the reverb the monitor plays.
    QAction* reverb = menu.AddItem(mixing, QStringLiteral("人声混响"), [this] {
        StudioModel& model = parts_.model;
        // Switching on copies the monitor's reverb as it is at this moment. The mix then keeps
        // that amount whatever the monitor does later, until a second click sets it back to kDry.
        model.SetVoiceReverb(model.VoiceReverb() == ReverbAmount::kDry ? parts_.hub.MonitorReverb()
                                                                       : ReverbAmount::kDry);
        emit changed();
    });
    reverb->setCheckable(true);
    connect(mixing, &QMenu::aboutToShow, this, [this, loudness, reverb] {
        loudness->setChecked(parts_.model.NormaliseLoudness());
        const ReverbAmount mixed = parts_.model.VoiceReverb();
        // The amount to name in the item: the one already in the mix, or else the one a click
        // would take from the monitor. If the mix holds one amount and the monitor has since moved
        // to another, the mix's is shown, since that is what a click would remove.
        const ReverbAmount offered = mixed != ReverbAmount::kDry ? mixed : parts_.hub.MonitorReverb();
        reverb->setChecked(mixed != ReverbAmount::kDry);
        reverb->setText(QStringLiteral("人声混响（%1）").arg(MonitorControl::ReverbName(offered)));
        // Grey only when both are dry, because a click would then replace kDry with kDry.
        reverb->setEnabled(mixed != ReverbAmount::kDry || offered != ReverbAmount::kDry);
    });
}

void ExtrasMenu::AddStudioItems(QAction* check) {
    StudioMenu& menu = parts_.menu;
    QMenu* top = menu.Menu();
    QAction* restore = menu.AddItem(top, QStringLiteral("恢复上次录音"), [this] {
        parts_.voice.RestoreTake(parts_.workspace.TakePath());
        // One restore per run: clearing the flag keeps the item grey from now on. It comes after
        // RestoreTake, so an exception there leaves the item available for another try.
        parts_.takeOnDisk = false;
    });
    // The singer's name: the artist of every saved mix.
    QAction* name = menu.AddItem(top, QStringLiteral("我的名字"), [this] { AskSingerName(); });
    QAction* folder = menu.AddItem(top, QStringLiteral("打开所在文件夹"), [this] {
        parts_.dialogs.ShowFolder(QFileInfo(parts_.mix.LastSaved()).absolutePath());
    });
    // Runs at each opening of the top menu, so a changed name, a newly saved mix or a take file
    // deleted meanwhile shows up without any signal. 打开所在文件夹 needs a mix saved before, as its
    // folder is taken from that path.
    connect(top, &QMenu::aboutToShow, this, [this, check, restore, folder, name] {
        const QString singer = MixRow::SingerName();
        name->setText(singer.isEmpty() ? QStringLiteral("我的名字") : QStringLiteral("我的名字（%1）").arg(singer));
        const bool idle = !parts_.transport.Running() && !parts_.busy.Running();
        check->setEnabled(idle);
        // Only before this run's first take: afterwards the file on disk is that take.
        restore->setEnabled(idle && parts_.takeOnDisk && !parts_.model.HasTake() &&
                            QFileInfo(parts_.workspace.TakePath()).isFile());
        folder->setEnabled(!parts_.mix.LastSaved().isEmpty());
    });
    // This separator and the two items after it must stay the last three of the menu: AddTakeMenu
    // finds its place by counting back from the end.
    top->addSeparator();
    menu.AddItem(top, QStringLiteral("帮助"), [this] { parts_.showHelp(); });
    menu.AddItem(top, QStringLiteral("关于 Sonavel"), [this] { ShowAbout(); });
}

// The line about the sound path carries its own line breaks, so an empty path name leaves no gap
// in the text. Both values go in with a single arg call, which does not search inserted text for
// markers, so a percent sign in the path name does no harm.
void ExtrasMenu::ShowAbout() {
    const QString path = QString::fromUtf8(parts_.hub.Device().PathName());
    parts_.dialogs.Inform(
        &parts_.window, QStringLiteral("关于 Sonavel"),
        QStringLiteral("Sonavel 卡拉OK录音棚 %1\n\n伴着背景音乐唱歌，录下自己的声音，合成并保存。\n\n%2"
                       "本程序是自由软件，按照 GNU 通用公共许可证第 3 版或（由你选择）任何更新的版本发布，"
                       "不提供任何担保。")
            .arg(QStringLiteral(SONAVEL_VERSION),
                 path.isEmpty() ? QString() : QStringLiteral("声音通道：%1\n\n").arg(path)));
}

// Has to run after the constructor, which adds the closing items, and takes must outlive the menu
// because the items keep a reference to it.
void ExtrasMenu::AddTakeMenu(TakeList& takes, std::function<void()> freshStart) {
    StudioMenu& menu = parts_.menu;
    QMenu* top = menu.Menu();
    // Before the separator of 帮助 and 关于, which close the menu.
    const QList<QAction*> items = top->actions();
    // Third from the end is the separator: of 12 actions it is items[9]. With fewer than three the
    // null pointer makes insertMenu append.
    QAction* before = items.size() >= 3 ? items[items.size() - 3] : nullptr;
    QMenu* takeMenu = new QMenu(QStringLiteral("录音"), top);
    takeMenu->setStyleSheet(top->styleSheet());
    top->insertMenu(before, takeMenu);
    menu.AddItem(takeMenu, QStringLiteral("录音列表"), [&takes] { takes.Open(); });
    QAction* punch =
        menu.AddItem(takeMenu, QStringLiteral("补录（从人声旋钮处重唱）"), [&takes] { takes.StartPunchIn(); });
    takeMenu->addSeparator();
    QAction* clear = menu.AddItem(takeMenu, QStringLiteral("清理旧录音"), [&takes] { takes.ClearForgotten(); });
    QAction* fresh = menu.AddItem(takeMenu, QStringLiteral("新的开始"), std::move(freshStart));
    connect(takeMenu, &QMenu::aboutToShow, this, [this, &takes, punch, clear, fresh] {
        const bool idle = !parts_.transport.Running() && !parts_.busy.Running();
        // Asked once per opening, so that the enabling and the tooltip come from the same answer;
        // an empty reason means that punching in is possible.
        const QString why = takes.PunchWhyNot();
        punch->setEnabled(why.isEmpty());
        punch->setToolTip(why);
        clear->setEnabled(idle);
        fresh->setEnabled(idle);
    });
}

void ExtrasMenu::AskSingerName() {
    const std::optional<QString> typed = parts_.dialogs.AskText(
        &parts_.window, QStringLiteral("我的名字"),
        QStringLiteral("保存的合成音频以这个名字作为演唱者（留空则不写演唱者）："), MixRow::SingerName());
    // No value leaves the stored name alone, whereas an empty text is an answer and goes on to be
    // stored.
    if (!typed) return;
    MixRow::SetSingerName(*typed);
    // Read back rather than taken from typed, so the message quotes the name as it is now kept.
    const QString singer = MixRow::SingerName();
    parts_.model.Notify(singer.isEmpty() ? QStringLiteral("保存的合成音频不再写演唱者")
                                         : QStringLiteral("保存的合成音频将以“%1”作为演唱者").arg(singer));
}

}  // namespace sonavel
