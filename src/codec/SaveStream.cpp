// SaveStream: stdio writes whose failures name the file the user saves.
#include "codec/SaveStream.h"

#include <cerrno>
#include <cstdio>

#include "codec/Errors.h"

namespace sonavel::codec {

SaveStream::SaveStream(const std::string& tempPath, const std::string& shown) : shown_(shown) {
    errno = 0;
    file_.reset(std::fopen(tempPath.c_str(), "wb"));
    if (!file_) {
        const int error = errno;
        Fail(KindOfErrno(error), "Cannot save", shown_, SystemErrorText(error));
    }
}

void SaveStream::Write(const void* data, size_t itemBytes, size_t count) {
    if (count > 0 && std::fwrite(data, itemBytes, count, file_.get()) != count) Failed();
}

void SaveStream::Rewind() {
    if (std::fseek(file_.get(), 0, SEEK_SET) != 0) Failed();
}

void SaveStream::Close() {
    if (std::fflush(file_.get()) != 0) Failed();
    if (std::fclose(file_.release()) != 0) Failed();
}

void SaveStream::Failed() const { FailWriting(shown_, errno); }

}  // namespace sonavel::codec
