// The items of the studio's extras menu (the right click), in their order, and when each of them can be used.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QWidget;

namespace sonavel {

class AudioHub;
class BusyWork;
class DeviceChoice;
class DialogSeam;
class ErrorReport;
class LyricsControl;
class MixRow;
class MonitorControl;
class VoiceEffectControl;
class MusicRow;
class StudioMenu;
class StudioModel;
class StudioWorkspace;
class TakeList;
class TransportRule;
class VoiceRow;

class ExtrasMenu : public QObject {
    Q_OBJECT
public:
    // What the items act on; all of it outlives the menu.
    struct Parts {
        QWidget& window;  // the dialogs' parent
        StudioMenu& menu;
        AudioHub& hub;
        StudioModel& model;
        const TransportRule& transport;  // with busy: the items that start something wait for the rows
        const BusyWork& busy;
        MusicRow& music;
        VoiceRow& voice;
        MixRow& mix;
        DialogSeam& dialogs;
        const StudioWorkspace& workspace;
        ErrorReport& errors;  // the device menus' failures
        DeviceChoice& devices;
        MonitorControl& monitor;
        VoiceEffectControl& effects;  // 人声效果
        LyricsControl& lyrics;
        std::function<void()> checkInput;  // 测试麦克风
        std::function<void()> showHelp;    // 帮助
        bool takeOnDisk = false;           // an earlier run left its last take (as the window found it)
    };

    // Fills the menu in its order, 录音 still to come (AddTakeMenu).
    explicit ExtrasMenu(Parts parts, QObject* parent = nullptr);
    ~ExtrasMenu() override;

    // 录音 › 录音列表 / 补录 / 清理旧录音 / 新的开始, before the separator of 帮助 and 关于 (which close the
    // menu): once the take list exists.
    void AddTakeMenu(TakeList& takes, std::function<void()> freshStart);

    // 我的名字: asks the singer's name, the artist of the mixes saved from now on (an empty answer forgets it).
    void AskSingerName();

signals:
    // Something the session holds changed without a signal of its own (the mix's reverb).
    void changed();

private:
    // 伴奏 (the clip's key and its voice) and 合成 (loudness, the voice's reverb).
    void AddSoundMenus();
    // 恢复上次录音, 我的名字, 打开所在文件夹; then 帮助 and 关于 Sonavel.
    void AddStudioItems(QAction* check);
    void ShowAbout();

    Parts parts_;
};

}  // namespace sonavel
