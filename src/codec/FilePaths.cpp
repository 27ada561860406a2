// UTF-8 paths, input file checks, same-file detection and the file size signal.
#include "codec/FilePaths.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include "codec/Codec.h"
#include "codec/Errors.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace sonavel {
namespace codec {

namespace fs = std::filesystem;

// Converts between UTF-8 strings and filesystem paths, and builds the file checks on that. Going
// through u8string fixes the encoding as UTF-8 whatever the locale. CheckInputFile tests
// existence, type, access and size in that order and throws at the first failure, so later tests
// can rely on earlier ones. IsSameFile asks the file system first and compares resolved paths when
// that gives no answer.
fs::path PathFromUtf8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string PathToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

int64_t CheckInputFile(const char* what, const std::string& path) {
    const fs::path file = PathFromUtf8(path);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) {
        // exists can be false while ec is clear, so ENOENT stands in for the missing code.
        const int error = ec ? ec.value() : ENOENT;
        if (error == ENOENT) {
            std::error_code linkEc;
            // symlink_status looks at the link itself, which tells a dangling link from a name
            // that is not there.
            if (fs::is_symlink(fs::symlink_status(file, linkEc))) {
                Fail(ErrorKind::NotFound, what, path, "it is a link to a file that does not exist");
            }
            Fail(ErrorKind::NotFound, what, path, "the file does not exist");
        }
        if (error == EACCES) Fail(ErrorKind::AccessDenied, what, path, "access to its folder is denied");
        Fail(KindOfErrno(error), what, path, SystemErrorText(error));
    }
    if (fs::is_directory(status)) Fail(ErrorKind::NotRegularFile, what, path, "it is a folder, not an audio file");
    // Pipes and devices could block or stream for ever.
    if (!fs::is_regular_file(status)) {
        Fail(ErrorKind::NotRegularFile, what, path, "it is not an ordinary file but a device, pipe or socket");
    }
#if !defined(_WIN32)
    if (::access(path.c_str(), R_OK) != 0 && errno == EACCES) {
        Fail(ErrorKind::AccessDenied, what, path, "you may not read it (access is denied)");
    }
#endif
    // This is a fresh query: the file may have gone since status was read, hence the second check
    // of ec.
    const auto bytes = fs::file_size(file, ec);
    if (ec) Fail(KindOfErrno(ec.value()), what, path, SystemErrorText(ec.value()));
    if (bytes == 0) Fail(ErrorKind::NotAudio, what, path, "the file is empty");
    return static_cast<int64_t>(bytes);
}

}  // namespace codec

bool IsSameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    const fs::path pa = codec::PathFromUtf8(a);
    const fs::path pb = codec::PathFromUtf8(b);
    std::error_code ec;
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
        // equivalent compares the files themselves, so hard links and symbolic links to one file
        // count as the same.
        const bool same = fs::equivalent(pa, pb, ec);
        if (!ec) return same;
    }
    std::error_code ecA;
    std::error_code ecB;
    // For a file still to be created, the existing part of the path is resolved and the rest
    // normalized: with an ordinary folder a, "/m/a/../n.wav" equals "/m/n.wav". An error on either
    // side gives false.
    const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ecA), ecA);
    const fs::path cb = fs::weakly_canonical(fs::absolute(pb, ecB), ecB);
    return !ecA && !ecB && ca == cb;
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
    // With the signal ignored, a write past the size limit fails with EFBIG instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

}  // namespace sonavel
