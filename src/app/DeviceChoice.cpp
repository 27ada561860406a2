// Device menus, the remembered choice and its notices.
#include "app/DeviceChoice.h"

#include <QMenu>
#include <QSettings>

#include "app/Banner.h"
#include "app/StudioMenu.h"
#include "engine/AudioHub.h"
#include "ui/ErrorReport.h"

namespace sonavel {

namespace {

QString SettingsKey(DeviceDirection direction) {
    return direction == DeviceDirection::kInput ? QStringLiteral("devices/input") : QStringLiteral("devices/output");
}

}  // namespace

DeviceChoice::DeviceChoice(AudioHub& hub, StudioBanner& banner, QObject* parent) : QObject(parent), hub_(hub) {
    // A remembered device that is gone falls back to the default when a stream opens, and says so.
    const QSettings settings;
    for (DeviceDirection direction : {DeviceDirection::kInput, DeviceDirection::kOutput}) {
        const QString id = settings.value(SettingsKey(direction)).toString();
        if (!id.isEmpty()) hub_.ChooseDevice(direction, id.toStdString());
    }
    hub_.SetDeviceNoticeListener([&banner](const DeviceNotice& notice) {
        banner.ShowNotice(notice.direction == DeviceDirection::kInput
                              ? QStringLiteral("所选的输入设备已不可用，改用默认设备")
                              : QStringLiteral("所选的输出设备已不可用，改用默认设备"));
    });
    // The sound server died or restarted: what ran has ended (a take keeps what was sung).
    hub_.SetStreamLostListener(
        [&banner] { banner.ShowNotice(QStringLiteral("声音服务已断开，录音保留到断开时；再次录音或播放时重新连接")); });
}

DeviceChoice::~DeviceChoice() {
    hub_.SetDeviceNoticeListener(nullptr);
    hub_.SetStreamLostListener(nullptr);
}

void DeviceChoice::AddMenus(StudioMenu& menu, ErrorReport& errors) {
    for (DeviceDirection direction : {DeviceDirection::kInput, DeviceDirection::kOutput}) {
        QMenu* devices = menu.Submenu(direction == DeviceDirection::kInput ? QStringLiteral("输入设备")
                                                                           : QStringLiteral("输出设备"));
        connect(devices, &QMenu::aboutToShow, this,
                [this, &errors, devices, direction] { errors.Run([&] { Fill(devices, direction); }); });
    }
}

void DeviceChoice::Fill(QMenu* menu, DeviceDirection direction) {
    menu->clear();
    const std::string chosen = hub_.ChosenDevice(direction);
    for (const DeviceInfo& device : hub_.ListDevices(direction)) {
        QAction* item = menu->addAction(QString::fromStdString(device.description));
        item->setCheckable(true);
        item->setChecked(chosen.empty() ? device.isDefault : device.id == chosen);
        // The default is chosen as "the default", so that it follows the desktop's own choice.
        const std::string id = device.isDefault ? std::string() : device.id;
        connect(item, &QAction::triggered, this, [this, direction, id] { Choose(direction, id); });
    }
    if (menu->isEmpty()) menu->addAction(QStringLiteral("（没有找到设备）"))->setEnabled(false);
}

void DeviceChoice::Choose(DeviceDirection direction, const std::string& id) {
    hub_.ChooseDevice(direction, id);
    QSettings().setValue(SettingsKey(direction), QString::fromStdString(id));
}

}  // namespace sonavel
