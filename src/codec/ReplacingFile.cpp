// Careful replacement of a file: written beside it, flushed, and renamed into place.
#include "codec/ReplacingFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "codec/Errors.h"
#include "codec/FileHandle.h"
#include "codec/FilePaths.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sonavel {
namespace codec {

namespace fs = std::filesystem;

// ---- ReplacingFile ------------------------------------------------------------------------------

namespace {

std::atomic<bool> gUseUnnamedFiles{true};

[[noreturn]] void FailSave(ErrorKind kind, const std::string& target, const std::string& reason) {
    Fail(kind, "Cannot save", target, reason);
}

#if !defined(_WIN32)
// The folder's longest file name; 255 bytes where the system does not say.
size_t NameMax(const std::string& dir) {
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

void SyncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot flush a folder (EINVAL); the rename is as safe as they allow.
    ::fsync(fd);
    ::close(fd);
}
#endif

}  // namespace

void ReplacingFile::UseUnnamedFiles(bool use) { gUseUnnamedFiles = use; }

std::string ReplacingFile::HiddenName() const {
    static thread_local std::mt19937_64 generator([] {
        std::random_device entropy;
        return (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
    }());
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".saving-%08llx",
                  static_cast<unsigned long long>(generator() & 0xffffffffULL));
    std::string base = PathToUtf8(PathFromUtf8(realUtf8_).filename());
#if defined(_WIN32)
    const size_t limit = 255;
#else
    const size_t limit = NameMax(dirUtf8_);
#endif
    // "." + base + suffix must fit: a long name is cut, never inside a UTF-8 character.
    const size_t fixed = 1 + std::char_traits<char>::length(suffix);
    if (base.size() + fixed > limit) {
        size_t cut = limit > fixed ? limit - fixed : 0;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    return "." + base + suffix;
}

#if defined(_WIN32)

ReplacingFile::ReplacingFile(const std::string& targetUtf8) : targetUtf8_(targetUtf8), realUtf8_(targetUtf8) {
    const fs::path target = PathFromUtf8(targetUtf8);
    if (target.filename().empty()) FailSave(ErrorKind::NotFound, targetUtf8, "no file name was given");
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) FailSave(ErrorKind::NotRegularFile, targetUtf8, "a folder of that name exists");
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            FailSave(ErrorKind::NotRegularFile, targetUtf8, "it is not an ordinary file but a device or pipe");
        }
        if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
            FailSave(ErrorKind::ReadOnly, targetUtf8, "the file is write-protected");
        }
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    dirUtf8_ = PathToUtf8(dir);
    if (!fs::is_directory(dir, ec)) {
        FailSave(ErrorKind::NotFound, targetUtf8, "the folder \"" + dirUtf8_ + "\" does not exist");
    }
    CreateTemp();
}

void ReplacingFile::CreateTemp() {
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string temp = PathToUtf8(PathFromUtf8(dirUtf8_) / PathFromUtf8(HiddenName()));
        errno = 0;
        cfile::FilePtr file(std::fopen(temp.c_str(), "wbx"));
        if (file) {
            tempUtf8_ = temp;
            return;
        }
        if (errno == EEXIST) continue;
        FailSave(KindOfErrno(errno), targetUtf8_,
                 "cannot create a file in \"" + dirUtf8_ + "\" (" + SystemErrorText(errno) + ")");
    }
    FailSave(ErrorKind::Other, targetUtf8_, "no temporary file name is free in \"" + dirUtf8_ + "\"");
}

ReplacingFile::~ReplacingFile() {
    std::error_code ec;
    if (!committed_ && !tempUtf8_.empty()) fs::remove(PathFromUtf8(tempUtf8_), ec);
}

void ReplacingFile::Commit() {
    std::error_code ec;
    fs::rename(PathFromUtf8(tempUtf8_), PathFromUtf8(realUtf8_), ec);
    if (ec) {
        FailSave(KindOfErrno(ec.value()), targetUtf8_,
                 "the finished file could not be put in place (" + SystemErrorText(ec.value()) + ")");
    }
    committed_ = true;
}

#else

ReplacingFile::ReplacingFile(const std::string& targetUtf8) : targetUtf8_(targetUtf8) {
    fs::path real = PathFromUtf8(targetUtf8);
    if (real.filename().empty() || real.filename() == "." || real.filename() == "..") {
        FailSave(ErrorKind::NotFound, targetUtf8, "no file name was given");
    }
    // Follow links to the file they lead to: that file is replaced, in its own folder, and the
    // links keep leading to it.
    struct stat st {};
    for (int hops = 0;; ++hops) {
        if (::lstat(PathToUtf8(real).c_str(), &st) != 0) {
            const int error = errno;
            if (error == ENOENT) break;  // a new file (or a link to a file still to be made)
            if (error == ENOTDIR) {
                FailSave(ErrorKind::NotFound, targetUtf8, "a part of the path is not a folder");
            }
            FailSave(KindOfErrno(error), targetUtf8, SystemErrorText(error));
        }
        existed_ = true;
        if (!S_ISLNK(st.st_mode)) break;
        if (hops >= 40) FailSave(ErrorKind::NotFound, targetUtf8, "it is a link that leads in a circle");
        std::error_code ec;
        const fs::path next = fs::read_symlink(real, ec);
        if (ec) FailSave(KindOfErrno(ec.value()), targetUtf8, SystemErrorText(ec.value()));
        real = next.is_absolute() ? next : real.parent_path() / next;
        existed_ = false;
    }
    realUtf8_ = PathToUtf8(real);
    if (existed_) {
        if (S_ISDIR(st.st_mode)) FailSave(ErrorKind::NotRegularFile, targetUtf8, "a folder of that name exists");
        if (!S_ISREG(st.st_mode)) {
            FailSave(ErrorKind::NotRegularFile, targetUtf8,
                     "it is not an ordinary file but a device, pipe or socket; nothing was written");
        }
        // Write protection is respected even by those the system would let through (root).
        if ((st.st_mode & 0222) == 0) FailSave(ErrorKind::ReadOnly, targetUtf8, "the file is write-protected");
        if (::faccessat(AT_FDCWD, realUtf8_.c_str(), W_OK, AT_EACCESS) != 0) {
            const int error = errno;
            if (error == EROFS) FailSave(ErrorKind::ReadOnly, targetUtf8, "the disk is read-only");
            if (error == EACCES || error == EPERM) {
                FailSave(ErrorKind::ReadOnly, targetUtf8, "the file is write-protected: you may not change it");
            }
        }
        oldMode_ = st.st_mode & 07777;
        oldUid_ = st.st_uid;
        oldGid_ = st.st_gid;
    }

    const fs::path dir = real.has_parent_path() ? real.parent_path() : fs::path(".");
    dirUtf8_ = PathToUtf8(dir);
    struct stat dirStat {};
    if (::stat(dirUtf8_.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
        FailSave(ErrorKind::NotFound, targetUtf8, "the folder \"" + dirUtf8_ + "\" does not exist");
    }
    CreateTemp();
}

void ReplacingFile::CreateTemp() {
    auto folderFails = [this](int error) {
        if (error == EACCES || error == EPERM || error == EROFS) {
            FailSave(error == EROFS ? ErrorKind::ReadOnly : ErrorKind::AccessDenied, targetUtf8_,
                     "the folder \"" + dirUtf8_ + "\" is not writable (" + SystemErrorText(error) + ")");
        }
        FailSave(KindOfErrno(error), targetUtf8_,
                 "cannot create a file in \"" + dirUtf8_ + "\" (" + SystemErrorText(error) + ")");
    };
#if defined(O_TMPFILE)
    if (gUseUnnamedFiles) {
        // 0666 less the umask, as for any new file; an old file's mode is applied at Commit.
        const int fd = ::open(dirUtf8_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The writers open the file by a path: the process's own link to the descriptor.
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            if (::access(path.c_str(), W_OK) == 0) {
                fd_ = fd;
                tempUtf8_ = path;
                unnamed_ = true;
                return;
            }
            ::close(fd);
        } else if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOSPC
#ifdef EDQUOT
                   || errno == EDQUOT
#endif
        ) {
            folderFails(errno);
        }
        // Otherwise the file system has no unnamed files: a hidden one does.
    }
#endif
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string temp = PathToUtf8(PathFromUtf8(dirUtf8_) / PathFromUtf8(HiddenName()));
        // Exclusive: two saves never share a temporary file.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tempUtf8_ = temp;
            return;
        }
        if (errno == EEXIST) continue;
        folderFails(errno);
    }
    FailSave(ErrorKind::Other, targetUtf8_, "no temporary file name is free in \"" + dirUtf8_ + "\"");
}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !unnamed_ && !tempUtf8_.empty()) ::unlink(tempUtf8_.c_str());
}

void ReplacingFile::Commit() {
    // The data reaches the disk before the name does (delayed allocation can still fail here).
    if (::fsync(fd_) != 0) {
        FailSave(KindOfErrno(errno), targetUtf8_, "writing failed (" + SystemErrorText(errno) + ")");
    }
    if (existed_) {
        // Owner and group go back where the system allows it (root; a group one belongs to),
        // then the old permissions, which chown may have cleared of set-id bits.
        if (::fchown(fd_, oldUid_, oldGid_) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), oldGid_);
        }
        ::fchmod(fd_, oldMode_);
    }
    auto putInPlace = [this](int error) {
        FailSave(KindOfErrno(error), targetUtf8_,
                 "the finished file could not be put in place (" + SystemErrorText(error) + ")");
    };
    if (unnamed_) {
        // A new target gets its name in one step; an old one is replaced by a rename from a
        // hidden name, which exists only for that moment.
        if (!existed_ && ::linkat(AT_FDCWD, tempUtf8_.c_str(), AT_FDCWD, realUtf8_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            committed_ = true;
            SyncFolder(dirUtf8_);
            return;
        }
        if (!existed_ && errno != EEXIST) putInPlace(errno);
        std::string hidden;
        for (int attempt = 0; attempt < 32 && hidden.empty(); ++attempt) {
            const std::string name = PathToUtf8(PathFromUtf8(dirUtf8_) / PathFromUtf8(HiddenName()));
            if (::linkat(AT_FDCWD, tempUtf8_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                hidden = name;
            } else if (errno != EEXIST) {
                putInPlace(errno);
            }
        }
        if (hidden.empty()) putInPlace(EEXIST);
        if (::rename(hidden.c_str(), realUtf8_.c_str()) != 0) {
            const int error = errno;
            ::unlink(hidden.c_str());
            putInPlace(error);
        }
    } else if (::rename(tempUtf8_.c_str(), realUtf8_.c_str()) != 0) {
        putInPlace(errno);
    }
    committed_ = true;
    SyncFolder(dirUtf8_);
}

#endif

}  // namespace codec

}  // namespace sonavel
