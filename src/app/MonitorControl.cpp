// The monitor's switch following the hub, its toggling with the delay told, and its menu items.
#include "app/MonitorControl.h"

#include <QActionGroup>
#include <QMenu>
#include <QSettings>
#include <QTimer>

#include "app/StudioMenu.h"
#include "engine/AudioHub.h"
#include "rows/StudioModel.h"
#include "skin/SkinTable.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReport.h"
#include "ui/SkinImage.h"

namespace sonavel {

namespace {
// A monitor later than this is hard to sing against.
constexpr double kLongMonitorDelayMs = 30;
constexpr auto kHeadphonesAlwaysKey = "monitor/headphonesAlways";
}  // namespace

MonitorControl::MonitorControl(const Parts& parts, QObject* parent) : QObject(parent), parts_(parts) {
    // The switch does what the menu's item does; it follows the hub, which may turn monitoring off by itself.
    switch_ = new SkinImage(skin::Of(skin::Id::kMonitor), parts_.skin, &parts_.window);
    connect(switch_, &SkinImage::clicked, this, [this] { parts_.errors.Run([this] { Toggle(); }); });
    watch_ = new QTimer(this);
    watch_->setInterval(kWatchMs);
    connect(watch_, &QTimer::timeout, this, [this] { switch_->ShowAlternate(parts_.hub.Monitoring()); });
    watch_->start();
}

MonitorControl::~MonitorControl() = default;

QString MonitorControl::ReverbName(ReverbAmount amount) {
    switch (amount) {
        case ReverbAmount::kSmallRoom:
            return QStringLiteral("小房间");
        case ReverbAmount::kHall:
            return QStringLiteral("大厅");
        case ReverbAmount::kDry:
            break;
    }
    return QStringLiteral("干");
}

bool MonitorControl::HeadphonesAlways() { return QSettings().value(kHeadphonesAlwaysKey, false).toBool(); }

void MonitorControl::SetHeadphonesAlways(bool on) { QSettings().setValue(kHeadphonesAlwaysKey, on); }

void MonitorControl::AddMenu(StudioMenu& menu) {
    QMenu* top = menu.Menu();
    top->setToolTipsVisible(true);
    QAction* monitor = menu.AddItem(top, QStringLiteral("监听"), [this] { Toggle(); });
    monitor->setCheckable(true);
    monitor->setToolTip(QStringLiteral("边唱边在耳机里听到自己的声音。请戴耳机：用音箱会啸叫"));
    QMenu* room = menu.Submenu(QStringLiteral("监听混响"));
    auto* amounts = new QActionGroup(room);
    for (const ReverbAmount amount : {ReverbAmount::kDry, ReverbAmount::kSmallRoom, ReverbAmount::kHall}) {
        QAction* item = menu.AddItem(room, ReverbName(amount), [this, amount] {
            parts_.hub.SetMonitorReverb(amount);
            emit changed();
        });
        item->setCheckable(true);
        item->setActionGroup(amounts);
        item->setData(int(amount));
    }
    // A laptop's speakers howl with the microphone in them: only a singer who says the headphones are always on
    // gets monitoring back at start.
    room->addSeparator();
    QAction* always = menu.AddItem(room, QStringLiteral("总是戴耳机（下次启动时保留监听）"),
                                   [] { SetHeadphonesAlways(!HeadphonesAlways()); });
    always->setCheckable(true);
    always->setToolTip(QStringLiteral("勾选后，关闭时开着的监听在下次启动时会自动打开；用音箱时不要勾选"));
    connect(top, &QMenu::aboutToShow, this, [this, monitor, amounts, always] {
        always->setChecked(HeadphonesAlways());
        monitor->setChecked(parts_.hub.Monitoring());
        monitor->setEnabled(!parts_.busy.Running());
        for (QAction* item : amounts->actions()) {
            item->setChecked(item->data().toInt() == int(parts_.hub.MonitorReverb()));
        }
    });
}

void MonitorControl::Toggle() {
    AudioHub& hub = parts_.hub;
    if (hub.Monitoring()) {
        hub.SetMonitoring(false);
        emit changed();
        switch_->ShowAlternate(false);
        parts_.model.Notify(QStringLiteral("监听已关闭"));
        return;
    }
    // A monitor that failed to start stays off, and its switch with it.
    try {
        hub.SetMonitoring(true);
    } catch (...) {
        switch_->ShowAlternate(hub.Monitoring());
        throw;
    }
    emit changed();
    switch_->ShowAlternate(hub.Monitoring());
    const double delayMs = hub.MonitorDelayMs();
    parts_.model.Notify(delayMs > kLongMonitorDelayMs
                            ? QStringLiteral("监听延迟 %1 毫秒，太长，难以跟着唱；请戴耳机").arg(qRound(delayMs))
                            : QStringLiteral("监听已打开，延迟 %1 毫秒；请戴耳机，用音箱会啸叫").arg(qRound(delayMs)));
}

}  // namespace sonavel
