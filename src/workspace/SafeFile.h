// Replacing a small file of the workspace so that a crash, a kill or a power loss leaves the old file or the new one.
#pragma once

#include <QByteArray>
#include <QString>

namespace sonavel {

// Writes bytes beside path, flushes them to the disk, puts the new file in path's place and flushes the
// folder. Returns an empty string on success, else one sentence on what failed (the old file is then as it
// was). With a workspace root, nothing is written outside it: a path whose folder leads out of the root is
// refused, and a link at path that leads out is replaced by the file (what it leads to stays as it was).
// Any thread; blocks on the file system.
QString WriteFileSafely(const QString& path, const QByteArray& bytes, const QString& workspaceRoot = {});

// What reading one of the workspace's own small files found.
struct SmallFileRead {
    enum class Status {
        kMissing,     // no such file (or a link to none)
        kRead,        // bytes holds it
        kRefused,     // not a regular file, or larger than allowed: problem says which
        kUnreadable,  // it could not be opened or read: problem says why
    };
    Status status = Status::kMissing;
    QByteArray bytes;
    QString problem;
};

// Reads path when it is a regular file (a link to one is followed) of at most maxBytes. A FIFO, a device or a
// folder is refused without waiting on it or reading from it. Any thread; blocks on the file system.
SmallFileRead ReadSmallFile(const QString& path, qint64 maxBytes);

// True when path lies in root once links are followed (as far as they lead to something that exists).
bool LiesWithin(const QString& path, const QString& root);

}  // namespace sonavel
