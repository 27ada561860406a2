// The question before something that cannot be undone, as Qt's message box with Chinese buttons.
#include <QMessageBox>
#include <QPushButton>

#include "ui/FileDialogs.h"

namespace sonavel {

bool DialogSeam::Confirm(QWidget* parent, const QString& title, const QString& text, const QString& yes) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // The safe answer is the one Enter gives.
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(yes);
    box.button(QMessageBox::No)->setText(QStringLiteral("取消"));
    return box.exec() == QMessageBox::Yes;
}

}  // namespace sonavel
