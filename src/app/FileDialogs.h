// The open and save dialogs of the main window, and the seam through which they are shown.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace sonavel {

struct FileDialogData {
    QString Filter;       // "Label|patterns|Label|patterns" as the studio writes it
    int FilterIndex = 1;  // 1-based entry of Filter, chosen and returned
    QString FileName;     // offered and returned (a full path after Execute)
    bool HideReadOnly = true;
    bool NoChangeDir = true;
    bool EnableSizing = true;
};

// Shows a dialog; returns false when the user cancels. Tests install their own.
class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    virtual bool ExecOpen(QWidget* parent, FileDialogData& dialog) = 0;
    virtual bool ExecSave(QWidget* parent, FileDialogData& dialog) = 0;
};

// Qt's standard file dialogs.
std::unique_ptr<DialogSeam> MakeQtDialogSeam();

class TOpenDialog : public FileDialogData {
public:
    bool Execute(QWidget* parent, DialogSeam& seam) { return seam.ExecOpen(parent, *this); }
};

class TSaveDialog : public FileDialogData {
public:
    bool Execute(QWidget* parent, DialogSeam& seam) { return seam.ExecSave(parent, *this); }
};

}  // namespace sonavel
