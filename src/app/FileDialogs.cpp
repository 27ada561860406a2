// Qt's standard open and save dialogs behind the dialog seam.
#include "app/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace sonavel {

namespace {

// "MP3|*.mp3|WMA|*.wma" -> {"MP3 (*.mp3)", "WMA (*.wma)"}
QStringList QtFilters(const QString& filter) {
    // Parts alternate between label and patterns, and Qt wants patterns separated by spaces:
    // "Lyrics|*.lrc;*.txt" becomes "Lyrics (*.lrc *.txt)". A last label without patterns is
    // dropped. Order is kept, so entry n of the studio's filter is out[n - 1].
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out;
}

// Blocks until the dialog closes. On cancel data stays exactly as the caller filled it; on success
// the path and the filter number are written back.
bool Run(QWidget* parent, FileDialogData& data, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = QtFilters(data.Filter);
    dialog.setNameFilters(filters);
    // A number outside 1 to the filter count leaves Qt's own selection in place.
    if (data.FilterIndex >= 1 && data.FilterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[data.FilterIndex - 1]);
    }
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!data.FileName.isEmpty()) dialog.selectFile(data.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    data.FileName = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    // Matched by text, so of two identical entries the first is reported; with no match the
    // caller's number stays.
    const int index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0) data.FilterIndex = index + 1;
    return true;
}

class QtDialogSeam : public DialogSeam {
public:
    bool ExecOpen(QWidget* parent, FileDialogData& dialog) override {
        return Run(parent, dialog, QFileDialog::AcceptOpen);
    }
    bool ExecSave(QWidget* parent, FileDialogData& dialog) override {
        return Run(parent, dialog, QFileDialog::AcceptSave);
    }
};

}  // namespace

std::unique_ptr<DialogSeam> MakeQtDialogSeam() { return std::make_unique<QtDialogSeam>(); }

}  // namespace sonavel
