// The menu's live monitoring on the real window: off at start, 监听 opens the microphone into the headphones with a
// hint to wear them, 监听混响 picks the reverb, and 合成 › 人声混响 puts the same reverb on the voice of the mix.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>

#include "app/Banner.h"
#include "device/VirtualDevice.h"
#include "engine/AudioHub.h"
#include "rows/StudioModel.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

QAction* Item(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text || action->text().startsWith(text + QStringLiteral("（"))) return action;
    }
    return nullptr;
}

QMenu* Sub(QMenu* menu, const QString& title) {
    QAction* action = Item(menu, title);
    return action != nullptr ? action->menu() : nullptr;
}

TEST(MonitorMenu, MonitoringStartsOffAndTheMenuSwitchesItWithItsReverb) {
    WindowFixture w;
    auto* menu = w.Window().findChild<QMenu*>(QStringLiteral("menu"));
    ASSERT_NE(menu, nullptr);
    QAction* monitor = Item(menu, QStringLiteral("监听"));
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(w.Hub().Monitoring()) << "off at start";
    EXPECT_FALSE(monitor->isChecked());
    EXPECT_TRUE(monitor->toolTip().contains(QStringLiteral("请戴耳机"))) << monitor->toolTip().toStdString();

    monitor->trigger();
    w.ProcessEvents();
    EXPECT_TRUE(w.Hub().Monitoring());
    EXPECT_TRUE(w.Device().OpenWithInput()) << "the microphone is open while monitoring";
    EXPECT_TRUE(Item(menu, QStringLiteral("监听"))->isChecked());
    EXPECT_TRUE(w.Window().Banner().Notice()->text().contains(QStringLiteral("请戴耳机")))
        << w.Window().Banner().Notice()->text().toStdString();

    QMenu* room = Sub(menu, QStringLiteral("监听混响"));
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(Item(room, QStringLiteral("干"))->isChecked()) << "dry until a room is chosen";
    Item(room, QStringLiteral("大厅"))->trigger();
    EXPECT_EQ(w.Hub().MonitorReverb(), ReverbAmount::kHall);
    EXPECT_TRUE(Item(room, QStringLiteral("大厅"))->isChecked());

    // The mix takes the reverb the singer hears.
    QMenu* mixing = Sub(menu, QStringLiteral("合成"));
    ASSERT_NE(mixing, nullptr);
    QAction* reverb = Item(mixing, QStringLiteral("人声混响"));
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->text(), QStringLiteral("人声混响（大厅）"));
    EXPECT_FALSE(reverb->isChecked());
    reverb->trigger();
    EXPECT_EQ(w.Model().VoiceReverb(), ReverbAmount::kHall);
    EXPECT_TRUE(Item(mixing, QStringLiteral("人声混响"))->isChecked());

    Item(menu, QStringLiteral("监听"))->trigger();
    w.ProcessEvents();
    EXPECT_FALSE(w.Hub().Monitoring());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
