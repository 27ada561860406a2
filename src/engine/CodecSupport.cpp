// Error texts, format limits, resampler setup, rate/channel conversion and careful file replacement for the codecs.
#include "engine/CodecSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "engine/Codec.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sonavel {
namespace codec {

namespace fs = std::filesystem;

// Returns an empty string when both values are in range, otherwise a clause that fits after
// "Cannot open ...: ". Both bounds are inclusive and the rate is tested first, so a file with a
// bad rate and bad channels reports only the rate. The 64-bit parameters let a caller pass a value
// read from a header without narrowing it first.
std::string FormatProblem(int64_t sampleRate, int64_t channels) {
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
        return "its sample rate of " + std::to_string(sampleRate) + " Hz is not supported (" +
               std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)";
    }
    if (channels < 1 || channels > kMaxChannels) {
        return "its " + std::to_string(channels) + " channels are not supported (1 to " + std::to_string(kMaxChannels) +
               ")";
    }
    return {};
}

// FFmpeg's log level is one setting for the whole process, so it is set once, however many threads
// get here. If the environment variable exists, even with no value, the level is left as it is.
void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("SONAVEL_FFMPEG_LOG") == nullptr) av_log_set_level(AV_LOG_QUIET);
    });
}

// Gives the reason part of a message, worded to follow a colon or stand in brackets, so it has no
// capital and no full stop. Codes without a text here fall back to the standard library's message.
// KindOfErrno sorts the same codes; a code added here may need a case there too.
std::string SystemErrorText(int errnoValue) {
    switch (errnoValue) {
        case ENOSPC:
            return "the disk is full";
#ifdef EDQUOT
        case EDQUOT:
            return "the disk quota is used up";
#endif
        case EFBIG:
            // EFBIG arrives as an ordinary write error only while SIGXFSZ is ignored; see
            // IgnoreFileSizeSignal.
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

// Groups errno values by what the user can do about them: a full disk and a used-up quota count as
// one kind, and so do a missing file, a non-folder in the path and a circle of links. The finer
// difference survives only in SystemErrorText.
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
        default:
            return ErrorKind::Other;
    }
}

std::string AvErrorText(int code) {
    // AVERROR(errno) is the negated errno on every platform FFmpeg supports.
    if (code < 0 && -code < 4096) return SystemErrorText(-code);
    // AVERROR_EOF is a tag made of letters, far below -4096, so the errno test above does not
    // catch it.
    if (code == AVERROR_EOF) return "the file ends early: it is cut or damaged";
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Takes the kind from the errno inside code when there is one that KindOfErrno knows. FFmpeg's own
// codes, and errno values that map to Other, yield otherwise, the caller's view of what a failure
// at that point means.
ErrorKind KindOfAvError(int code, ErrorKind otherwise) {
    if (code < 0 && -code < 4096) {
        const ErrorKind kind = KindOfErrno(-code);
        return kind != ErrorKind::Other ? kind : otherwise;
    }
    return otherwise;
}

// Builds the structured error and its sentence together: "Cannot save", "a.mp3" and "the disk is
// full" become: Cannot save "a.mp3": the disk is full.
AudioErrorInfo MakeError(ErrorKind kind, const char* what, const std::string& path, const std::string& reason) {
    AudioErrorInfo info;
    info.kind = kind;
    const std::string verb(what);
    // The action is read from the wording: what must begin with exactly "Cannot save" to count as
    // a save, and anything else counts as opening. Changing that text in FailSave would turn its
    // errors into open errors.
    info.action = verb.rfind("Cannot save", 0) == 0 ? FileAction::Save : FileAction::Open;
    info.file = path;
    info.reason = reason;
    info.message = verb + " \"" + path + "\": " + reason;
    return info;
}

// Does not return, which callers rely on: the code after a call assumes that the check has passed.
void Fail(ErrorKind kind, const char* what, const std::string& path, const std::string& reason) {
    throw AudioError(MakeError(kind, what, path, reason));
}

namespace {
// Tests the structure of the bytes: each lead byte gives a length of 1 to 4, and the bytes after
// it must look like 10xxxxxx. A stray continuation byte or a character cut off at the end makes
// the whole text fail. Empty text passes.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}
}  // namespace

// Turns a raw tag into trimmed UTF-8. Text ends at the first NUL, since tag fields may be padded
// with them; without a NUL, find gives npos and substr keeps everything. A tag of nothing but
// blanks comes back empty.
std::string CleanTagText(const std::string& raw) {
    std::string text = raw.substr(0, raw.find('\0'));
    if (!IsUtf8(text)) {
        // Text that is not UTF-8 is read as Latin-1, where each byte is its own code point, so
        // each byte from 0x80 up becomes two. For 0xE9 (é): 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
        // 0xA9.
        std::string utf8;
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                utf8.push_back(ch);
            } else {
                utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
                utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        text = std::move(utf8);
    }
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Goes through u8string because a path built from a plain char string is read in the system's
// narrow encoding, which on Windows is often not UTF-8.
fs::path PathFromUtf8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string PathToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Checks the file before a decoder sees it, so that the user gets a precise reason rather than the
// decoder's. Returns the size in bytes, which is above zero, or throws through Fail. The order
// matters: existence, then type, then permission, then size, as file_size has no useful meaning
// for folders and devices.
int64_t CheckInputFile(const char* what, const std::string& path) {
    const fs::path file = PathFromUtf8(path);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) {
        // A missing file may be reported by the error code or only by the status, so no error code
        // is taken as ENOENT.
        const int error = ec ? ec.value() : ENOENT;
        if (error == ENOENT) {
            std::error_code linkEc;
            // status follows links while symlink_status does not: if the name itself is a link,
            // what is missing is its target.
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
    // Only EACCES is reported here. Other failures of access are left to the steps that follow.
    if (::access(path.c_str(), R_OK) != 0 && errno == EACCES) {
        Fail(ErrorKind::AccessDenied, what, path, "you may not read it (access is denied)");
    }
#endif
    const auto bytes = fs::file_size(file, ec);
    if (ec) Fail(KindOfErrno(ec.value()), what, path, SystemErrorText(ec.value()));
    if (bytes == 0) Fail(ErrorKind::NotAudio, what, path, "the file is empty");
    return static_cast<int64_t>(bytes);
}

// Returns an initialised resampler or throws AudioError. The layouts, the mixing matrix and
// swr_init must come in this order, because a matrix set after swr_init would not be used for the
// mixing it has already prepared.
ffmpeg::SwrPtr MakeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, int outChannels,
                             AVSampleFormat outFormat, int outRate) {
    ffmpeg::ChannelLayout in;
    ffmpeg::ChannelLayout out;
    const int inChannels = inLayout.nb_channels;
    // One or two channels are mono or stereo whatever the file's speaker mask says (a mono
    // WAV marked "front left" must still reach both speakers); unordered layouts get the
    // usual one for their channel count where there is one.
    if (inLayout.order == AV_CHANNEL_ORDER_NATIVE && inChannels > 2) {
        av_channel_layout_copy(&in.layout, &inLayout);
    } else {
        av_channel_layout_default(&in.layout, inChannels);
    }
    av_channel_layout_default(&out.layout, outChannels);

    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &out.layout, outFormat, outRate, &in.layout, inFormat, inRate, 0, nullptr);
    // Owned from here on, so the throws below release the context.
    ffmpeg::SwrPtr swr(raw);
    if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    std::vector<double> matrix;
    // Full level on both sides. The library's own matrix would treat mono as a centre channel and
    // play it about 3 dB quieter in each speaker.
    if (inChannels == 1 && outChannels == 2) {
        matrix = {1.0, 1.0};
    } else if (in.layout.order != AV_CHANNEL_ORDER_NATIVE && inChannels > 2) {
        // No speaker positions to fold by: each output takes the mean of its channels.
        matrix.assign(static_cast<size_t>(outChannels) * inChannels, 0.0);
        for (int o = 0; o < outChannels; ++o) {
            // Channels are dealt out in turn and share counts how many an output gets. With 5
            // channels to stereo, the left takes 0, 2 and 4 at 1/3 each and the right takes 1 and
            // 3 at 1/2 each; to mono, all five count 1/5. The weights of an output add up to 1, so
            // the mix cannot exceed full scale.
            const int share = outChannels == 1 ? inChannels : (inChannels - o + 1) / 2;
            for (int i = o; i < inChannels; i += outChannels) {
                matrix[static_cast<size_t>(o) * inChannels + i] = 1.0 / share;
            }
        }
    }
    // An empty matrix means that the library derives the mix from the speaker positions of the two
    // layouts.
    if (!matrix.empty()) {
        rc = swr_set_matrix(swr.get(), matrix.data(), inChannels);
        if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    }
    rc = swr_init(swr.get());
    if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    return swr;
}

// Reserves room for count samples in all, not count more, and keeps the size and contents. On
// Linux it also asks for large pages under a big buffer, which saves page faults while it fills.
// That is only advice: the result of madvise is ignored, as the buffer works without it.
void ReserveSamples(std::vector<int16_t>& samples, size_t count) {
    if (count <= samples.capacity()) return;
    samples.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kPage = 4096;
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    // Page-aligned interior of the buffer, found by offsets so the pointer keeps its provenance.
    auto* bytes = reinterpret_cast<char*>(samples.data());
    const auto address = reinterpret_cast<uintptr_t>(bytes);
    // Bytes up to the next page boundary. An address ending in 0x010 gives 4096 - 16 = 4080; an
    // aligned one gives 0, thanks to the outer mask.
    const uintptr_t head = (kPage - (address & (kPage - 1))) & (kPage - 1);
    const uintptr_t total = samples.capacity() * sizeof(int16_t);
    if (total <= head) return;
    // Rounded down to whole pages, so the advice stays inside this buffer and does not touch
    // neighbouring memory.
    const uintptr_t length = (total - head) & ~(kPage - 1);
    if (length > kLargePage) madvise(bytes + head, length, MADV_HUGEPAGE);
#endif
}

// Converts interleaved frames in one pass: copies them if nothing changes, otherwise feeds the
// resampler chunk by chunk and then drains it. The input may have more than two channels, the
// output one or two. data must hold frames * inChannels values.
PcmBuffer ConvertFrames(const int16_t* data, int64_t frames, int inRate, int inChannels, int outRate, int outChannels) {
    if (inRate <= 0 || outRate <= 0 || inChannels <= 0 || (outChannels != 1 && outChannels != 2)) {
        throw AudioError("Cannot convert audio from " + std::to_string(inRate) + " Hz, " + std::to_string(inChannels) +
                             " channels to " + std::to_string(outRate) + " Hz, " + std::to_string(outChannels) +
                             " channels",
                         ErrorKind::Unsupported);
    }
    PcmBuffer result;
    result.sampleRate = outRate;
    result.channels = outChannels;
    // No input is not an error: the result is empty but carries the requested rate and channels.
    if (frames <= 0) return result;
    if (inRate == outRate && inChannels == outChannels) {
        result.samples.assign(data, data + frames * inChannels);
        return result;
    }
    // Rounded up: 1000 frames from 8000 to 44100 Hz give 5512.5, so 5513. av_rescale_rnd avoids
    // overflow in the product. Checking the estimate here refuses an overlong result before any
    // memory is reserved.
    const int64_t estimate = av_rescale_rnd(frames, outRate, inRate, AV_ROUND_UP);
    const std::string tooLong =
        "Cannot convert audio: the result would be longer than " + std::to_string(kMaxFrames) + " samples";
    if (estimate > kMaxFrames) throw AudioError(tooLong, ErrorKind::TooLong);

    ffmpeg::ChannelLayout inLayout;
    av_channel_layout_default(&inLayout.layout, inChannels);
    ffmpeg::SwrPtr swr =
        MakeResampler(inLayout.layout, AV_SAMPLE_FMT_S16, inRate, outChannels, AV_SAMPLE_FMT_S16, outRate);

    // Small chunks keep the resampler's own buffers small; a cache-hot staging buffer feeds the
    // result, which is written once and never zero-filled first.
    constexpr int kChunkFrames = 16384;
    // The 64 spare frames allow for a result slightly longer than the estimate, so that the vector
    // need not grow and copy itself at the end.
    ReserveSamples(result.samples, static_cast<size_t>(estimate + 64) * outChannels);
    std::vector<int16_t> staging;
    int64_t written = 0;
    int64_t consumed = 0;
    for (;;) {
        // Becomes 0 once the input is used up, which switches the loop to draining. 40000 frames
        // go in as 16384, 16384 and 7232, then 0 until nothing more comes out.
        const int inFrames = static_cast<int>(std::min<int64_t>(kChunkFrames, frames - consumed));
        // An upper bound for this call, including what the resampler still holds back, so staging
        // is large enough for everything swr_convert can deliver.
        const int room = swr_get_out_samples(swr.get(), inFrames);
        if (room < 0) throw AudioError("Cannot convert audio: " + AvErrorText(room));
        if (staging.size() < static_cast<size_t>(room) * outChannels)
            staging.resize(static_cast<size_t>(room) * outChannels);
        auto* out = reinterpret_cast<uint8_t*>(staging.data());
        const auto* in = reinterpret_cast<const uint8_t*>(data + consumed * inChannels);
        // A null input tells swr_convert to flush its delayed samples. Without these calls the end
        // of the sound would be missing.
        const int got = swr_convert(swr.get(), &out, room, inFrames > 0 ? &in : nullptr, inFrames);
        if (got < 0) throw AudioError("Cannot convert audio: " + AvErrorText(got));
        written += got;
        consumed += inFrames;
        // Checked again on the real count, as the first check saw only an estimate.
        if (written > kMaxFrames) throw AudioError(tooLong, ErrorKind::TooLong);
        result.samples.insert(result.samples.end(), staging.begin(),
                              staging.begin() + static_cast<std::ptrdiff_t>(got) * outChannels);
        // Both must be 0: while input remains, a call may deliver nothing because the filter is
        // still filling.
        if (inFrames == 0 && got == 0) break;
    }
    return result;
}

// ---- ReplacingFile ------------------------------------------------------------------------------

namespace {

// Read by CreateTemp, so a change through UseUnnamedFiles affects only the ReplacingFile objects
// made after it. Atomic because saves may run on several threads.
std::atomic<bool> gUseUnnamedFiles{true};

// The one place where save errors get their opening words, which MakeError looks for.
[[noreturn]] void FailSave(ErrorKind kind, const std::string& target, const std::string& reason) {
    Fail(kind, "Cannot save", target, reason);
}

#if !defined(_WIN32)
// The folder's longest file name; 255 bytes where the system does not say.
size_t NameMax(const std::string& dir) {
    const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// Makes a rename or a new name last through a power failure by flushing the folder entry. Errors
// are ignored because the file is already in place by then.
void SyncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot flush a folder (EINVAL); the rename is as safe as they allow.
    ::fsync(fd);
    ::close(fd);
}
#endif

}  // namespace

void ReplacingFile::UseUnnamedFiles(bool use) { gUseUnnamedFiles = use; }

// Makes a new random name at each call, so callers can retry after a clash. The leading dot hides
// it on Unix. The generator is per thread, which needs no lock, and is seeded from the system's
// entropy.
std::string ReplacingFile::HiddenName() const {
    static thread_local std::mt19937_64 generator([] {
        std::random_device entropy;
        return (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
    }());
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".saving-%08llx",
                  static_cast<unsigned long long>(generator() & 0xffffffffULL));
    std::string base = PathToUtf8(PathFromUtf8(realUtf8_).filename());
#if defined(_WIN32)
    const size_t limit = 255;
#else
    const size_t limit = NameMax(dirUtf8_);
#endif
    // "." + base + suffix must fit: a long name is cut, never inside a UTF-8 character.
    const size_t fixed = 1 + std::char_traits<char>::length(suffix);
    // The suffix has 16 characters, 17 with the dot. At a limit of 255, a base longer than 238
    // bytes is cut to 238, or a little less if that would split a character.
    if (base.size() + fixed > limit) {
        size_t cut = limit > fixed ? limit - fixed : 0;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    return "." + base + suffix;
}

#if defined(_WIN32)

// Refuses targets that cannot be replaced before any encoding is done, then creates the temporary
// file. Links are not followed here, so realUtf8_ is the target as given.
ReplacingFile::ReplacingFile(const std::string& targetUtf8) : targetUtf8_(targetUtf8), realUtf8_(targetUtf8) {
    const fs::path target = PathFromUtf8(targetUtf8);
    if (target.filename().empty()) FailSave(ErrorKind::NotFound, targetUtf8, "no file name was given");
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) FailSave(ErrorKind::NotRegularFile, targetUtf8, "a folder of that name exists");
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            FailSave(ErrorKind::NotRegularFile, targetUtf8, "it is not an ordinary file but a device or pipe");
        }
        if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
            FailSave(ErrorKind::ReadOnly, targetUtf8, "the file is write-protected");
        }
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    dirUtf8_ = PathToUtf8(dir);
    if (!fs::is_directory(dir, ec)) {
        FailSave(ErrorKind::NotFound, targetUtf8, "the folder \"" + dirUtf8_ + "\" does not exist");
    }
    CreateTemp();
}

void ReplacingFile::CreateTemp() {
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string temp = PathToUtf8(PathFromUtf8(dirUtf8_) / PathFromUtf8(HiddenName()));
        errno = 0;
        // The x makes creation fail if the name exists, so another save's file is not overwritten.
        // The handle closes at once; the writers open the file again by its name.
        cfile::FilePtr file(std::fopen(temp.c_str(), "wbx"));
        if (file) {
            tempUtf8_ = temp;
            return;
        }
        if (errno == EEXIST) continue;
        FailSave(KindOfErrno(errno), targetUtf8_,
                 "cannot create a file in \"" + dirUtf8_ + "\" (" + SystemErrorText(errno) + ")");
    }
    FailSave(ErrorKind::Other, targetUtf8_, "no temporary file name is free in \"" + dirUtf8_ + "\"");
}

ReplacingFile::~ReplacingFile() {
    std::error_code ec;
    // Without a successful Commit the partial file is removed. The error code overload keeps the
    // destructor from throwing.
    if (!committed_ && !tempUtf8_.empty()) fs::remove(PathFromUtf8(tempUtf8_), ec);
}

// Must follow the closing of the writers' handles, since Windows does not normally rename a file
// that is open. If it fails, committed_ stays false and the destructor removes the temporary file.
void ReplacingFile::Commit() {
    std::error_code ec;
    fs::rename(PathFromUtf8(tempUtf8_), PathFromUtf8(realUtf8_), ec);
    if (ec) {
        FailSave(KindOfErrno(ec.value()), targetUtf8_,
                 "the finished file could not be put in place (" + SystemErrorText(ec.value()) + ")");
    }
    committed_ = true;
}

#else

// Resolves the target to the real file, checks that it may be replaced and remembers its mode and
// owner for Commit. Messages name the path the user gave, while the work is done on realUtf8_.
ReplacingFile::ReplacingFile(const std::string& targetUtf8) : targetUtf8_(targetUtf8) {
    fs::path real = PathFromUtf8(targetUtf8);
    if (real.filename().empty() || real.filename() == "." || real.filename() == "..") {
        FailSave(ErrorKind::NotFound, targetUtf8, "no file name was given");
    }
    // Follow links to the file they lead to: that file is replaced, in its own folder, and the
    // links keep leading to it.
    struct stat st {};
    for (int hops = 0;; ++hops) {
        if (::lstat(PathToUtf8(real).c_str(), &st) != 0) {
            const int error = errno;
            if (error == ENOENT) break;  // a new file (or a link to a file still to be made)
            if (error == ENOTDIR) {
                FailSave(ErrorKind::NotFound, targetUtf8, "a part of the path is not a folder");
            }
            FailSave(KindOfErrno(error), targetUtf8, SystemErrorText(error));
        }
        // Holds for this hop only: it is reset below when the entry is a link, as the link's
        // target may not exist.
        existed_ = true;
        if (!S_ISLNK(st.st_mode)) break;
        // Up to 40 links are followed; one more is taken for a circle, which would otherwise keep
        // this loop running for ever.
        if (hops >= 40) FailSave(ErrorKind::NotFound, targetUtf8, "it is a link that leads in a circle");
        std::error_code ec;
        const fs::path next = fs::read_symlink(real, ec);
        if (ec) FailSave(KindOfErrno(ec.value()), targetUtf8, SystemErrorText(ec.value()));
        // A relative link counts from the folder that holds it: /a/x leading to ../b/y gives
        // /a/../b/y.
        real = next.is_absolute() ? next : real.parent_path() / next;
        existed_ = false;
    }
    realUtf8_ = PathToUtf8(real);
    if (existed_) {
        if (S_ISDIR(st.st_mode)) FailSave(ErrorKind::NotRegularFile, targetUtf8, "a folder of that name exists");
        if (!S_ISREG(st.st_mode)) {
            FailSave(ErrorKind::NotRegularFile, targetUtf8,
                     "it is not an ordinary file but a device, pipe or socket; nothing was written");
        }
        // Write protection is respected even by those the system would let through (root).
        if ((st.st_mode & 0222) == 0) FailSave(ErrorKind::ReadOnly, targetUtf8, "the file is write-protected");
        // A rename needs rights on the folder only and would replace even a file the user may not
        // write, so the file's own permission is asked here. AT_EACCESS tests the effective user,
        // as a real write would.
        if (::faccessat(AT_FDCWD, realUtf8_.c_str(), W_OK, AT_EACCESS) != 0) {
            const int error = errno;
            if (error == EROFS) FailSave(ErrorKind::ReadOnly, targetUtf8, "the disk is read-only");
            if (error == EACCES || error == EPERM) {
                FailSave(ErrorKind::ReadOnly, targetUtf8, "the file is write-protected: you may not change it");
            }
        }
        oldMode_ = st.st_mode & 07777;
        oldUid_ = st.st_uid;
        oldGid_ = st.st_gid;
    }

    // The temporary file must lie in the target's own folder: a rename or hard link does not work
    // across file systems.
    const fs::path dir = real.has_parent_path() ? real.parent_path() : fs::path(".");
    dirUtf8_ = PathToUtf8(dir);
    struct stat dirStat {};
    if (::stat(dirUtf8_.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
        FailSave(ErrorKind::NotFound, targetUtf8, "the folder \"" + dirUtf8_ + "\" does not exist");
    }
    CreateTemp();
}

// Sets fd_ and tempUtf8_, or throws. It first tries a file without a name, which vanishes by
// itself if the program dies, and then an exclusively created hidden one.
void ReplacingFile::CreateTemp() {
    // Throws in each case. The error is passed in because building the message could change errno.
    auto folderFails = [this](int error) {
        if (error == EACCES || error == EPERM || error == EROFS) {
            FailSave(error == EROFS ? ErrorKind::ReadOnly : ErrorKind::AccessDenied, targetUtf8_,
                     "the folder \"" + dirUtf8_ + "\" is not writable (" + SystemErrorText(error) + ")");
        }
        FailSave(KindOfErrno(error), targetUtf8_,
                 "cannot create a file in \"" + dirUtf8_ + "\" (" + SystemErrorText(error) + ")");
    };
#if defined(O_TMPFILE)
    if (gUseUnnamedFiles) {
        // 0666 less the umask, as for any new file; an old file's mode is applied at Commit.
        const int fd = ::open(dirUtf8_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The writers open the file by a path: the process's own link to the descriptor.
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            // Fails where /proc is not mounted; the descriptor is then closed and the hidden name
            // is used instead.
            if (::access(path.c_str(), W_OK) == 0) {
                fd_ = fd;
                tempUtf8_ = path;
                unnamed_ = true;
                return;
            }
            ::close(fd);
        } else if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOSPC
#ifdef EDQUOT
                   || errno == EDQUOT
#endif
        ) {
            // These errors would stop a named file in the same folder as well, so there is no
            // second attempt.
            folderFails(errno);
        }
        // Otherwise the file system has no unnamed files: a hidden one does.
    }
#endif
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string temp = PathToUtf8(PathFromUtf8(dirUtf8_) / PathFromUtf8(HiddenName()));
        // Exclusive: two saves never share a temporary file.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tempUtf8_ = temp;
            return;
        }
        if (errno == EEXIST) continue;
        folderFails(errno);
    }
    FailSave(ErrorKind::Other, targetUtf8_, "no temporary file name is free in \"" + dirUtf8_ + "\"");
}

ReplacingFile::~ReplacingFile() {
    // For an unnamed file this is also the clean-up: its space is freed with the last descriptor.
    // A named one needs the unlink below, unless Commit has renamed it away.
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !unnamed_ && !tempUtf8_.empty()) ::unlink(tempUtf8_.c_str());
}

// Call once, after the writers have flushed all their data. The order is data, owner, mode, name,
// folder, so the target's name leads to the old file or the finished new one. A throw before
// committed_ is set leaves the destructor to discard the new file.
void ReplacingFile::Commit() {
    // The data reaches the disk before the name does (delayed allocation can still fail here).
    if (::fsync(fd_) != 0) {
        FailSave(KindOfErrno(errno), targetUtf8_, "writing failed (" + SystemErrorText(errno) + ")");
    }
    if (existed_) {
        // Owner and group go back where the system allows it (root; a group one belongs to),
        // then the old permissions, which chown may have cleared of set-id bits.
        if (::fchown(fd_, oldUid_, oldGid_) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), oldGid_);
        }
        ::fchmod(fd_, oldMode_);
    }
    auto putInPlace = [this](int error) {
        FailSave(KindOfErrno(error), targetUtf8_,
                 "the finished file could not be put in place (" + SystemErrorText(error) + ")");
    };
    if (unnamed_) {
        // A new target gets its name in one step; an old one is replaced by a rename from a
        // hidden name, which exists only for that moment.
        if (!existed_ && ::linkat(AT_FDCWD, tempUtf8_.c_str(), AT_FDCWD, realUtf8_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            committed_ = true;
            SyncFolder(dirUtf8_);
            return;
        }
        // EEXIST means that someone created the target since the constructor looked. linkat does
        // not overwrite, so the rename below replaces it.
        if (!existed_ && errno != EEXIST) putInPlace(errno);
        std::string hidden;
        for (int attempt = 0; attempt < 32 && hidden.empty(); ++attempt) {
            const std::string name = PathToUtf8(PathFromUtf8(dirUtf8_) / PathFromUtf8(HiddenName()));
            if (::linkat(AT_FDCWD, tempUtf8_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                hidden = name;
            } else if (errno != EEXIST) {
                putInPlace(errno);
            }
        }
        if (hidden.empty()) putInPlace(EEXIST);
        if (::rename(hidden.c_str(), realUtf8_.c_str()) != 0) {
            // Saved first because unlink may overwrite errno. The destructor skips unnamed files,
            // so the hidden name has to be removed here.
            const int error = errno;
            ::unlink(hidden.c_str());
            putInPlace(error);
        }
    } else if (::rename(tempUtf8_.c_str(), realUtf8_.c_str()) != 0) {
        putInPlace(errno);
    }
    // After the rename the temporary name no longer exists, and the destructor must not unlink it.
    committed_ = true;
    SyncFolder(dirUtf8_);
}

#endif

}  // namespace codec

// When both exist, the file system decides, so links and hard links to one file count as the same.
// Otherwise the paths are compared with their existing part resolved and the rest tidied:
// "out/../a.wav" equals "a.wav" even before a.wav exists. If a path cannot be resolved, the answer
// is false.
bool IsSameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    const fs::path pa = codec::PathFromUtf8(a);
    const fs::path pb = codec::PathFromUtf8(b);
    std::error_code ec;
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
        const bool same = fs::equivalent(pa, pb, ec);
        if (!ec) return same;
    }
    std::error_code ecA;
    std::error_code ecB;
    const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ecA), ecA);
    const fs::path cb = fs::weakly_canonical(fs::absolute(pb, ecB), ecB);
    return !ecA && !ecB && ca == cb;
}

// By default this signal ends the process when a write passes the file size limit. Ignored, the
// write fails with EFBIG instead, which SystemErrorText puts into words. The setting holds for the
// whole process.
void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// frames() rounds down, so an incomplete last frame is dropped. A buffer with 0 channels counts as
// 0 frames, but ConvertFrames still rejects it because it checks the format first.
PcmBuffer ConvertPcm(const PcmBuffer& in, int sampleRate, int channels) {
    return codec::ConvertFrames(in.samples.data(), in.frames(), in.sampleRate, in.channels, sampleRate, channels);
}

}  // namespace sonavel
