// StudioWorkspace: the owner lock, instance folders for further studios, and the clean-ups at start and close.
#include "workspace/StudioWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

namespace sonavel {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

const QString kOwnerLock = QStringLiteral("Sonavel.lock");
const QString kInstances = QStringLiteral("Instances");

// Creates path (and its parents) owner-only where it does not exist yet; an existing folder is
// left as the user set it. False when it cannot be made.
bool MakeFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return true;
    if (!QDir().mkpath(path)) return false;
    QFile::setPermissions(path, kOwnerOnly);
    return true;
}

QString FolderProblem(const QString& path) {
    return QStringLiteral("The studio's working folder \"%1\" cannot be created.").arg(QDir::toNativeSeparators(path));
}

// Files in a folder, hidden ones included, without subfolders.
QStringList FilesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A hidden save temporary of one of the studio's own files: ".Temp1.wav.saving-0badf00d".
bool IsSaveTemporaryOf(const QString& name, const QString& file) {
    static const QRegularExpression suffix(QStringLiteral("^\\.saving-[0-9a-f]{8}$"));
    if (!name.startsWith(QLatin1Char('.')) || name.size() != 1 + file.size() + 16) return false;
    return name.mid(1, file.size()).compare(file, Qt::CaseInsensitive) == 0 &&
           suffix.match(name.mid(1 + file.size())).hasMatch();
}

// A lock that takes over a lock file whose process is gone, and never one whose process lives.
std::unique_ptr<QLockFile> TryLock(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return nullptr;
    return lock;
}

}  // namespace

const StudioWorkspace::TempNames& StudioWorkspace::FixedTemps() {
    static const TempNames names{QStringLiteral("AudioPlayer.wav"), QStringLiteral("AudioMixer.wav"),
                                 QStringLiteral("Temp1.wav"), QStringLiteral("Temp2.wav")};
    return names;
}

const QStringList& StudioWorkspace::FixedTempNames() {
    static const QStringList names{FixedTemps().song, FixedTemps().mix, FixedTemps().voice, FixedTemps().clip};
    return names;
}

QString StudioWorkspace::TakeName() { return QStringLiteral("AudioRecorder.wav"); }

bool StudioWorkspace::IsLeftoverName(const QString& name) {
    for (const QString& fixed : FixedTempNames()) {
        if (name.compare(fixed, Qt::CaseInsensitive) == 0 || IsSaveTemporaryOf(name, fixed)) return true;
    }
    return false;
}

StudioWorkspace::StudioWorkspace(const QString& root) {
    QString base = root;
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    root_ = QDir::cleanPath(QDir(base).absolutePath()) + QLatin1Char('/');
    if (!MakeFolder(root_)) problem_ = FolderProblem(root_);

    auto ownerLock = std::make_unique<QLockFile>(root_ + kOwnerLock);
    // Age means nothing here: a studio may run for days.
    ownerLock->setStaleLockTime(0);
    if (ownerLock->tryLock(0)) {
        lock_ = std::move(ownerLock);
    } else {
        // Only a lock held by a live studio makes this one a second studio. A lock that cannot
        // even be written (a read-only workspace) decides nothing: work as the owner, whose files
        // are where they have always been, and let the editors say what fails.
        second_ = ownerLock->error() == QLockFile::LockFailedError;
    }
    RemoveAbandonedInstances();
    if (second_) {
        OpenAsSecond();
    } else {
        OpenAsOwner();
    }
    tempAtStart_ = FilesIn(temp_);
}

StudioWorkspace::~StudioWorkspace() = default;

void StudioWorkspace::OpenAsOwner() {
    temp_ = root_ + QStringLiteral("Temp/");
    take_ = root_ + TakeName();
    if (!MakeFolder(temp_) && problem_.isEmpty()) problem_ = FolderProblem(temp_);
    // No studio owned the workspace a moment ago, so whatever of ours lies in Temp was left by
    // one that did not get to close. The take at the root stays: it is the last take.
    for (const QString& name : FilesIn(temp_)) {
        if (IsLeftoverName(name)) QFile::remove(temp_ + name);
    }
    for (const QString& name : FilesIn(root_)) {
        if (IsSaveTemporaryOf(name, TakeName())) QFile::remove(root_ + name);
    }
}

void StudioWorkspace::OpenAsSecond() {
    const QString instances = root_ + kInstances + QLatin1Char('/');
    if (!MakeFolder(instances)) {
        problem_ = FolderProblem(instances);
    } else {
        // The lock comes first and the folder after it, so that a folder without its lock is
        // always one whose studio is gone.
        for (int attempt = 0; attempt < 16 && !lock_; ++attempt) {
            const QString id = QStringLiteral("%1-%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            if (QFileInfo::exists(instances + id + QStringLiteral(".lock")) || QFileInfo::exists(instances + id))
                continue;
            lock_ = TryLock(instances + id + QStringLiteral(".lock"));
            if (lock_) instanceDir_ = instances + id + QLatin1Char('/');
        }
        if (!lock_ || !MakeFolder(instanceDir_)) problem_ = FolderProblem(instances);
    }
    temp_ = instanceDir_.isEmpty() ? instances : instanceDir_;
    take_ = temp_ + TakeName();
}

// Instance folders whose studio is gone: their lock can be taken (or they have none).
void StudioWorkspace::RemoveAbandonedInstances() {
    const QString instances = root_ + kInstances + QLatin1Char('/');
    QDir dir(instances);
    if (!dir.exists()) return;
    QStringList ids;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name.endsWith(QStringLiteral(".lock"))) ids << name.chopped(5);
    }
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!ids.contains(name)) ids << name;
    }
    for (const QString& id : ids) {
        const std::unique_ptr<QLockFile> lock = TryLock(instances + id + QStringLiteral(".lock"));
        if (!lock) continue;
        const QFileInfo folder(instances + id);
        if (folder.isDir() && !folder.isSymLink()) QDir(folder.filePath()).removeRecursively();
        lock->unlock();
    }
}

void StudioWorkspace::Clear() {
    if (second_) {
        if (!instanceDir_.isEmpty()) QDir(instanceDir_).removeRecursively();
        if (lock_) lock_->unlock();
        return;
    }
    QDir temp(temp_);
    if (!temp.exists()) return;
    for (const QString& name : FilesIn(temp_)) {
        bool ours = IsLeftoverName(name);
        if (!ours && !tempAtStart_.contains(name)) {
            // Named after a fixed file by appending to it (".Temp1.wav.part"): ours only when it
            // appeared during this run.
            const QString bare = name.startsWith(QLatin1Char('.')) ? name.mid(1) : name;
            for (const QString& fixed : FixedTempNames()) ours = ours || bare.startsWith(fixed, Qt::CaseInsensitive);
        }
        if (ours) QFile::remove(temp.filePath(name));
    }
}

}  // namespace sonavel
