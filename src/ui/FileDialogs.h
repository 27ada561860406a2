// The dialogs of the window (open, save, a question, a notice), and the seam through which they are shown
// and answered.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace sonavel {

struct FileDialogData {
    QString title;
    QString filter;       // "Label|patterns|Label|patterns"
    int filterIndex = 1;  // 1-based entry of filter, chosen and returned
    QString fileName;     // offered and returned (a full path after a confirmed dialog)
    QString folder;       // where the dialog opens when fileName names none
};

// The answer to closing with work that was never saved.
enum class CloseAnswer { kSave, kDiscard, kCancel };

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
    // Asks 保存 / 不保存 / 取消 before the studio closes with a take or a mix never saved.
    virtual CloseAnswer AskBeforeClose(QWidget* parent) = 0;
    // Shows a folder in the desktop's file manager, without waiting for it.
    virtual void ShowFolder(const QString& folder) = 0;

    // Asks before something that cannot be undone (deleting a take, clearing old takes); true only for an
    // explicit yes, whose button says what it does (e.g. 删除). Qt's question box unless a seam answers it.
    virtual bool Confirm(QWidget* parent, const QString& title, const QString& text, const QString& yes);
    // Asks for one line of text (我的名字), offering current; nullopt when cancelled. Qt's input box with
    // Chinese buttons unless a seam answers it.
    virtual std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label,
                                           const QString& current);
};

// Qt's standard file dialogs and a question box.
std::unique_ptr<DialogSeam> MakeQtDialogSeam();

}  // namespace sonavel
