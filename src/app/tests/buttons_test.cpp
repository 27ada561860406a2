// The window's buttons and title strip driven by real mouse events: pressed pictures, presses through disabled
// buttons, help, minimise and the title drag.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "app/Banner.h"
#include "app/HelpWindow.h"
#include "app/StudioMenu.h"
#include "app/TitleBar.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

// The pressed picture shows while the button is held, the press holds the mouse, and only a left release over
// the button clicks: a right press released elsewhere on the save button opens no dialog.
TEST(Buttons, PressedPictureShowsWhileHeldAndOnlyALeftClickActs) {
    WindowFixture w;
    w.Model().TakeChanged();  // as after a take: the mix row is usable
    SkinImage* save = w.Mix().SaveButton();
    ASSERT_TRUE(save->isEnabled());
    QStringList log;
    QObject::connect(save, &SkinImage::released, [&](Qt::MouseButton, QPoint) { log << "up " + save->ShownName(); });
    QObject::connect(save, &SkinImage::clicked, [&] { log << "click"; });
    w.Move(w.Centre(save));
    w.Press(w.Centre(save), Qt::RightButton);
    EXPECT_EQ(save->ShownName(), "MOKD3.bmp");
    w.Move(w.Centre(w.Voice().PlayButton()));
    w.Release(w.Centre(w.Voice().PlayButton()), Qt::RightButton);
    EXPECT_EQ(log, QStringList({"up MOK3.bmp"}));
    EXPECT_TRUE(w.Dialogs().Offered().empty());
}

// A disabled button takes no mouse input: the press goes to what lies beneath.
TEST(Buttons, ADisabledButtonLetsThePressThrough) {
    WindowFixture w;
    SkinImage* stop = w.Mix().StopButton();
    ASSERT_FALSE(stop->isEnabled());
    QStringList beneath;
    QObject::connect(w.Window().Client(), &SkinImage::pressed,
                     [&](Qt::MouseButton, QPoint at) { beneath << QStringLiteral("%1,%2").arg(at.x()).arg(at.y()); });
    QStringList log;
    QObject::connect(stop, &SkinImage::pressed, [&](Qt::MouseButton, QPoint) { log << "down"; });
    w.PressRelease(stop, Qt::LeftButton);
    EXPECT_TRUE(log.isEmpty());
    const QPoint c = w.Centre(stop) - w.Window().Client()->pos();
    EXPECT_EQ(beneath, QStringList(QStringLiteral("%1,%2").arg(c.x()).arg(c.y())));
    EXPECT_EQ(stop->ShownName(), "MStop3.bmp");
}

// Help opens the studio's own page once, in a window of its own, also for a double click; no program starts.
TEST(Buttons, HelpShowsTheStudiosOwnPage) {
    WindowFixture w;
    SkinImage* help = w.Window().Title().HelpButton();
    w.DoubleClick(help);
    HelpWindow* page = w.Window().Help();
    ASSERT_NE(page, nullptr) << w.ErrorText();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(w.Window().findChildren<HelpWindow*>().size(), 1);
    EXPECT_TRUE(page->PagePath().endsWith("/index.html"));
    const QString text = page->Page()->toPlainText();
    for (const char* topic : {"录音", "选择", "音量", "合成", "保存", "听不到"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
    }
    EXPECT_EQ(help->ShownName(), "MHelp.bmp");
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    // The page names every item of the menu and every key.
    std::vector<QMenu*> menus{w.Window().Menu().Menu()};
    for (size_t i = 0; i < menus.size(); ++i) {
        for (QAction* action : menus[i]->actions()) {
            if (action->menu() != nullptr) menus.push_back(action->menu());
            const QString item = action->text().section(QStringLiteral("（"), 0, 0);
            if (!action->isSeparator()) {
                EXPECT_TRUE(text.contains(item)) << item.toStdString();
            }
        }
    }
    for (const char* key : {"空格键", "R", "Esc", "Ctrl+O", "Ctrl+S", "+", "−", "←", "→"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(key))) << key;
    }

    // Escape on the page closes it, as it closes a dialog; asked for again, it comes back.
    page->Page()->setFocus();
    QTest::keyClick(page->Page(), Qt::Key_Escape);
    EXPECT_FALSE(page->isVisible());
    w.Click(help);
    EXPECT_TRUE(w.Window().Help()->isVisible());
    // Other keys stay with the page.
    QTest::keyClick(w.Window().Help()->Page(), Qt::Key_Down);
    EXPECT_TRUE(w.Window().Help()->isVisible());
}

TEST(Buttons, AMissingHelpPageSaysWhereItLooked) {
    QTemporaryDir nowhere;
    guitest::WindowFixture w;
    try {
        HelpWindow page({nowhere.path()});
        ADD_FAILURE() << "a help window without a page";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(nowhere.path())) << e.what();
    }
}

// A right click outside the buttons opens the studio's menu; on a button it is the button's press.
TEST(Menu, ARightClickOutsideTheButtonsOpensIt) {
    WindowFixture w;
    QMenu* menu = w.Window().Menu().Menu();
    auto rightClick = [&](QWidget* element) {
        w.PressRelease(element, Qt::RightButton);
        // The platform asks for the menu after the release, as a desktop does.
        QContextMenuEvent event(QContextMenuEvent::Mouse, element->rect().center(),
                                element->mapToGlobal(element->rect().center()));
        QCoreApplication::sendEvent(element, &event);
        w.ProcessEvents();
    };
    rightClick(w.Voice().RecordButton());
    EXPECT_FALSE(menu->isVisible());
    rightClick(w.Window().Client());
    ASSERT_TRUE(menu->isVisible());
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) items << action->text();
    }
    EXPECT_TRUE(items.contains("帮助")) << items.join(", ").toStdString();
    ASSERT_TRUE(items.contains("关于 Sonavel")) << items.join(", ").toStdString();
    for (QAction* action : menu->actions()) {
        if (action->text() == "关于 Sonavel") action->trigger();
    }
    menu->close();
    ASSERT_EQ(w.Dialogs().Informed().size(), 1);
    EXPECT_TRUE(w.Dialogs().Informed().front().startsWith("关于 Sonavel: Sonavel 卡拉OK录音棚"));
    EXPECT_TRUE(w.Dialogs().Informed().front().contains("GNU"));
}

TEST(TitleStrip, MinimiseButtonMinimisesTheWindow) {
    WindowFixture w;
    w.Click(w.Window().Title().MinimizeButton());
    EXPECT_TRUE(w.Window().windowState().testFlag(Qt::WindowMinimized));
    EXPECT_EQ(w.Window().Title().MinimizeButton()->ShownName(), "MMinimize.bmp");
}

// The window follows the pointer while the strip is held; the release ends the drag.
TEST(TitleStrip, DragMovesTheWindowWithThePointer) {
    WindowFixture w;
    StudioWindow& window = w.Window();
    const QPoint startWindow = window.pos();
    const QPoint pressLocal(100, 12);
    const QPoint pressGlobal = startWindow + pressLocal;
    w.Move(pressLocal);
    w.Press(pressLocal);
    // The pointer moves on the screen; the events come in the window's current coordinates.
    const QPoint steps[] = {{7, 3}, {20, 9}, {45, 40}, {-30, 80}, {-60, 60}};
    for (QPoint s : steps) {
        w.Move(pressGlobal + s - window.pos());
        EXPECT_EQ(window.pos(), startWindow + s);
    }
    w.Release(pressGlobal + steps[4] - window.pos());
    // Moves without a drag leave the window where it is.
    const QPoint after = window.pos();
    w.Move(QPoint(150, 20));
    EXPECT_EQ(window.pos(), after);
    // The banner and the title buttons do not drag.
    w.Drag(window.Banner().Image(), 30);
    w.Drag(window.Title().MinimizeButton(), -30);
    EXPECT_EQ(window.pos(), after);
}

}  // namespace
}  // namespace sonavel
