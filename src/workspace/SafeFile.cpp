// QSaveFile writes beside the target; the bytes are flushed to the disk before its rename, the folder after it.
// Reads take only regular files, checked on the open descriptor itself.
#include "workspace/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace sonavel {

namespace {

// The rename is durable only once the folder that holds the name reached the disk.
void FlushFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot flush a folder; the rename is then as safe as they allow.
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(folder);
#endif
}

// A path with links followed as far as they lead to what exists; the rest as named.
QString Resolved(const QString& path) {
    QFileInfo info(path);
    // A link that leads nowhere yet leads where it names.
    for (int hops = 0; hops < 40 && info.isSymLink() && !info.exists(); ++hops) info = QFileInfo(info.symLinkTarget());
    if (info.exists()) return info.canonicalFilePath();
    QString rest = info.fileName();
    QFileInfo up(info.absolutePath());
    while (!up.exists() && !up.isRoot()) {
        rest = up.fileName() + QLatin1Char('/') + rest;
        up = QFileInfo(up.absolutePath());
    }
    return QDir::cleanPath(up.canonicalFilePath() + QLatin1Char('/') + rest);
}

QString WriteReplacing(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.flush()) return file.errorString();
#ifdef Q_OS_UNIX
    // The new bytes reach the disk before their name replaces the old file's.
    if (::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return QStringLiteral("fsync failed");
    }
#endif
    if (!file.commit()) return file.errorString();
    FlushFolder(QFileInfo(path).absolutePath());
    return {};
}

}  // namespace

bool LiesWithin(const QString& path, const QString& root) {
    const QString inside = Resolved(path);
    const QString top = Resolved(root);
    return inside == top || inside.startsWith(top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/'));
}

QString WriteFileSafely(const QString& path, const QByteArray& bytes, const QString& workspaceRoot) {
    if (workspaceRoot.isEmpty()) return WriteReplacing(path, bytes);
    const QFileInfo info(path);
    if (!LiesWithin(info.absolutePath(), workspaceRoot)) return QStringLiteral("它所在的文件夹通向工作区之外");
    if (!info.isSymLink() || LiesWithin(path, workspaceRoot)) return WriteReplacing(path, bytes);
    // QSaveFile would replace what the link leads to: the new file is written under a name of its own and
    // renamed over the link itself.
    const QString fresh = path + QStringLiteral(".new");
    QFile::remove(fresh);
    const QString problem = WriteReplacing(fresh, bytes);
    if (!problem.isEmpty()) return problem;
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(fresh);
        return why;
    }
    FlushFolder(info.absolutePath());
    return {};
}

SmallFileRead ReadSmallFile(const QString& path, qint64 maxBytes) {
    SmallFileRead read;
    auto fail = [&read](SmallFileRead::Status status, const QString& why) {
        read.status = status;
        read.bytes.clear();
        read.problem = why;
        return read;
    };
#ifdef Q_OS_UNIX
    // Not blocking: a FIFO opens at once (and is then refused); on a regular file the flag does nothing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return read;
        return fail(SmallFileRead::Status::kUnreadable, QString::fromLocal8Bit(std::strerror(errno)));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(SmallFileRead::Status::kUnreadable, file.errorString());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(SmallFileRead::Status::kRefused, QStringLiteral("它不是普通文件"));
#else
    const QFileInfo info(path);
    if (!info.exists()) return read;
    if (!info.isFile()) return fail(SmallFileRead::Status::kRefused, QStringLiteral("它不是普通文件"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(SmallFileRead::Status::kUnreadable, file.errorString());
#endif
    // One byte more than allowed tells a file that grew past the cap while it was read.
    read.bytes = file.read(maxBytes + 1);
    if (read.bytes.size() > maxBytes)
        return fail(SmallFileRead::Status::kRefused, QStringLiteral("文件超过 %1 字节").arg(maxBytes));
    if (file.error() != QFileDevice::NoError) return fail(SmallFileRead::Status::kUnreadable, file.errorString());
    read.status = SmallFileRead::Status::kRead;
    return read;
}

}  // namespace sonavel
