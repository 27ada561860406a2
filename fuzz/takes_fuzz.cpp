// Fuzz target: any bytes as a song's takes.json in a workspace, read as the take list reads it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "workspace/TakeStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QTemporaryDir root;
    static const sonavel::TakeStore store(root.path());
    static const QString song = QStringLiteral("/music/song.mp3");
    const QString folder = store.FolderOf(song);
    QDir().mkpath(folder);
    {
        QFile index(QDir(folder).filePath(QStringLiteral("takes.json")));
        if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        index.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    (void)store.Read(song);
    return 0;
}
