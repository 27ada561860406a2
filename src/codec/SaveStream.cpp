// SaveStream: stdio writes whose failures name the file the user saves.
#include "codec/SaveStream.h"

#include <fcntl.h>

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
    // What was written goes to the disk while the rest is made, so that the flush before the file is put in
    // place (which a save waits for) has little left to do. A hint only: its failure changes nothing.
    unflushedBytes_ += itemBytes * count;
    if (unflushedBytes_ >= kWritebackBytes) {
        unflushedBytes_ = 0;
        if (std::fflush(file_.get()) != 0) Failed();
        const off_t at = ftello(file_.get());
        if (at > writtenBack_) {
            ::sync_file_range(fileno(file_.get()), writtenBack_, at - writtenBack_, SYNC_FILE_RANGE_WRITE);
            writtenBack_ = at;
        }
    }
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
