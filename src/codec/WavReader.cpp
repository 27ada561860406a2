// PcmWavReader: the RIFF header walked by hand and the samples read in blocks as they lie on disk.
#include "codec/WavReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "codec/Errors.h"
#include "codec/FilePaths.h"
#include "codec/Limits.h"
#include "codec/TagText.h"

namespace sonavel::codec {

namespace {

uint32_t GetLe(const unsigned char* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

// Seeks to an absolute offset; fseek takes a long, which is 32 bits on some systems.
bool SeekTo(std::FILE* file, int64_t offset) {
    return offset >= 0 && offset <= LONG_MAX && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

// The title and artist of a LIST INFO chunk's body (INAM and IART, NUL-terminated texts).
void ReadInfoTags(const std::string& body, SongTags& tags) {
    for (size_t at = 4; at + 8 <= body.size();) {
        const auto* head = reinterpret_cast<const unsigned char*>(body.data() + at);
        const size_t size = GetLe(head + 4, 4);
        if (size > body.size() - at - 8) break;
        const std::string text = body.substr(at + 8, size);
        if (std::memcmp(head, "INAM", 4) == 0) tags.title = CleanTagText(text);
        if (std::memcmp(head, "IART", 4) == 0) tags.artist = CleanTagText(text);
        at += 8 + size + (size & 1);
    }
}

// Walks the chunks of an open file from its start. A LIST chunk after the data is still read
// when the data is whole: many writers put their tags at the end.
bool WalkChunks(std::FILE* file, int64_t fileBytes, WavLayout& layout) {
    unsigned char riff[12];
    if (std::fread(riff, 1, sizeof riff, file) != sizeof riff) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;

    bool haveFormat = false;
    bool haveData = false;
    int64_t at = 12;
    for (int chunks = 0; at + 8 <= fileBytes && chunks < 64; ++chunks) {
        unsigned char head[8];
        if (!SeekTo(file, at) || std::fread(head, 1, sizeof head, file) != sizeof head) break;
        at += 8;
        const int64_t size = GetLe(head + 4, 4);
        const int64_t padded = size + (size & 1);
        if (std::memcmp(head, "fmt ", 4) == 0 && !haveData) {
            // fmt must come first, as every reader expects; a second one is a damaged file.
            if (size < 16 || haveFormat || size > fileBytes - at) return false;
            unsigned char fmt[16];
            if (std::fread(fmt, 1, sizeof fmt, file) != sizeof fmt) return false;
            layout.formatTag = static_cast<int>(GetLe(fmt, 2));
            layout.channels = static_cast<int>(GetLe(fmt + 2, 2));
            layout.sampleRate = GetLe(fmt + 4, 4);
            layout.blockAlign = static_cast<int>(GetLe(fmt + 12, 2));
            layout.bitsPerSample = static_cast<int>(GetLe(fmt + 14, 2));
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0 && !haveData) {
            if (!haveFormat) return false;
            haveData = true;
            layout.dataOffset = at;
            layout.dataDeclared = size;
            layout.dataPresent = layout.DeclaresLength() ? std::min(size, fileBytes - at) : fileBytes - at;
            // Only a whole data chunk has anything after it.
            if (!layout.DeclaresLength() || padded > fileBytes - at) break;
        } else if (std::memcmp(head, "LIST", 4) == 0 && size >= 4 && size <= 65536 && size <= fileBytes - at) {
            std::string body(static_cast<size_t>(size), '\0');
            if (std::fread(body.data(), 1, body.size(), file) != body.size()) break;
            if (body.compare(0, 4, "INFO") == 0) ReadInfoTags(body, layout.tags);
        }
        at += padded;
    }
    return haveFormat && haveData;
}

}  // namespace

bool ReadWavLayout(const std::string& path, WavLayout& layout) {
    layout = WavLayout{};
    std::error_code ec;
    const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(PathFromUtf8(path), ec));
    if (ec) return false;
    cfile::FilePtr file(std::fopen(path.c_str(), "rb"));
    return file && WalkChunks(file.get(), fileBytes, layout);
}

bool PcmWavReader::Open(const std::string& path) {
    std::error_code ec;
    const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(PathFromUtf8(path), ec));
    if (ec) return false;
    cfile::FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    WavLayout layout;
    if (!WalkChunks(file.get(), fileBytes, layout)) return false;
    // A streamed file (no size in its header) is the general decoder's business.
    if (layout.formatTag != 1 || layout.bitsPerSample != 16 || (layout.channels != 1 && layout.channels != 2) ||
        !FormatProblem(layout.sampleRate, layout.channels).empty() || layout.blockAlign != layout.channels * 2 ||
        !layout.DeclaresLength()) {
        return false;
    }
    const int64_t frames = layout.dataPresent / layout.blockAlign;
    if (frames > kMaxFrames || !SeekTo(file.get(), layout.dataOffset)) return false;
    layout_ = layout;
    frames_ = frames;
    framesLeft_ = frames;
    file_ = std::move(file);
    return true;
}

int64_t PcmWavReader::Read(int16_t* out, int64_t maxFrames, const std::string& shownPath) {
    const int64_t want = std::min(maxFrames, framesLeft_);
    if (want <= 0) return 0;
    const size_t count = static_cast<size_t>(want) * layout_.channels;
    errno = 0;
    if (std::fread(out, sizeof(int16_t), count, file_.get()) != count) {
        const int error = std::ferror(file_.get()) != 0 ? errno : 0;
        Fail(error != 0 ? KindOfErrno(error) : ErrorKind::NotAudio, "Cannot read", shownPath,
             error != 0 ? SystemErrorText(error) : std::string("the file ends early: it is cut or damaged"));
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
