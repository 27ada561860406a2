// The per-user workspace folders and their clean-up.
#include "app/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace sonavel {

namespace {

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The four files the studio itself writes into Temp.
const char* const kFixedTempFiles[] = {"AudioPlayer.wav", "AudioMixer.wav", "Temp1.wav", "Temp2.wav"};

// While a file is written the editors keep it under a hidden name beside it that starts with the file's
// own (".Temp1.wav.saving-..."); such a file, or one named after a fixed file by appending to it, is ours
// only when it appeared during this run.
bool IsWorkspaceName(const QString& name, bool createdThisRun) {
    const QString bare = name.startsWith(QLatin1Char('.')) ? name.mid(1) : name;
    for (const char* fixed : kFixedTempFiles) {
        const QString f = QString::fromLatin1(fixed);
        if (name.compare(f, Qt::CaseInsensitive) == 0) return true;
        if (createdThisRun && bare.startsWith(f, Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace

QString WorkspaceRoot() {
    QString root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!QFileInfo::exists(root) && QDir().mkpath(root)) QFile::setPermissions(root, kOwnerOnly);
    return QDir::cleanPath(root) + QLatin1Char('/');
}

Workspace::Workspace() : root_(WorkspaceRoot()), temp_(root_ + QStringLiteral("Temp/")) {
    if (!QFileInfo::exists(temp_)) QDir().mkdir(temp_, kOwnerOnly);
    filesAtStart_ = QDir(temp_).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

WorkingFiles Workspace::Files() const {
    return {
        temp_,
        root_ + QStringLiteral("AudioRecorder.wav"),
        temp_ + QStringLiteral("AudioPlayer.wav"),
        temp_ + QStringLiteral("AudioMixer.wav"),
        temp_ + QStringLiteral("Temp1.wav"),
        temp_ + QStringLiteral("Temp2.wav"),
    };
}

void Workspace::Clear() const {
    QDir temp(temp_);
    if (!temp.exists()) return;
    const QStringList files = temp.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        if (IsWorkspaceName(name, !filesAtStart_.contains(name))) QFile::remove(temp.filePath(name));
    }
}

}  // namespace sonavel
