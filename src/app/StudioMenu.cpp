// The extras menu, in the skin's colours.
#include "app/StudioMenu.h"

#include <QMenu>

#include "ui/ErrorReport.h"
#include "ui/PaletteSheet.h"

namespace sonavel {

namespace {

// The placeholders are shared: %3 colours the border, the disabled text and the separator alike,
// so changing it changes all three.
QString MenuStyle() {
    return PaletteSheet(
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px; font-size: 13px; }"
                       "QMenu::item { padding: 4px 22px 4px 22px; }"
                       "QMenu::item:selected { background: %4; color: %5; }"
                       "QMenu::item:disabled { color: %3; }"
                       "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }"
                       "QMenu::indicator { width: 12px; height: 12px; left: 5px; }"));
}

}  // namespace

StudioMenu::StudioMenu(QWidget* window, ErrorReport& errors)
    : QObject(window), window_(window), errors_(errors), menu_(new QMenu(window)) {
    menu_->setObjectName(QStringLiteral("menu"));
    menu_->setStyleSheet(MenuStyle());
}

// Nothing to delete here: the menu is a child of the window, which destroys it.
StudioMenu::~StudioMenu() = default;

QMenu* StudioMenu::Submenu(const QString& title) {
    for (QAction* action : menu_->actions()) {
        // Only the top level is searched, by exact title; a plain item with the same text has no
        // menu and is passed over, so a second call with one title gets the first call's submenu.
        if (action->menu() != nullptr && action->text() == title) return action->menu();
    }
    QMenu* submenu = menu_->addMenu(title);
    submenu->setStyleSheet(MenuStyle());
    return submenu;
}

QAction* StudioMenu::AddItem(QMenu* menu, const QString& text, std::function<void()> action) {
    QAction* item = menu->addAction(text);
    // With this object as the connection's context, the action is no longer called once it is
    // destroyed, even if the item lives on in its menu.
    connect(item, &QAction::triggered, this, errors_.Guarded(std::move(action)));
    return item;
}

// Returns while the menu is still open; a chosen item's action runs later, from the event loop.
void StudioMenu::Popup(QPoint globalPos) { menu_->popup(globalPos); }

}  // namespace sonavel
