// Qt's standard open and save dialogs behind the dialog seam.
#include "ui/FileDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <iterator>

namespace sonavel {

namespace {

// "MP3|*.mp3|WMA|*.wma" -> {"MP3 (*.mp3)", "WMA (*.wma)"}
QStringList QtFilters(const QString& filter) {
    // The parts are taken in pairs, so a label without patterns is dropped and an empty filter
    // gives no entries. Qt separates patterns by spaces: "Audio|*.mp3;*.wma" becomes "Audio (*.mp3
    // *.wma)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out;
}

// The size, type and date columns of the dialog's file list in Chinese: Qt writes "17.27 KiB", "Folder" and
// dates of the system's locale there whatever its translation.
class ChineseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the displayed text of columns 1 to 3 (size, type, date) is replaced. The name column
    // and the other roles, such as icons and alignment, come from the file system model unchanged.
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr || index.column() < 1 || index.column() > 3) {
            return QIdentityProxyModel::data(index, role);
        }
        // The index belongs to this proxy, while fileInfo takes one of the source model, so it is
        // mapped first.
        const QFileInfo info = files->fileInfo(mapToSource(index));
        switch (index.column()) {
            case 1:
                return info.isDir() ? QString() : SizeText(info.size());
            case 2:
                if (info.isDir()) return QStringLiteral("文件夹");
                // "song.mp3" reads "MP3 文件"; a file without a suffix is just "文件".
                return info.suffix().isEmpty() ? QStringLiteral("文件")
                                               : info.suffix().toUpper() + QStringLiteral(" 文件");
            default:
                return QLocale(QLocale::Chinese, QLocale::China).toString(info.lastModified(), QLocale::ShortFormat);
        }
    }

private:
    // Divides by 1024 until the value is below 1024 or the units run out at TB. Values under 10
    // keep one decimal: 1536 bytes give "1.5 KB", 17685 bytes give "17 KB".
    static QString SizeText(qint64 bytes) {
        if (bytes < 1024) return QStringLiteral("%1 字节").arg(bytes);
        const char* units[] = {"KB", "MB", "GB", "TB"};
        double value = double(bytes) / 1024.0;
        size_t unit = 0;
        while (value >= 1024.0 && unit + 1 < std::size(units)) {
            value /= 1024.0;
            ++unit;
        }
        return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10 ? 1 : 0).arg(QLatin1String(units[unit]));
    }
};

// Shows either dialog, with data as both the offer and the answer. It is written only after an
// accepted dialog with a file chosen; on cancel the caller's values stay as they were.
bool Run(QWidget* parent, FileDialogData& data, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, data.title);
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The studio asks about an existing file itself, once it knows the name it will really write.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters = QtFilters(data.filter);
    dialog.setNameFilters(filters);
    // filterIndex counts from 1 and the list from 0. An index outside the list selects nothing
    // here, and the dialog keeps its own choice.
    if (data.filterIndex >= 1 && data.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[data.filterIndex - 1]);
    }
    // The folder goes first: selectFile with a full path moves the dialog to that file's folder,
    // which setDirectory afterwards would undo.
    if (!data.folder.isEmpty()) dialog.setDirectory(data.folder);
    if (!data.fileName.isEmpty()) dialog.selectFile(data.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    data.fileName = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    // The chosen filter is found again by its text, which must therefore be the very string given
    // to setNameFilters. When it is not found, the former index stays.
    const int index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0) data.filterIndex = index + 1;
    return true;
}

// Confirm and AskText are not overridden, so those two questions come from the base class's own
// boxes.
class QtDialogSeam : public DialogSeam {
public:
    bool ExecOpen(QWidget* parent, FileDialogData& dialog) override {
        return Run(parent, dialog, QFileDialog::AcceptOpen);
    }
    bool ExecSave(QWidget* parent, FileDialogData& dialog) override {
        return Run(parent, dialog, QFileDialog::AcceptSave);
    }
    // Run switches off the dialog's own overwrite question, so a caller of ExecSave has to ask
    // here before it writes. Enter gives No, and whatever is not the Yes button counts as no.
    bool ConfirmReplace(QWidget* parent, const QString& path) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("保存合成音频"),
                        QStringLiteral("“%1”已经存在。要替换它吗？").arg(QFileInfo(path).fileName()),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("替换"));
        box.button(QMessageBox::No)->setText(QStringLiteral("取消"));
        // The question names only the file; its folder stands below, to tell apart files of the
        // same name.
        box.setInformativeText(QFileInfo(path).absolutePath());
        return box.exec() == QMessageBox::Yes;
    }
    // Enter saves. Escape or closing the box ends in the default branch as kCancel, so work is
    // discarded only by a click on that very button or its keyboard equivalent.
    CloseAnswer AskBeforeClose(QWidget* parent) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Sonavel"),
                        QStringLiteral("录音还没有保存。关闭之前要保存合成音频吗？"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        box.button(QMessageBox::Save)->setText(QStringLiteral("保存"));
        box.button(QMessageBox::Discard)->setText(QStringLiteral("不保存"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        box.setDefaultButton(QMessageBox::Save);
        box.setInformativeText(
            QStringLiteral("不保存的话，最近一次录音仍会留在工作文件夹里，下次可以从菜单“恢复上次录音”找回。"));
        switch (box.exec()) {
            case QMessageBox::Save:
                return CloseAnswer::kSave;
            case QMessageBox::Discard:
                return CloseAnswer::kDiscard;
            default:
                return CloseAnswer::kCancel;
        }
    }
    // fromLocalFile makes a file URL of the path; parsed as a URL directly, a drive letter such as
    // "C:" would pass for a scheme.
    void ShowFolder(const QString& folder) override { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }
    void Inform(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.exec();
    }
};

}  // namespace

std::unique_ptr<DialogSeam> MakeQtDialogSeam() { return std::make_unique<QtDialogSeam>(); }

}  // namespace sonavel
