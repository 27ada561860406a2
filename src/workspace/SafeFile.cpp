// QSaveFile writes beside the target; the bytes are flushed to the disk before its rename, the folder after it.
#include "workspace/SafeFile.h"

#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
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

}  // namespace

QString WriteFileSafely(const QString& path, const QByteArray& bytes) {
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

}  // namespace sonavel
