// The question before something that cannot be undone, and the one-line question, as Qt's boxes with Chinese
// buttons.
#include <QInputDialog>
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

std::optional<QString> DialogSeam::AskText(QWidget* parent, const QString& title, const QString& label,
                                           const QString& current) {
    QInputDialog box(parent);
    box.setWindowTitle(title);
    box.setLabelText(label);
    box.setTextValue(current);
    box.setOkButtonText(QStringLiteral("确定"));
    box.setCancelButtonText(QStringLiteral("取消"));
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.textValue();
}

}  // namespace sonavel
