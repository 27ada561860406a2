// The menu of the studio's extras, opened by a right click on the window outside its buttons.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace sonavel {

class ErrorReport;

class StudioMenu : public QObject {
    Q_OBJECT
public:
    StudioMenu(QWidget* window, ErrorReport& errors);
    ~StudioMenu() override;

    QMenu* Menu() const { return menu_; }
    // A submenu of the menu, made on first use and kept in the order asked for.
    QMenu* Submenu(const QString& title);
    // An item at the end of menu that runs action through the error report.
    QAction* AddItem(QMenu* menu, const QString& text, std::function<void()> action);

    // Opens the menu at a point of the screen (not waiting for it). GUI thread.
    void Popup(QPoint globalPos);

private:
    QWidget* window_;
    ErrorReport& errors_;
    QMenu* menu_;
};

}  // namespace sonavel
