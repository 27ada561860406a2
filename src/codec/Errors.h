// Error texts and kinds of the codecs: errno and FFmpeg codes in a user's words, the file-naming AudioError.
#pragma once

#include <string>

#include "audio/AudioTypes.h"

namespace sonavel::codec {

// Silences FFmpeg's own console log (its reasons reach the user through our errors instead);
// SONAVEL_FFMPEG_LOG=1 in the environment keeps it for debugging.
void QuietLibraryLog();

// FFmpeg's text for an AVERROR code, e.g. "Invalid data found when processing input".
std::string AvErrorText(int code);
// The kind of failure an AVERROR code stands for (system errors by their errno, else `otherwise`).
ErrorKind KindOfAvError(int code, ErrorKind otherwise);

// A message for errno-style failures in words a user understands ("the disk is full", ...).
std::string SystemErrorText(int errnoValue);
// The kind of failure an errno value stands for.
ErrorKind KindOfErrno(int errnoValue);

// `What "path": reason`, e.g. Cannot open "song.mp3": Invalid data found when processing input.
// The action is Save when what begins with "Cannot save", else Open.
AudioErrorInfo MakeError(ErrorKind kind, const char* what, const std::string& path, const std::string& reason);
[[noreturn]] void Fail(ErrorKind kind, const char* what, const std::string& path, const std::string& reason);

// The refusals every save shares, each `Cannot save "path": ...`: audio of no valid rate and channels,
// a format no writer has, and an empty file where the caller refuses one.
[[noreturn]] void FailNoValidFormat(const std::string& path, int rate, int channels);
[[noreturn]] void FailUnknownFormat(const std::string& path, FileFormat format);
[[noreturn]] void FailNothingToSave(const std::string& path);

// `Cannot save "shown": writing failed (reason)`, the reason errno's.
[[noreturn]] void FailWriting(const std::string& shown, int errnoValue);
// The same for writes through a library that sets errno only when the stream under it failed:
// 0 is the library's own failure, "the file is incomplete".
[[noreturn]] void FailLibraryWriting(const std::string& shown, int errnoValue);

}  // namespace sonavel::codec
