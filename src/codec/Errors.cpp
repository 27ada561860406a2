// Error texts and kinds of the codecs.
#include "codec/Errors.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace sonavel {
namespace codec {

// Turns errno values and FFmpeg codes into a reason text and an ErrorKind, and throws the two as
// an AudioError that names the file. Text and kind come from separate switches over errno, so a
// new case has to be considered in both. FFmpeg codes are first reduced to errno where they carry
// one. The refusal and writing helpers all end in Fail, which has MakeError fill the info and then
// throws. The only state kept is the once flag around the log setting.
void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only the variable's presence counts: a value of 0 also leaves FFmpeg's log level alone.
        if (std::getenv("SONAVEL_FFMPEG_LOG") == nullptr) av_log_set_level(AV_LOG_QUIET);
    });
}

std::string SystemErrorText(int errnoValue) {
    switch (errnoValue) {
        case ENOSPC:
            return "the disk is full";
#ifdef EDQUOT
        case EDQUOT:
            return "the disk quota is used up";
#endif
        case EFBIG:
            return "file too large: it would pass the file size limit set for this session";
        case EACCES:
        case EPERM:
            return "access is denied";
        case EROFS:
            return "the disk is read-only";
        case ENOENT:
            return "no such file or folder";
        case ENOTDIR:
            return "a part of the path is not a folder";
        case EISDIR:
            return "it is a folder, not a file";
#ifdef ELOOP
        case ELOOP:
            return "it is a link that leads in a circle";
#endif
        case ENAMETOOLONG:
            return "the name is too long for the file system";
        case ENOMEM:
            return "there is not enough memory";
        case EIO:
            return "the disk reports an input/output error";
        default:
            return std::generic_category().message(errnoValue);
    }
}

ErrorKind KindOfErrno(int errnoValue) {
    switch (errnoValue) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return ErrorKind::DiskFull;
        case EFBIG:
            return ErrorKind::FileTooLarge;
        case EACCES:
        case EPERM:
            return ErrorKind::AccessDenied;
        case EROFS:
            return ErrorKind::ReadOnly;
        // A path that breaks at any point counts as not found; SystemErrorText keeps the causes
        // apart.
        case ENOENT:
        case ENOTDIR:
#ifdef ELOOP
        case ELOOP:
#endif
            return ErrorKind::NotFound;
        case EISDIR:
            return ErrorKind::NotRegularFile;
        case ENOMEM:
            return ErrorKind::OutOfMemory;
        // ENAMETOOLONG and EIO end here although they have texts of their own, and KindOfAvError
        // takes Other as "no specific kind".
        default:
            return ErrorKind::Other;
    }
}

// Codes from -1 to -4095 are read as errno, so AVERROR(ENOSPC) gives "the disk is full". FFmpeg's
// own codes are negative numbers of far greater size and pass on to the later steps.
std::string AvErrorText(int code) {
    // AVERROR(errno) is the negated errno on every platform FFmpeg supports.
    if (code < 0 && -code < 4096) return SystemErrorText(-code);
    if (code == AVERROR_EOF) return "the file ends early: it is cut or damaged";
    // av_strerror writes a generic text even for a code it does not know, so its result needs no
    // check.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

ErrorKind KindOfAvError(int code, ErrorKind otherwise) {
    if (code < 0 && -code < 4096) {
        const ErrorKind kind = KindOfErrno(-code);
        // The caller's kind fills in only where errno gives none: AVERROR(ENOENT) is NotFound
        // whatever was passed, while AVERROR(EIO) yields `otherwise`.
        return kind != ErrorKind::Other ? kind : otherwise;
    }
    return otherwise;
}

AudioErrorInfo MakeError(ErrorKind kind, const char* what, const std::string& path, const std::string& reason) {
    AudioErrorInfo info;
    info.kind = kind;
    const std::string verb(what);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. Rewording the "Cannot save" passed by the helpers below would turn their action into
    // Open.
    info.action = verb.rfind("Cannot save", 0) == 0 ? FileAction::Save : FileAction::Open;
    info.file = path;
    info.reason = reason;
    info.message = verb + " \"" + path + "\": " + reason;
    return info;
}

void Fail(ErrorKind kind, const char* what, const std::string& path, const std::string& reason) {
    throw AudioError(MakeError(kind, what, path, reason));
}

void FailNoValidFormat(const std::string& path, int rate, int channels) {
    Fail(ErrorKind::Unsupported, "Cannot save", path,
         "the audio has no valid format (" + std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels)");
}

void FailUnknownFormat(const std::string& path, FileFormat format) {
    Fail(ErrorKind::Unsupported, "Cannot save", path,
         "unknown file format " + std::to_string(static_cast<int>(format)));
}

void FailNothingToSave(const std::string& path) {
    Fail(ErrorKind::NothingToSave, "Cannot save", path, "there is no audio to save: it would be an empty file");
}

void FailWriting(const std::string& shown, int errnoValue) {
    Fail(KindOfErrno(errnoValue), "Cannot save", shown, "writing failed (" + SystemErrorText(errnoValue) + ")");
}

void FailLibraryWriting(const std::string& shown, int errnoValue) {
    // FailWriting does not return, so the general message below is reached only for 0.
    if (errnoValue != 0) FailWriting(shown, errnoValue);
    Fail(ErrorKind::Other, "Cannot save", shown, "writing failed (the file is incomplete)");
}

}  // namespace codec

}  // namespace sonavel
