// SaveStream: the stdio stream a save writes its temporary file through, failing in the saved file's name.
#pragma once

#include <cstddef>
#include <string>

#include "codec/FileHandle.h"

namespace sonavel::codec {

// Every failure is `Cannot save "shown": ...`, the reason errno's; the temporary file stays for
// its ReplacingFile to remove.
class SaveStream {
public:
    // Creates (or empties) tempPath.
    SaveStream(const std::string& tempPath, const std::string& shown);

    // Writes count items of itemBytes each; nothing to write is no call.
    void Write(const void* data, size_t itemBytes, size_t count);
    // Back to the first byte, e.g. to write a header again once the sizes are known.
    void Rewind();
    // Buffered data may only fail here (a full disk shows at the last flush).
    void Close();

private:
    [[noreturn]] void Failed() const;

    static constexpr size_t kWritebackBytes = size_t{4} << 20;

    std::string shown_;
    cfile::FilePtr file_;
    size_t unflushedBytes_ = 0;  // written since the disk was last asked to take it
    int64_t writtenBack_ = 0;    // the file up to here was handed to the disk
};

}  // namespace sonavel::codec
