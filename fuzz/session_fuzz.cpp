// Fuzz target: any bytes as the studio's Session.json.
#include <cstddef>
#include <cstdint>

#include "workspace/SessionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const sonavel::SessionRead read = sonavel::SessionFile::Decode(bytes);
    // A session read is one the studio writes again and reads back the same.
    if (read.status == sonavel::SessionRead::Status::kRead) {
        const sonavel::SessionRead again = sonavel::SessionFile::Decode(sonavel::SessionFile::Encode(read.data));
        if (again.status != sonavel::SessionRead::Status::kRead || !(again.data == read.data)) __builtin_trap();
    }
    return 0;
}
