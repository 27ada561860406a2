// A private working folder for one run of a command-line tool, and the removal of those whose run is gone.
#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace sonavel {

// <parent>/<prefix>-<pid>-XXXXXX, owner-only, locked by the process for its life and removed
// with everything in it when the object goes. A run that is killed cannot remove its folder:
// the next run of the same tool removes every folder of its prefix that no live process owns
// (its lock can be taken, or it has none and the process named in it is gone). Folders of other
// users, links and other names are left alone.
class ScratchFolder {
public:
    // Removes the abandoned folders first, then makes this run's. Never throws: IsValid() and
    // ErrorText() tell. parent defaults to the system's temporary folder (TMPDIR).
    explicit ScratchFolder(const QString& prefix, const QString& parent = QString());
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool IsValid() const { return !path_.isEmpty(); }
    // Why the folder could not be made, naming the parent folder.
    const QString& ErrorText() const { return error_; }
    // The folder, without a trailing separator.
    const QString& Path() const { return path_; }
    QString FilePath(const QString& name) const;

    // Removes the folders of prefix in parent that no live process owns; returns how many.
    static int RemoveAbandoned(const QString& prefix, const QString& parent);

private:
    QString path_;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace sonavel
