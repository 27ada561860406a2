// The per-user workspace folders and detached program starts.
#include "app/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace sonavel {

QString WorkspaceRoot() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:/");
#else
    QString root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!QFileInfo::exists(root) && QDir().mkpath(root)) {
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return QDir::cleanPath(root) + QLatin1Char('/');
#endif
}

QString TempDir() { return WorkspaceRoot() + QStringLiteral("Temp/"); }

QString TempPath(const QString& name) { return TempDir() + name; }

QString RootPath(const QString& name) { return WorkspaceRoot() + name; }

void WinExec(const QString& commandLine) {
    QStringList args = QProcess::splitCommand(commandLine);
    if (args.isEmpty()) return;
    const QString program = args.takeFirst();
    // Like the Windows loader: the current directory first, then the program path.
    QString found;
    const QFileInfo local(QDir::current().filePath(program));
    if (local.isFile() && local.isExecutable()) {
        found = local.absoluteFilePath();
    } else {
        found = QStandardPaths::findExecutable(program);
    }
    if (found.isEmpty()) return;
    QProcess::startDetached(found, args);
}

}  // namespace sonavel
