// Live monitoring in the studio: the voice row's 监听 switch, the menu's 监听 and 监听混响, and what the banner says.
#pragma once

#include <QObject>
#include <QString>

#include "signal/VoiceReverb.h"

class QTimer;
class QWidget;

namespace sonavel {

namespace skin {
class SkinLibrary;
}  // namespace skin

class AudioHub;
class BusyWork;
class ErrorReport;
class SkinImage;
class StudioMenu;
class StudioModel;

class MonitorControl : public QObject {
    Q_OBJECT
public:
    struct Parts {
        QWidget& window;  // holds the switch
        const skin::SkinLibrary& skin;
        AudioHub& hub;
        StudioModel& model;  // its banner notices
        ErrorReport& errors;
        const BusyWork& busy;  // no switching from the menu while a job runs
    };
    // How often the switch looks at the hub, which may turn monitoring off by itself (a stream that failed).
    static constexpr int kWatchMs = 500;

    explicit MonitorControl(const Parts& parts, QObject* parent = nullptr);
    ~MonitorControl() override;

    // The voice row's 监听 switch.
    SkinImage* Switch() const { return switch_; }
    // 监听 on or off (the menu's item and the switch), said in the banner. Throws what the hub threw when the
    // monitor would not start.
    void Toggle();
    // 监听 and its reverb (监听混响) at the end of the menu.
    void AddMenu(StudioMenu& menu);

    // The reverb's name in the menus (the monitor's and the mix's).
    static QString ReverbName(ReverbAmount amount);
    // The singer's own choice (总是戴耳机) that monitoring left on comes back on at the next start; without it
    // every start begins with the microphone out of the speakers.
    static bool HeadphonesAlways();
    static void SetHeadphonesAlways(bool on);

signals:
    // Monitoring or its reverb changed: both are part of the session.
    void changed();

private:
    Parts parts_;
    SkinImage* switch_ = nullptr;
    QTimer* watch_ = nullptr;
};

}  // namespace sonavel
