// The dialogs of the window (open, save, a question, a notice), and the seam through which they are shown
// and answered.
#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace sonavel {

struct FileDialogData {
    QString title;
    QString filter;       // "Label|patterns|Label|patterns"
    int filterIndex = 1;  // 1-based entry of filter, chosen and returned
    QString fileName;     // offered and returned (a full path after a confirmed dialog)
    QString folder;       // where the dialog opens when fileName names none
};

// Shows the dialogs; returns false when the user cancels. Tests install their own.
class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    virtual bool ExecOpen(QWidget* parent, FileDialogData& dialog) = 0;
    virtual bool ExecSave(QWidget* parent, FileDialogData& dialog) = 0;
    // Asks whether the existing file at path may be replaced; true only for an explicit yes.
    virtual bool ConfirmReplace(QWidget* parent, const QString& path) = 0;
    // Tells the singer something that needs no answer (what the studio is, a notice).
    virtual void Inform(QWidget* parent, const QString& title, const QString& text) = 0;
};

// Qt's standard file dialogs and a question box.
std::unique_ptr<DialogSeam> MakeQtDialogSeam();

}  // namespace sonavel
