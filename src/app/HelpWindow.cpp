// Finding and showing the help page.
#include "app/HelpWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

#include "skin/SkinLibrary.h"

namespace sonavel {

// Finds the help page among candidate folders and shows it in a window of its own. The caller
// passes the folders to HelpWindow, whose constructor either ends with a page loaded or throws, so
// a constructed window has a valid PagePath.
QStringList HelpFolderCandidates() {
    return skin::ProgramDataFolders(QStringLiteral("help"), QStringLiteral("data/help"));
}

HelpWindow::HelpWindow(const QStringList& folders, QWidget* parent) : QWidget(parent, Qt::Window) {
    // The order of folders is the priority: the search stops at the first index.html that is a
    // regular file.
    for (const QString& folder : folders) {
        const QString page = QDir(folder).filePath(QStringLiteral("index.html"));
        if (QFileInfo(page).isFile()) {
            pagePath_ = page;
            break;
        }
    }
    // Checked before any child widget is made, and the message lists every folder tried.
    if (pagePath_.isEmpty()) {
        QStringList shown;
        for (const QString& folder : folders) shown << QDir::toNativeSeparators(folder);
        throw std::runtime_error(QStringLiteral("找不到帮助文件 index.html，已查找：%1")
                                     .arg(shown.join(QStringLiteral("、")))
                                     .toStdString());
    }
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("Sonavel 帮助"));
    page_ = new QTextBrowser(this);
    // Links to the web open in the desktop's browser; the page's own anchors stay here.
    page_->setOpenExternalLinks(true);
    page_->setSource(QUrl::fromLocalFile(pagePath_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
    resize(640, 720);
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    // Only plain Escape closes; with a modifier held it goes to QWidget like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace sonavel
