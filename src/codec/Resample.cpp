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

// Converts interleaved 16-bit PCM between sample rates and down or up to mono or stereo.
// ConvertFrames handles a whole buffer: it checks the arguments and the length, reserves the
// result, then runs a FrameConverter through Put and Finish. The converter regroups its input into
// fixed chunks, and each chunk goes through a resampler configured once in the constructor. Put
// may be called repeatedly, but Finish comes last, because it passes on the partial chunk and
// drains the resampler. Failures are thrown as AudioError.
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
    // Owned before the result is checked, so that every throw below releases the context.
    ffmpeg::SwrPtr swr(raw);
    if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    std::vector<double> matrix;
    if (inChannels == 1 && outChannels == 2) {
        matrix = {1.0, 1.0};
    } else if (in.layout.order != AV_CHANNEL_ORDER_NATIVE && inChannels > 2) {
        // No speaker positions to fold by: each output takes the mean of its channels.
        matrix.assign(static_cast<size_t>(outChannels) * inChannels, 0.0);
        for (int o = 0; o < outChannels; ++o) {
            // How many inputs feed this output, so that each row of weights sums to 1. Five
            // channels to stereo: output 0 takes channels 0, 2 and 4 at 1/3 each, output 1 takes
            // channels 1 and 3 at 1/2 each.
            const int share = outChannels == 1 ? inChannels : (inChannels - o + 1) / 2;
            for (int i = o; i < inChannels; i += outChannels) {
                matrix[static_cast<size_t>(o) * inChannels + i] = 1.0 / share;
            }
        }
    }
    if (!matrix.empty()) {
        // The matrix holds one row per output, inChannels apart. It must be set before swr_init,
        // which builds the mixing from it.
        rc = swr_set_matrix(swr.get(), matrix.data(), inChannels);
        if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    }
    rc = swr_init(swr.get());
    if (rc < 0) throw AudioError("the audio converter could not be set up (" + AvErrorText(rc) + ")");
    return swr;
}

void ReserveSamples(std::vector<int16_t>& samples, size_t count) {
    // Enough room already: the buffer stays where it is and no new advice is given.
    if (count <= samples.capacity()) return;
    samples.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kPage = 4096;
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    // Page-aligned interior of the buffer, found by offsets so the pointer keeps its provenance.
    auto* bytes = reinterpret_cast<char*>(samples.data());
    const auto address = reinterpret_cast<uintptr_t>(bytes);
    // Bytes up to the next page boundary, 0 when already on one: an address 16 bytes past a
    // boundary gives 4080. madvise needs a page-aligned start.
    const uintptr_t head = (kPage - (address & (kPage - 1))) & (kPage - 1);
    const uintptr_t total = samples.capacity() * sizeof(int16_t);
    // Without this the unsigned subtraction below would wrap round to a huge length.
    if (total <= head) return;
    const uintptr_t length = (total - head) & ~(kPage - 1);
    // Only advice, so the result is ignored: on failure the buffer simply keeps ordinary pages.
    if (length > kLargePage) madvise(bytes + head, length, MADV_HUGEPAGE);
#endif
}

FrameConverter::FrameConverter(int inRate, int inChannels, int outRate, int outChannels)
    : inChannels_(inChannels), outChannels_(outChannels) {
    if (inRate <= 0 || outRate <= 0 || inChannels <= 0 || (outChannels != 1 && outChannels != 2)) {
        throw AudioError("Cannot convert audio from " + std::to_string(inRate) + " Hz, " + std::to_string(inChannels) +
                             " channels to " + std::to_string(outRate) + " Hz, " + std::to_string(outChannels) +
                             " channels",
                         ErrorKind::Unsupported);
    }
    ffmpeg::ChannelLayout inLayout;
    av_channel_layout_default(&inLayout.layout, inChannels);
    swr_ = MakeResampler(inLayout.layout, AV_SAMPLE_FMT_S16, inRate, outChannels, AV_SAMPLE_FMT_S16, outRate);
}

void FrameConverter::Convert(const int16_t* data, int frames, std::vector<int16_t>& out) {
    // An upper bound that includes what the resampler still holds from earlier calls, so the
    // output of this call fits.
    const int room = swr_get_out_samples(swr_.get(), frames);
    if (room < 0) throw AudioError("Cannot convert audio: " + AvErrorText(room));
    // Grows only, so later chunks reuse the same memory; just the first got frames of it are valid
    // after a call.
    if (staging_.size() < static_cast<size_t>(room) * outChannels_)
        staging_.resize(static_cast<size_t>(room) * outChannels_);
    auto* to = reinterpret_cast<uint8_t*>(staging_.data());
    const auto* in = reinterpret_cast<const uint8_t*>(data);
    // A null input tells the resampler that the stream has ended and makes it give up its buffered
    // tail.
    const int got = swr_convert(swr_.get(), &to, room, frames > 0 ? &in : nullptr, frames);
    if (got < 0) throw AudioError("Cannot convert audio: " + AvErrorText(got));
    out.insert(out.end(), staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(got) * outChannels_);
    lastGot_ = got;
}

void FrameConverter::Put(const int16_t* data, int64_t frames, std::vector<int16_t>& out) {
    const size_t chunk = size_t(kChunkFrames) * size_t(inChannels_);
    const int16_t* end = data + frames * inChannels_;
    while (data < end) {
        // Whole chunks skip the copy, but only with nothing pending; otherwise newer samples would
        // overtake older ones.
        if (pending_.empty() && size_t(end - data) >= chunk) {
            Convert(data, kChunkFrames, out);
            data += chunk;
            continue;
        }
        // Tops up the pending chunk. Two calls of 10000 frames: the second adds 6384 to complete
        // 16384, which are converted, and 3616 stay pending.
        const size_t take = std::min(chunk - pending_.size(), size_t(end - data));
        pending_.insert(pending_.end(), data, data + take);
        data += take;
        if (pending_.size() == chunk) {
            Convert(pending_.data(), kChunkFrames, out);
            pending_.clear();
        }
    }
}

void FrameConverter::Finish(std::vector<int16_t>& out) {
    if (!pending_.empty()) {
        // The division is exact, since pending_ only ever receives whole frames.
        Convert(pending_.data(), int(pending_.size() / size_t(inChannels_)), out);
        pending_.clear();
    }
    // Drained until the resampler has nothing more.
    do {
        // Runs at least once, as the tail must be asked for even if the last chunk gave no output.
        Convert(nullptr, 0, out);
    } while (lastGot_ != 0);
}

PcmBuffer ConvertFrames(const int16_t* data, int64_t frames, int inRate, int inChannels, int outRate, int outChannels) {
    // Checked here as well as in the constructor, because the early returns below never build a
    // converter.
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
    // Rounded up: 1000 frames from 44100 to 8000 Hz give 182. Checking this first refuses an
    // overlong result before memory is reserved for it.
    const int64_t estimate = av_rescale_rnd(frames, outRate, inRate, AV_ROUND_UP);
    const std::string tooLong =
        "Cannot convert audio: the result would be longer than " + std::to_string(kMaxFrames) + " samples";
    if (estimate > kMaxFrames) throw AudioError(tooLong, ErrorKind::TooLong);

    // Small chunks keep the resampler's own buffers small; the result is written once and never
    // zero-filled first.
    ReserveSamples(result.samples, static_cast<size_t>(estimate + 64) * outChannels);
    FrameConverter converter(inRate, inChannels, outRate, outChannels);
    converter.Put(data, frames, result.samples);
    converter.Finish(result.samples);
    // The estimate is not the exact count, so the real length is checked too.
    if (result.frames() > kMaxFrames) throw AudioError(tooLong, ErrorKind::TooLong);
    return result;
}

}  // namespace codec

PcmBuffer ConvertPcm(const PcmBuffer& in, int sampleRate, int channels) {
    return codec::ConvertFrames(in.samples.data(), in.frames(), in.sampleRate, in.channels, sampleRate, channels);
}

}  // namespace sonavel
