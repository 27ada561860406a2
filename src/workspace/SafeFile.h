// Replacing a small file of the workspace so that a crash, a kill or a power loss leaves the old file or the new one.
#pragma once

#include <QByteArray>
#include <QString>

namespace sonavel {

// Writes bytes beside path, flushes them to the disk, puts the new file in path's place and flushes the
// folder. Returns an empty string on success, else one sentence on what failed (the old file is then as it
// was). Any thread; blocks on the file system.
QString WriteFileSafely(const QString& path, const QByteArray& bytes);

}  // namespace sonavel
