// Resampler setup and rate/channel conversion of interleaved 16-bit PCM.
#include "codec/Resample.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "codec/Codec.h"
#include "codec/Errors.h"
#include "codec/Limits.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sonavel {
namespace codec {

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
    ffmpeg::SwrPtr swr(raw);
    if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    std::vector<double> matrix;
    if (inChannels == 1 && outChannels == 2) {
        matrix = {1.0, 1.0};
    } else if (in.layout.order != AV_CHANNEL_ORDER_NATIVE && inChannels > 2) {
        // No speaker positions to fold by: each output takes the mean of its channels.
        matrix.assign(static_cast<size_t>(outChannels) * inChannels, 0.0);
        for (int o = 0; o < outChannels; ++o) {
            const int share = outChannels == 1 ? inChannels : (inChannels - o + 1) / 2;
            for (int i = o; i < inChannels; i += outChannels) {
                matrix[static_cast<size_t>(o) * inChannels + i] = 1.0 / share;
            }
        }
    }
    if (!matrix.empty()) {
        rc = swr_set_matrix(swr.get(), matrix.data(), inChannels);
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
                             " channels",
                         ErrorKind::Unsupported);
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
        if (written > kMaxFrames) throw AudioError(tooLong, ErrorKind::TooLong);
        result.samples.insert(result.samples.end(), staging.begin(),
                              staging.begin() + static_cast<std::ptrdiff_t>(got) * outChannels);
        if (inFrames == 0 && got == 0) break;
    }
    return result;
}

}  // namespace codec

PcmBuffer ConvertPcm(const PcmBuffer& in, int sampleRate, int channels) {
    return codec::ConvertFrames(in.samples.data(), in.frames(), in.sampleRate, in.channels, sampleRate, channels);
}

}  // namespace sonavel
