// ScratchFolder: pid-named, lock-guarded run folders in the temporary folder, and the sweep of abandoned ones.
#include "workspace/ScratchFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>

#if !defined(_WIN32)
#include <unistd.h>

#include <csignal>
#endif

namespace sonavel {

namespace {

const QString kLockName = QStringLiteral(".owner.lock");

// The system's temporary folder; Qt gives an empty path when TMPDIR names a folder that does not
// exist, and the message should name that folder.
QString DefaultParent(const QString& parent) {
    if (!parent.isEmpty()) return parent;
    const QString temp = QDir::tempPath();
    return temp.isEmpty() ? qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp")) : temp;
}

// True unless the process is known to be gone.
bool ProcessMayLive(qint64 pid) {
#if defined(_WIN32)
    Q_UNUSED(pid);
    return true;
#else
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
#endif
}

bool OwnedByMe(const QFileInfo& info) {
#if defined(_WIN32)
    Q_UNUSED(info);
    return true;
#else
    return info.ownerId() == ::geteuid();
#endif
}

}  // namespace

int ScratchFolder::RemoveAbandoned(const QString& prefix, const QString& parent) {
    const QRegularExpression pattern(
        QStringLiteral("^%1-(\\d+)-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(prefix)));
    QDir dir(DefaultParent(parent));
    int removed = 0;
    const QStringList names = dir.entryList({prefix + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        const QFileInfo info(dir.filePath(name));
        if (!match.hasMatch() || info.isSymLink() || !info.isDir() || !OwnedByMe(info)) continue;
        const QString lockPath = info.filePath() + QLatin1Char('/') + kLockName;
        bool abandoned = false;
        if (QFileInfo::exists(lockPath)) {
            QLockFile lock(lockPath);
            lock.setStaleLockTime(0);
            // The lock of a live run is held by it; the system freed the lock of a dead one.
            abandoned = lock.tryLock(0);
            if (abandoned) lock.unlock();
        } else {
            // Killed between making the folder and locking it: the name tells whose it was.
            abandoned = !ProcessMayLive(match.captured(1).toLongLong());
        }
        if (abandoned && QDir(info.filePath()).removeRecursively()) ++removed;
    }
    return removed;
}

ScratchFolder::ScratchFolder(const QString& prefix, const QString& parent) {
    const QString where = DefaultParent(parent);
    RemoveAbandoned(prefix, where);
    if (!QFileInfo(where).isDir()) {
        error_ = QStringLiteral("the temporary folder \"%1\" does not exist (TMPDIR names another one)")
                     .arg(QDir::toNativeSeparators(where));
        return;
    }
    QTemporaryDir dir(
        QDir(where).filePath(QStringLiteral("%1-%2-XXXXXX").arg(prefix).arg(QCoreApplication::applicationPid())));
    if (!dir.isValid()) {
        error_ = QStringLiteral("cannot create a folder in the temporary folder \"%1\" (%2)")
                     .arg(QDir::toNativeSeparators(where), dir.errorString());
        return;
    }
    auto lock = std::make_unique<QLockFile>(dir.filePath(kLockName));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        error_ =
            QStringLiteral("cannot lock a folder in the temporary folder \"%1\"").arg(QDir::toNativeSeparators(where));
        return;
    }
    dir.setAutoRemove(false);
    path_ = dir.path();
    lock_ = std::move(lock);
}

ScratchFolder::~ScratchFolder() {
    if (path_.isEmpty()) return;
    // The lock goes first: removing its file under it would make QLockFile complain.
    lock_->unlock();
    QDir(path_).removeRecursively();
}

QString ScratchFolder::FilePath(const QString& name) const { return QDir(path_).filePath(name); }

}  // namespace sonavel
