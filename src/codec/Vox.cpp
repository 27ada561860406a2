// VOX (headerless Dialogic/OKI 4-bit ADPCM) through libsndfile: writing 8000 Hz mono and reading it back.
#include "codec/Vox.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "codec/Codec.h"
#include "codec/Errors.h"
#include "codec/FilePaths.h"
#include "codec/Limits.h"
#include "codec/Resample.h"

namespace sonavel {
namespace codec {

namespace {
// libsndfile writes VOX in pieces of a few hundred bytes, each its own system call when it owns
// the file; through a buffered stdio stream those thousands of calls become a handful.
int64_t Tell(std::FILE* file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

int Seek(std::FILE* file, int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(file, offset, whence);
#else
    return fseeko(file, static_cast<off_t>(offset), whence);
#endif
}

SF_VIRTUAL_IO StdioIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) -> sf_count_t {
        auto* file = static_cast<std::FILE*>(user);
        const int64_t at = Tell(file);
        if (at < 0 || Seek(file, 0, SEEK_END) != 0) return -1;
        const int64_t length = Tell(file);
        return Seek(file, at, SEEK_SET) == 0 ? length : -1;
    };
    io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto* file = static_cast<std::FILE*>(user);
        return Seek(file, offset, whence) == 0 ? Tell(file) : -1;
    };
    io.read = [](void* data, sf_count_t bytes, void* user) -> sf_count_t {
        return static_cast<sf_count_t>(std::fread(data, 1, static_cast<size_t>(bytes), static_cast<std::FILE*>(user)));
    };
    io.write = [](const void* data, sf_count_t bytes, void* user) -> sf_count_t {
        return static_cast<sf_count_t>(std::fwrite(data, 1, static_cast<size_t>(bytes), static_cast<std::FILE*>(user)));
    };
    io.tell = [](void* user) -> sf_count_t { return Tell(static_cast<std::FILE*>(user)); };
    return io;
}
}  // namespace

SF_INFO VoxInfo(int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | SF_FORMAT_VOX_ADPCM;
    return info;
}

sndfile::SndfilePtr OpenVoxForReading(const std::string& path, int rate, SF_INFO& info) {
    const int64_t bytes = CheckInputFile("Cannot open", path);
    // The count comes from the file's size (two samples per byte), not from a header.
    if (bytes * 2 > kMaxFrames) {
        Fail(ErrorKind::TooLong, "Cannot load", path,
             "it is too long: more than " + std::to_string(kMaxFrames) + " samples");
    }
    info = VoxInfo(rate);
    sndfile::SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        Fail(ErrorKind::NotAudio, "Cannot open", path,
             std::string("it cannot be read as VOX (") + sf_strerror(nullptr) + ")");
    }
    return file;
}

void FailVoxNotOpened(const std::string& shownPath) {
    Fail(ErrorKind::Other, "Cannot save", shownPath,
         std::string("the VOX file cannot be written (") + sf_strerror(nullptr) + ")");
}

void FailTooShortForVox(const std::string& shownPath, int64_t frames, int rate) {
    Fail(ErrorKind::NothingToSave, "Cannot save", shownPath,
         "there is no audio to save: " + std::to_string(frames) + " samples at " + std::to_string(rate) +
             " Hz are too short to leave a sample at the 8000 Hz of a VOX file; no file was written");
}

void WriteVoxFile(const std::string& tempPath, const std::string& shownPath, const int16_t* data, int64_t frames,
                  int rate, int channels) {
    PcmBuffer mono;
    try {
        mono = ConvertFrames(data, frames, rate, channels, kVoxRate, 1);
    } catch (const AudioError& e) {
        Fail(e.Kind(), "Cannot save", shownPath, e.what());
    }
    // A clip of a few ms keeps no whole sample at 8000 Hz: that is an empty file, refused as
    // any other output of no audio is, before anything is written.
    if (frames > 0 && mono.samples.empty()) FailTooShortForVox(shownPath, frames, rate);
    // Two samples share a byte: an odd count gets one sample of silence (1/8000 s) so that the
    // last sample is written too instead of being dropped with its half-filled byte.
    if (mono.samples.size() % 2 != 0) mono.samples.push_back(0);

    errno = 0;
    cfile::FilePtr stream(std::fopen(tempPath.c_str(), "w+b"));
    if (!stream) {
        const int error = errno;
        Fail(KindOfErrno(error), "Cannot save", shownPath,
             "the VOX file cannot be written (" + SystemErrorText(error) + ")");
    }
    SF_VIRTUAL_IO io = StdioIo();
    SF_INFO info = VoxInfo(kVoxRate);
    sndfile::SndfilePtr file(sf_open_virtual(&io, SFM_WRITE, &info, stream.get()));
    if (!file) FailVoxNotOpened(shownPath);
    // A failed write of the stream leaves its reason in errno; libsndfile's own failures do not,
    // so errno is cleared first and only a value the stream set is shown.
    const sf_count_t count = static_cast<sf_count_t>(mono.samples.size());
    errno = 0;
    if (count > 0 &&
        (sf_write_short(file.get(), mono.samples.data(), count) != count || sf_error(file.get()) != SF_ERR_NO_ERROR)) {
        FailLibraryWriting(shownPath, std::ferror(stream.get()) != 0 ? errno : 0);
    }
    // The last nibbles reach the stream only when libsndfile closes, and it does not report a
    // failed final write; a full disk shows at the stream's last flush, and the file's size
    // (two samples per byte, the count being even) tells the rest.
    const int closeError = sf_close(file.release());
    const bool streamFailed = std::ferror(stream.get()) != 0;
    const int streamError = streamFailed ? errno : 0;
    const bool flushed = std::fflush(stream.get()) == 0;
    const int flushError = flushed ? 0 : errno;
    const bool closed = std::fclose(stream.release()) == 0;
    const int closeErrno = closed ? 0 : errno;
    if (streamFailed || !flushed || !closed)
        FailLibraryWriting(shownPath, streamError != 0 ? streamError : flushError != 0 ? flushError : closeErrno);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(PathFromUtf8(tempPath), ec);
    if (closeError != 0 || ec || bytes != static_cast<uintmax_t>(count / 2)) FailLibraryWriting(shownPath, 0);
}

}  // namespace codec

PcmBuffer DecodeVoxFile(const std::string& path, int sampleRate) {
    namespace fs = std::filesystem;
    using codec::Fail;
    if (sampleRate < codec::kMinSampleRate || sampleRate > codec::kMaxSampleRate) {
        Fail(ErrorKind::Unsupported, "Cannot open", path, codec::FormatProblem(sampleRate, 1));
    }
    PcmBuffer result;
    result.sampleRate = sampleRate;
    result.channels = 1;
    std::error_code ec;
    const fs::path file = codec::PathFromUtf8(path);
    // An empty VOX file is a valid recording of no length; libsndfile refuses to open it.
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0 && !ec) return result;
    SF_INFO info{};
    const sndfile::SndfilePtr sf = codec::OpenVoxForReading(path, sampleRate, info);
    if (info.frames > 0) {
        try {
            result.samples.resize(static_cast<size_t>(info.frames));
        } catch (const std::bad_alloc&) {
            Fail(ErrorKind::OutOfMemory, "Cannot load", path,
                 "not enough memory for its " + std::to_string(info.frames) + " samples");
        }
        const sf_count_t got = sf_readf_short(sf.get(), result.samples.data(), info.frames);
        if (got < 0) Fail(ErrorKind::NotAudio, "Cannot read", path, sf_strerror(sf.get()));
        result.samples.resize(static_cast<size_t>(got));
    }
    return result;
}

}  // namespace sonavel
