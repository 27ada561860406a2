// EncodeFile: WAV written directly, MP3 and WMA through FFmpeg, VOX through libsndfile; always via a temporary file.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "engine/Codec.h"
#include "engine/CodecSupport.h"

namespace sonavel {
namespace {

using codec::AvErrorText;
using codec::Fail;
using codec::SystemErrorText;

// ---- WAV: a 44-byte header and the samples as they are in memory ---------------------------

void PutLe(unsigned char* at, uint32_t value, int bytes) {
    // Writes the low byte first whatever the host's byte order: 44100 (0xAC44) in 4 bytes becomes
    // 44 AC 00 00. bytes may be at most 4, the width of value.
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Fail must not return, here or anywhere below: the code after each check uses what was checked.
void WriteWav(const std::string& tempPath, const std::string& shown, const int16_t* data, int64_t frames, int rate,
              int channels) {
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels * 2;
    // The RIFF size field has to hold 36 + dataBytes in 32 bits, so 4294967259 bytes of samples is
    // the most that fits. Checked before the file is opened, so a range that is too long writes
    // nothing.
    if (dataBytes > 0xFFFFFFFFull - 36) Fail("Cannot save", shown, "it is too long for a WAV file (over 4 GB)");

    unsigned char header[44] = {};
    std::memcpy(header, "RIFF", 4);
    // Counts what follows this field: 44 - 8 = 36 bytes of header, then the samples. Ten seconds
    // of 44100 Hz stereo are 1764000 bytes, so 1764036 goes here.
    PutLe(header + 4, static_cast<uint32_t>(36 + dataBytes), 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 1, 2);  // PCM
    PutLe(header + 22, static_cast<uint32_t>(channels), 2);
    PutLe(header + 24, static_cast<uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
    PutLe(header + 28, static_cast<uint32_t>(rate) * channels * 2, 4);
    PutLe(header + 32, static_cast<uint32_t>(channels) * 2, 2);
    PutLe(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, static_cast<uint32_t>(dataBytes), 4);

    // Cleared so that a failure which sets no errno is not reported with the reason of some
    // earlier one.
    errno = 0;
    cfile::FilePtr file(std::fopen(tempPath.c_str(), "wb"));
    if (!file) Fail("Cannot save", shown, SystemErrorText(errno));
    auto writeFailed = [&] { Fail("Cannot save", shown, "writing failed (" + SystemErrorText(errno) + ")"); };
    if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header) writeFailed();

    const size_t count = static_cast<size_t>(frames) * channels;
    // WAV samples are little-endian, so on such a host the memory goes out in one write. An empty
    // range leaves a file of the header alone.
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0 && std::fwrite(data, sizeof(int16_t), count, file.get()) != count) writeFailed();
    } else {
        // The caller's samples are const, so they are swapped in a local buffer: 10000 samples go
        // out as 4096, 4096 and 1808.
        int16_t chunk[4096];
        for (size_t done = 0; done < count;) {
            const size_t n = std::min<size_t>(std::size(chunk), count - done);
            for (size_t i = 0; i < n; ++i) {
                // Unsigned, so that the right shift brings in zeros and not copies of the sign
                // bit: 0xFF01 becomes 0x01FF.
                const auto v = static_cast<uint16_t>(data[done + i]);
                chunk[i] = static_cast<int16_t>(static_cast<uint16_t>((v << 8) | (v >> 8)));
            }
            if (std::fwrite(chunk, sizeof(int16_t), n, file.get()) != n) writeFailed();
            done += n;
        }
    }
    // Buffered data may only fail here (a full disk shows at the last flush).
    if (std::fflush(file.get()) != 0) writeFailed();
    // release() gives up ownership first, so the file is closed once and the result of closing can
    // still be checked.
    if (std::fclose(file.release()) != 0) writeFailed();
}

// ---- MP3 and WMA through FFmpeg ----------------------------------------------------------------

struct EncoderSpec {
    const char* encoder;  // FFmpeg encoder name
    const char* muxer;    // FFmpeg container name
    int64_t bitRate;
    int sampleRate;
    int channels;
    // Silent frames sent ahead of the audio. FFmpeg's WMA decoder drops the first frame
    // (its overlap has no predecessor), which would cut the first 46 ms of every WMA we write.
    int leadingSilentFrames;
};

// Both specs fix the rate and the channel count, so the resampler brings any source to 44100 Hz
// stereo, a mono one included.
constexpr EncoderSpec kMp3{"libmp3lame", "mp3", 192000, 44100, 2, 0};
constexpr EncoderSpec kWma{"wmav2", "asf", 128000, 44100, 2, 1};

// Two passes make the preference count and not the encoder's order: a list of FLTP, S16P still
// yields S16P. With neither present, the encoder's first format is taken.
AVSampleFormat PickSampleFormat(const AVCodec& codec) {
    if (codec.sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
    // Planar s16 is a plain de-interleave of our content; float costs a conversion.
    for (const AVSampleFormat* f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_S16P) return *f;
    }
    for (const AVSampleFormat* f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP) return *f;
    }
    return codec.sample_fmts[0];
}

// Encodes one range into one file. It keeps references to both strings, so they must outlive it.
class FfmpegWriter {
public:
    FfmpegWriter(const std::string& tempPath, const std::string& shown, const EncoderSpec& spec)
        : tempPath_(tempPath), shown_(shown), spec_(spec) {}

    // The order matters: the encoder is configured, then opened once the container is known, and
    // the resampler needs the sample format chosen on the way. The trailer comes after the last
    // packet.
    void Write(const int16_t* data, int64_t frames, int inRate, int inChannels) {
        inChannels_ = inChannels;
        OpenEncoder();
        OpenOutput();
        ffmpeg::ChannelLayout inLayout;
        av_channel_layout_default(&inLayout.layout, inChannels);
        try {
            swr_ = codec::MakeResampler(inLayout.layout, AV_SAMPLE_FMT_S16, inRate, spec_.channels,
                                        encoder_->sample_fmt, spec_.sampleRate);
        } catch (const AudioError& e) {
            Fail("Cannot save", shown_, e.what());
        }
        EncodeAll(data, frames, inRate);
        // Also writes out packets the muxer still holds back for interleaving, so it can fail on a
        // full disk as any write can.
        Check(av_write_trailer(output_.get()), "writing failed");
        // The I/O context remembers a failed write that the trailer's own result may not show.
        // Closing then flushes the buffered rest, hence the third check.
        if (output_->pb->error < 0) Check(output_->pb->error, "writing failed");
        Check(avio_closep(&output_->pb), "writing failed");
    }

private:
    // FFmpeg reports failure as a negative code; zero and positive results pass.
    void Check(int rc, const char* what) {
        if (rc < 0) Fail("Cannot save", shown_, std::string(what) + " (" + AvErrorText(rc) + ")");
    }

    // Only configures the encoder. OpenOutput opens it, since the container may still ask for a
    // flag that has to be set before that.
    void OpenEncoder() {
        codec_ = avcodec_find_encoder_by_name(spec_.encoder);
        if (codec_ == nullptr) Fail("Cannot save", shown_, std::string("the ") + spec_.encoder + " encoder is missing");
        encoder_.reset(avcodec_alloc_context3(codec_));
        if (!encoder_) Fail("Cannot save", shown_, "out of memory");
        encoder_->sample_fmt = PickSampleFormat(*codec_);
        encoder_->sample_rate = spec_.sampleRate;
        av_channel_layout_default(&encoder_->ch_layout, spec_.channels);
        encoder_->bit_rate = spec_.bitRate;
        // One tick is one sample, so a frame's pts is the number of samples sent before it.
        encoder_->time_base = AVRational{1, spec_.sampleRate};
    }

    void OpenOutput() {
        AVFormatContext* raw = nullptr;
        Check(avformat_alloc_output_context2(&raw, nullptr, spec_.muxer, tempPath_.c_str()),
              "the container cannot be set up");
        output_.reset(raw);
        // Such containers want the codec's headers once, in the stream parameters, and not in the
        // packets. Setting the flag after avcodec_open2 would come too late.
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int rc = avcodec_open2(encoder_.get(), codec_, nullptr);
        if (rc < 0) Check(rc, (std::string("the ") + spec_.encoder + " encoder cannot start").c_str());

        stream_ = avformat_new_stream(output_.get(), nullptr);
        if (stream_ == nullptr) Fail("Cannot save", shown_, "out of memory");
        // Only after the encoder is open, as opening it fills in values the container needs, such
        // as the extradata.
        Check(avcodec_parameters_from_context(stream_->codecpar, encoder_.get()), "the container cannot be set up");
        // Merely a wish: avformat_write_header may pick another time base, which is why
        // WritePackets rescales.
        stream_->time_base = encoder_->time_base;

        Check(avio_open(&output_->pb, tempPath_.c_str(), AVIO_FLAG_WRITE), "the file cannot be written");
        Check(avformat_write_header(output_.get(), nullptr), "writing failed");
    }

    void EncodeAll(const int16_t* data, int64_t frames, int inRate) {
        // A frame_size of 0 means the encoder takes frames of any length, so 4096 is just a
        // convenient block.
        const int frameSize = encoder_->frame_size > 0 ? encoder_->frame_size : 4096;
        const bool shortLastFrame =
            (codec_->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
        const AVSampleFormat format = encoder_->sample_fmt;
        // Planar formats have one plane per channel, packed ones a single plane for all. The step
        // is what one frame takes in a plane: 2 bytes for stereo S16P, 8 for packed stereo float.
        const int planes = av_sample_fmt_is_planar(format) ? spec_.channels : 1;
        const int stepBytes = av_get_bytes_per_sample(format) * (planes == 1 ? spec_.channels : 1);

        ffmpeg::FramePtr frame(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame || !packet_) Fail("Cannot save", shown_, "out of memory");
        frame->nb_samples = frameSize;
        frame->format = format;
        frame->sample_rate = spec_.sampleRate;
        Check(av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout), "out of memory");
        Check(av_frame_get_buffer(frame.get(), 0), "out of memory");

        int64_t pts = 0;
        for (int i = 0; i < spec_.leadingSilentFrames; ++i) {
            // The encoder may still hold a reference to the last frame's samples. This gives the
            // frame its own copy then, which can move the plane pointers, so they are read afresh
            // afterwards.
            Check(av_frame_make_writable(frame.get()), "out of memory");
            av_samples_set_silence(frame->extended_data, 0, frameSize, spec_.channels, format);
            frame->pts = pts;
            pts += frameSize;
            Check(avcodec_send_frame(encoder_.get(), frame.get()), "encoding failed");
            WritePackets();
        }
        if (frames == 0 && spec_.leadingSilentFrames == 0) {
            // An MP3 without a single frame is no MP3 to any reader: give it the shortest silence.
            Check(av_frame_make_writable(frame.get()), "out of memory");
            frame->nb_samples = shortLastFrame ? 1 : frameSize;
            av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, spec_.channels, format);
            frame->pts = pts;
            Check(avcodec_send_frame(encoder_.get(), frame.get()), "encoding failed");
            WritePackets();
        }
        int64_t consumed = 0;
        bool drained = false;
        // Each turn fills and sends one frame. The inner loop may need several conversions for it,
        // because the resampler can return less than was asked for.
        while (!drained) {
            Check(av_frame_make_writable(frame.get()), "out of memory");
            int filled = 0;
            while (filled < frameSize) {
                uint8_t* out[8] = {};
                for (int p = 0; p < planes; ++p) out[p] = frame->extended_data[p] + filled * stepBytes;
                const int want = frameSize - filled;
                const int64_t remaining = frames - consumed;
                int got = 0;
                if (remaining > 0) {
                    // Enough input for the space left, rounded up so that at least one frame goes
                    // in: 1152 frames at 44100 Hz from 48000 Hz need 1253.9, so 1254.
                    const int inFrames = static_cast<int>(
                        std::min<int64_t>(remaining, av_rescale_rnd(want, inRate, spec_.sampleRate, AV_ROUND_UP)));
                    const auto* in = reinterpret_cast<const uint8_t*>(data + consumed * inChannels_);
                    got = swr_convert(swr_.get(), out, want, &in, inFrames);
                    // The resampler takes in all the input it is given and keeps what did not fit
                    // in out, so the whole block counts as consumed.
                    consumed += inFrames;
                } else {
                    // Null input draws out the tail the resampler still holds; 0 means it is
                    // empty.
                    got = swr_convert(swr_.get(), out, want, nullptr, 0);
                    if (got == 0) drained = true;
                }
                // Before the addition, so that a negative error code never reaches filled.
                Check(got, "converting the audio failed");
                filled += got;
                if (drained) break;
            }
            // The audio ended exactly on a frame boundary, or there was none: no empty frame is
            // sent.
            if (filled == 0) break;
            // Only the last frame can be short, as the loop above stops early only when drained.
            // With 500 of 1152 samples filled, an encoder that needs whole frames gets 652 of
            // silence.
            if (filled < frameSize) {
                if (shortLastFrame) {
                    frame->nb_samples = filled;
                } else {
                    av_samples_set_silence(frame->extended_data, filled, frameSize - filled, spec_.channels, format);
                }
            }
            frame->pts = pts;
            pts += frame->nb_samples;
            Check(avcodec_send_frame(encoder_.get(), frame.get()), "encoding failed");
            WritePackets();
        }
        // A null frame tells the encoder that the input has ended; WritePackets then collects the
        // packets it was holding back.
        Check(avcodec_send_frame(encoder_.get(), nullptr), "encoding failed");
        WritePackets();
    }

    // Called after every send. It empties the encoder until that asks for more input (EAGAIN) or
    // is finished (EOF), so the next send finds room.
    void WritePackets() {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            Check(rc, "encoding failed");
            // From samples to the container's ticks: pts 44100 becomes 1000 where the stream
            // counts in milliseconds.
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            Check(av_interleaved_write_frame(output_.get(), packet_.get()), "writing failed");
            // Stop at the first failed write (a full disk) instead of encoding the rest for nothing.
            Check(output_->pb->error, "writing failed");
        }
    }

    const std::string& tempPath_;
    const std::string& shown_;
    EncoderSpec spec_;
    const AVCodec* codec_ = nullptr;
    ffmpeg::CodecContextPtr encoder_;
    ffmpeg::OutputFormatPtr output_;
    ffmpeg::PacketPtr packet_;
    ffmpeg::SwrPtr swr_;
    // Owned by output_.
    AVStream* stream_ = nullptr;
    int inChannels_ = 0;
};

}  // namespace

void EncodeFile(const std::string& path, const PcmBuffer& pcm, int64_t firstFrame, int64_t frameCount,
                FileFormat format) {
    codec::QuietLibraryLog();
    if (pcm.channels <= 0 || pcm.sampleRate <= 0) {
        Fail("Cannot save", path,
             "the audio has no valid format (" + std::to_string(pcm.sampleRate) + " Hz, " +
                 std::to_string(pcm.channels) + " channels)");
    }
    // Subtracting avoids the overflow firstFrame + frameCount could have, and the test before it
    // keeps the difference from going negative. Of 1000 frames, 900 + 101 is refused and 1000 + 0
    // is allowed.
    if (firstFrame < 0 || frameCount < 0 || firstFrame > pcm.frames() || frameCount > pcm.frames() - firstFrame) {
        Fail("Cannot save", path,
             "the range " + std::to_string(firstFrame) + " + " + std::to_string(frameCount) +
                 " lies outside the audio of " + std::to_string(pcm.frames()) + " samples");
    }
    // Settled before the temporary file object exists, so an unknown format fails without one.
    switch (format) {
        case FileFormat::Wav:
        case FileFormat::Mp3:
        case FileFormat::Wma:
        case FileFormat::Vox:
            break;
        default:
            Fail("Cannot save", path, "unknown file format " + std::to_string(static_cast<int>(format)));
    }

    // Samples are interleaved: frame 100 of a stereo buffer starts at sample 200.
    const int16_t* data = pcm.samples.data() + firstFrame * pcm.channels;
    codec::ReplacingFile file(path);
    switch (format) {
        case FileFormat::Wav:
            WriteWav(file.TempPath(), path, data, frameCount, pcm.sampleRate, pcm.channels);
            break;
        case FileFormat::Mp3:
        case FileFormat::Wma: {
            FfmpegWriter writer(file.TempPath(), path, format == FileFormat::Mp3 ? kMp3 : kWma);
            writer.Write(data, frameCount, pcm.sampleRate, pcm.channels);
            break;
        }
        case FileFormat::Vox:
            codec::WriteVoxFile(file.TempPath(), path, data, frameCount, pcm.sampleRate, pcm.channels);
            break;
    }
    // Reached only when the writer returned without throwing.
    file.Commit();
}

}  // namespace sonavel
