// The choice of input and output device: the menus that list what the sound system offers, the choice
// remembered for the next run, and a notice when a chosen device is gone.
#pragma once

#include <QObject>
#include <string>

#include "device/DeviceCatalog.h"

class QMenu;

namespace sonavel {

class AudioHub;
class ErrorReport;
class StudioBanner;
class StudioMenu;

class DeviceChoice : public QObject {
    Q_OBJECT
public:
    // Chooses the devices remembered from an earlier run. GUI thread.
    DeviceChoice(AudioHub& hub, StudioBanner& banner, QObject* parent);
    ~DeviceChoice() override;

    // 输入设备 and 输出设备 in menu, filled each time they open: devices come and go while the studio runs.
    void AddMenus(StudioMenu& menu, ErrorReport& errors);

    // Used from the next take or playback on, and remembered for the next run; "" is the default.
    void Choose(DeviceDirection direction, const std::string& id);

private:
    void Fill(QMenu* menu, DeviceDirection direction);

    AudioHub& hub_;
};

}  // namespace sonavel
