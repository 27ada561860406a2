// PcmWavReader: the RIFF header walked by hand and the samples read in blocks as they lie on disk.
#include "engine/WavReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/CodecSupport.h"

namespace sonavel::codec {

namespace {

uint32_t GetLe(const unsigned char* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

// Skips bytes forward; fseek takes a long, which is 32 bits on some systems.
bool Skip(std::FILE* file, int64_t bytes) {
    return bytes <= LONG_MAX && std::fseek(file, static_cast<long>(bytes), SEEK_CUR) == 0;
}

}  // namespace

bool PcmWavReader::Open(const std::string& path) {
    std::error_code ec;
    const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(PathFromUtf8(path), ec));
    if (ec) return false;
    cfile::FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;

    unsigned char riff[12];
    if (std::fread(riff, 1, sizeof riff, file.get()) != sizeof riff) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;

    bool haveFormat = false;
    int64_t at = 12;
    // Chunks in any order until the data; fmt must come first, as every reader expects.
    while (at + 8 <= fileBytes) {
        unsigned char head[8];
        if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) return false;
        at += 8;
        const int64_t size = GetLe(head + 4, 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16 || haveFormat) return false;
            unsigned char fmt[16];
            if (std::fread(fmt, 1, sizeof fmt, file.get()) != sizeof fmt) return false;
            const uint32_t tag = GetLe(fmt, 2);
            channels_ = static_cast<int>(GetLe(fmt + 2, 2));
            sampleRate_ = static_cast<int>(GetLe(fmt + 4, 4));
            const uint32_t blockAlign = GetLe(fmt + 12, 2);
            const uint32_t bits = GetLe(fmt + 14, 2);
            if (tag != 1 || bits != 16 || (channels_ != 1 && channels_ != 2) || sampleRate_ <= 0 ||
                sampleRate_ > 384000 || blockAlign != static_cast<uint32_t>(channels_) * 2) {
                return false;
            }
            haveFormat = true;
            // Ignore any extension of the format; chunks are padded to an even size.
            const int64_t rest = size - 16 + (size & 1);
            if (rest > 0 && !Skip(file.get(), rest)) return false;
            at += size + (size & 1);
        } else if (std::memcmp(head, "data", 4) == 0) {
            // A streamed or truncated file (a size of 0, or more than the file holds) is the
            // general decoder's business.
            if (!haveFormat || size == 0 || size > fileBytes - at) return false;
            frames_ = size / (int64_t{channels_} * 2);
            if (frames_ == 0 || frames_ > kMaxFrames) return false;
            framesLeft_ = frames_;
            file_ = std::move(file);
            return true;
        } else {
            const int64_t skip = size + (size & 1);
            if (skip > fileBytes - at || !Skip(file.get(), skip)) return false;
            at += skip;
        }
    }
    return false;
}

int64_t PcmWavReader::Read(int16_t* out, int64_t maxFrames, const std::string& shownPath) {
    const int64_t want = std::min(maxFrames, framesLeft_);
    if (want <= 0) return 0;
    const size_t count = static_cast<size_t>(want) * channels_;
    errno = 0;
    if (std::fread(out, sizeof(int16_t), count, file_.get()) != count) {
        Fail("Cannot read", shownPath,
             std::ferror(file_.get()) != 0 ? SystemErrorText(errno) : std::string("the file ends early"));
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < count; ++i) {
            const auto v = static_cast<uint16_t>(out[i]);
            out[i] = static_cast<int16_t>(static_cast<uint16_t>((v << 8) | (v >> 8)));
        }
    }
    framesLeft_ -= want;
    return want;
}

}  // namespace sonavel::codec
