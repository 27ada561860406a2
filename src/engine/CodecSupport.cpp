// Error texts, resampler setup, rate/channel conversion and safe file replacement for the codecs.
#include "engine/CodecSupport.h"

#include <algorithm>
#include <cerrno>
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

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sonavel {
namespace codec {

void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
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
        case EACCES:
        case EPERM:
            return "access is denied";
        case EROFS:
            return "the disk is read-only";
        case ENOENT:
            return "no such file or folder";
        case EISDIR:
            return "it is a folder, not a file";
        default:
            return std::generic_category().message(errnoValue);
    }
}

std::string AvErrorText(int code) {
    // AVERROR(errno) is the negated errno on every platform FFmpeg supports.
    if (code < 0 && -code < 4096) return SystemErrorText(-code);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void Fail(const char* what, const std::string& path, const std::string& reason) {
    throw AudioError(std::string(what) + " \"" + path + "\": " + reason);
}

std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

ffmpeg::SwrPtr MakeResampler(const AVChannelLayout& inLayout, AVSampleFormat inFormat, int inRate, int outChannels,
                             AVSampleFormat outFormat, int outRate) {
    ffmpeg::ChannelLayout in;
    ffmpeg::ChannelLayout out;
    // One or two channels are mono or stereo whatever the file's speaker mask says (a mono
    // WAV marked "front left" must still reach both speakers); unordered layouts get the
    // usual one for their channel count.
    if (inLayout.order == AV_CHANNEL_ORDER_NATIVE && inLayout.nb_channels > 2) {
        av_channel_layout_copy(&in.layout, &inLayout);
    } else {
        av_channel_layout_default(&in.layout, inLayout.nb_channels);
    }
    av_channel_layout_default(&out.layout, outChannels);

    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &out.layout, outFormat, outRate, &in.layout, inFormat, inRate, 0, nullptr);
    ffmpeg::SwrPtr swr(raw);
    if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    if (in.layout.nb_channels == 1 && outChannels == 2) {
        const double matrix[2] = {1.0, 1.0};
        rc = swr_set_matrix(swr.get(), matrix, 1);
        if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    }
    rc = swr_init(swr.get());
    if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    return swr;
}

void ReserveSamples(std::vector<int16_t>& samples, size_t count) {
    if (count <= samples.capacity()) return;
    samples.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kPage = 4096;
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    // Page-aligned interior of the buffer, found by offsets so the pointer keeps its provenance.
    auto* bytes = reinterpret_cast<char*>(samples.data());
    const auto address = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t head = (kPage - (address & (kPage - 1))) & (kPage - 1);
    const uintptr_t total = samples.capacity() * sizeof(int16_t);
    if (total <= head) return;
    const uintptr_t length = (total - head) & ~(kPage - 1);
    if (length > kLargePage) madvise(bytes + head, length, MADV_HUGEPAGE);
#endif
}

PcmBuffer ConvertFrames(const int16_t* data, int64_t frames, int inRate, int inChannels, int outRate, int outChannels) {
    if (inRate <= 0 || outRate <= 0 || inChannels <= 0 || (outChannels != 1 && outChannels != 2)) {
        throw AudioError("Cannot convert audio from " + std::to_string(inRate) + " Hz, " + std::to_string(inChannels) +
                         " channels to " + std::to_string(outRate) + " Hz, " + std::to_string(outChannels) +
                         " channels");
    }
    PcmBuffer result;
    result.sampleRate = outRate;
    result.channels = outChannels;
    if (frames <= 0) return result;
    if (inRate == outRate && inChannels == outChannels) {
        result.samples.assign(data, data + frames * inChannels);
        return result;
    }
    const int64_t estimate = av_rescale_rnd(frames, outRate, inRate, AV_ROUND_UP);
    if (estimate > kMaxFrames) {
        throw AudioError("Cannot convert audio: the result would be longer than " + std::to_string(kMaxFrames) +
                         " samples");
    }

    ffmpeg::ChannelLayout inLayout;
    av_channel_layout_default(&inLayout.layout, inChannels);
    ffmpeg::SwrPtr swr =
        MakeResampler(inLayout.layout, AV_SAMPLE_FMT_S16, inRate, outChannels, AV_SAMPLE_FMT_S16, outRate);

    // Small chunks keep the resampler's own buffers small; a cache-hot staging buffer feeds the
    // result, which is written once and never zero-filled first.
    constexpr int kChunkFrames = 16384;
    ReserveSamples(result.samples, static_cast<size_t>(estimate + 64) * outChannels);
    std::vector<int16_t> staging;
    int64_t written = 0;
    int64_t consumed = 0;
    for (;;) {
        const int inFrames = static_cast<int>(std::min<int64_t>(kChunkFrames, frames - consumed));
        const int room = swr_get_out_samples(swr.get(), inFrames);
        if (room < 0) throw AudioError("Cannot convert audio: " + AvErrorText(room));
        if (staging.size() < static_cast<size_t>(room) * outChannels)
            staging.resize(static_cast<size_t>(room) * outChannels);
        auto* out = reinterpret_cast<uint8_t*>(staging.data());
        const auto* in = reinterpret_cast<const uint8_t*>(data + consumed * inChannels);
        const int got = swr_convert(swr.get(), &out, room, inFrames > 0 ? &in : nullptr, inFrames);
        if (got < 0) throw AudioError("Cannot convert audio: " + AvErrorText(got));
        written += got;
        consumed += inFrames;
        if (written > kMaxFrames) {
            throw AudioError("Cannot convert audio: the result would be longer than " + std::to_string(kMaxFrames) +
                             " samples");
        }
        result.samples.insert(result.samples.end(), staging.begin(),
                              staging.begin() + static_cast<std::ptrdiff_t>(got) * outChannels);
        if (inFrames == 0 && got == 0) break;
    }
    return result;
}

ReplacingFile::ReplacingFile(const std::string& targetUtf8) : targetUtf8_(targetUtf8) {
    namespace fs = std::filesystem;
    const fs::path target = PathFromUtf8(targetUtf8);
    if (target.filename().empty()) Fail("Cannot save", targetUtf8, "no file name was given");
    std::error_code ec;
    if (fs::is_directory(target, ec)) Fail("Cannot save", targetUtf8, "a folder of that name exists");
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(dir, ec)) {
        Fail("Cannot save", targetUtf8, "the folder \"" + PathToUtf8(dir) + "\" does not exist");
    }

    // Beside the target, so that the final rename stays on one file system and is atomic.
    std::random_device entropy;
    std::mt19937_64 generator((static_cast<uint64_t>(entropy()) << 32) ^ entropy());
    for (int attempt = 0; attempt < 32; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".saving-%08llx",
                      static_cast<unsigned long long>(generator() & 0xffffffffULL));
        std::string name = ".";
        name += PathToUtf8(target.filename());
        name += suffix;
        const fs::path temp = dir / PathFromUtf8(name);
        const std::string tempUtf8 = PathToUtf8(temp);
        errno = 0;
        // "x": create exclusively, so two saves never share a temporary file.
        cfile::FilePtr file(std::fopen(tempUtf8.c_str(), "wbx"));
        if (file) {
            tempUtf8_ = tempUtf8;
            return;
        }
        const int error = errno;
        if (error == EEXIST) continue;
        if (error == EACCES || error == EPERM || error == EROFS) {
            Fail("Cannot save", targetUtf8,
                 "the folder \"" + PathToUtf8(dir) + "\" is not writable (" + SystemErrorText(error) + ")");
        }
        Fail("Cannot save", targetUtf8,
             "cannot create a file in \"" + PathToUtf8(dir) + "\" (" + SystemErrorText(error) + ")");
    }
    Fail("Cannot save", targetUtf8, "no temporary file name is free in \"" + PathToUtf8(dir) + "\"");
}

ReplacingFile::~ReplacingFile() {
    if (!committed_ && !tempUtf8_.empty()) {
        std::error_code ec;
        std::filesystem::remove(PathFromUtf8(tempUtf8_), ec);
    }
}

void ReplacingFile::Commit() {
    std::error_code ec;
    std::filesystem::rename(PathFromUtf8(tempUtf8_), PathFromUtf8(targetUtf8_), ec);
    if (ec) Fail("Cannot save", targetUtf8_, "the finished file could not be put in place (" + ec.message() + ")");
    committed_ = true;
}

}  // namespace codec

PcmBuffer ConvertPcm(const PcmBuffer& in, int sampleRate, int channels) {
    return codec::ConvertFrames(in.samples.data(), in.frames(), in.sampleRate, in.channels, sampleRate, channels);
}

}  // namespace sonavel
