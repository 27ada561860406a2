// The FFmpeg module: decoding of every format FFmpeg reads, and MP3/WMA encoding, behind one exported table.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <taglib/asffile.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "codec/Errors.h"
#include "codec/FfmpegModule.h"
#include "codec/FilePaths.h"
#include "codec/Limits.h"
#include "codec/Resample.h"
#include "codec/TagText.h"

#if defined(_WIN32)
#define SONAVEL_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define SONAVEL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace sonavel {
namespace {

using codec::AvErrorText;
using codec::Fail;
using codec::KindOfAvError;
using codec::kMaxFrames;

// Even a low-bitrate MP3 expands less than this from file bytes to s16 bytes; it bounds the
// first allocation when a header claims an absurd duration.
constexpr int64_t kMaxExpansion = 64;

class Decoder {
public:
    // countOnly: the audio is decoded block by block and counted, never kept (what a file holds,
    // for a format whose header cannot say it exactly).
    explicit Decoder(const std::string& path, bool countOnly = false) : path_(path), countOnly_(countOnly) {}

    PcmBuffer Run() {
        CheckFile();
        Open();
        Reserve();
        ReadAll();
        return Finish();
    }

    // Streaming: opens the file; Pull then hands out its frames block by block, and Report()
    // is complete once Pull has returned 0.
    void Start() {
        streaming_ = true;
        CheckFile();
        Open();
    }
    // Up to maxFrames interleaved frames at the file's rate into out; 0 at the end.
    int64_t Pull(int16_t* out, int64_t maxFrames) {
        while (AvailableFrames() < maxFrames && !ended_) Step();
        const int64_t n = std::min(AvailableFrames(), maxFrames);
        const size_t count = static_cast<size_t>(n) * outChannels_;
        std::copy_n(result_.samples.begin() + static_cast<ptrdiff_t>(taken_), count, out);
        taken_ += count;
        // Half of what is held has been handed out: move the rest to the front.
        if (taken_ * 2 >= result_.samples.size()) {
            result_.samples.erase(result_.samples.begin(), result_.samples.begin() + static_cast<ptrdiff_t>(taken_));
            taken_ = 0;
        }
        if (n == 0 && ended_ && !finished_) {
            finished_ = true;
            Finish();
        }
        return n;
    }

    // After Run: the song's tags and whether the file was damaged or cut.
    const LoadReport& Report() const { return report_; }
    // After Run: what the file itself holds, and the frames decoded (kept or counted).
    AudioFacts Facts() const {
        return AudioFacts{outRate_, decoder_ ? decoder_->ch_layout.nb_channels : outChannels_, outChannels_, written_};
    }

private:
    void CheckFile() { fileBytes_ = codec::CheckInputFile("Cannot open", path_); }

    // What an FFmpeg failure while opening means for the user.
    [[noreturn]] void FailOpen(const char* what, int rc) {
        switch (rc) {
            // A header that asks for absurd sizes (a damaged fmt chunk) ends in an allocation
            // failure, not in a lack of memory of ours.
            case AVERROR(ENOMEM):
                Fail(ErrorKind::NotAudio, what, path_,
                     "its header is damaged (it asks for an impossible amount of memory)");
            case AVERROR_EOF:
                Fail(ErrorKind::NotAudio, what, path_, "the file ends early: it is cut or damaged");
            case AVERROR_INVALIDDATA:
                Fail(ErrorKind::NotAudio, what, path_, "it is not an audio file the studio reads, or it is damaged");
            default:
                Fail(KindOfAvError(rc, ErrorKind::NotAudio), what, path_, AvErrorText(rc));
        }
    }

    void CheckFormat(int64_t rate, int64_t channels) {
        const std::string problem = codec::FormatProblem(rate, channels);
        if (!problem.empty()) Fail(ErrorKind::Unsupported, "Cannot open", path_, problem);
    }

    void Open() {
        AVFormatContext* raw = nullptr;
        int rc = avformat_open_input(&raw, path_.c_str(), nullptr, nullptr);
        // A file no demuxer recognises surfaces as EINVAL from a weak extension guess; say what it means.
        if (rc == AVERROR(EINVAL)) rc = AVERROR_INVALIDDATA;
        if (rc < 0) FailOpen("Cannot open", rc);
        format_.reset(raw);
        rc = avformat_find_stream_info(format_.get(), nullptr);
        if (rc < 0) FailOpen("Cannot read", rc);

        const AVCodec* codec = nullptr;
        streamIndex_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex_ == AVERROR_STREAM_NOT_FOUND)
            Fail(ErrorKind::NotAudio, "Cannot open", path_, "the file holds no audio");
        if (streamIndex_ == AVERROR_DECODER_NOT_FOUND || codec == nullptr) {
            Fail(ErrorKind::Unsupported, "Cannot open", path_, "its audio format is not supported");
        }
        if (streamIndex_ < 0) FailOpen("Cannot open", streamIndex_);
        // Cover art and other streams are skipped by the demuxer instead of being read.
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            if (static_cast<int>(i) != streamIndex_) format_->streams[i]->discard = AVDISCARD_ALL;
        }
        stream_ = format_->streams[streamIndex_];
        // Before the decoder sees them: absurd rates or channel counts are refused here, in
        // words, instead of as a decoder's or converter's failure later.
        CheckFormat(stream_->codecpar->sample_rate, stream_->codecpar->ch_layout.nb_channels);

        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_) Fail(ErrorKind::OutOfMemory, "Cannot open", path_, "there is not enough memory");
        rc = avcodec_parameters_to_context(decoder_.get(), stream_->codecpar);
        if (rc < 0) FailOpen("Cannot open", rc);
        decoder_->pkt_timebase = stream_->time_base;
        rc = avcodec_open2(decoder_.get(), codec, nullptr);
        if (rc < 0) {
            Fail(KindOfAvError(rc, ErrorKind::NotAudio), "Cannot open", path_,
                 "its " + std::string(codec->name) + " audio cannot be decoded (" + AvErrorText(rc) + ")");
        }
        CheckFormat(decoder_->sample_rate, decoder_->ch_layout.nb_channels);

        outRate_ = decoder_->sample_rate;
        outChannels_ = decoder_->ch_layout.nb_channels == 1 ? 1 : 2;
        result_.sampleRate = outRate_;
        result_.channels = outChannels_;
        ReadTags();
    }

    // Title and artist from the container, else from the audio stream (where Ogg keeps them).
    void ReadTags() {
        auto find = [this](const char* key) -> std::string {
            for (AVDictionary* dict : {format_->metadata, stream_->metadata}) {
                if (const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0); e != nullptr && e->value) {
                    std::string text = codec::CleanTagText(e->value);
                    if (!text.empty()) return text;
                }
            }
            return {};
        };
        report_.tags.title = find("title");
        report_.tags.artist = find("artist");
        if (report_.tags.artist.empty()) report_.tags.artist = find("author");
        report_.tags.comment = find("comment");
    }

    // The length the header claims in output frames, -1 when it names none. The header's numbers are
    // the file's own and may be anything: a claim past int64 saturates (av_rescale_q says INT64_MIN
    // for a result that does not fit, or for a time base of no sense).
    int64_t ClaimedFrames() const {
        int64_t duration = -1;
        AVRational base = AV_TIME_BASE_Q;
        if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
            duration = stream_->duration;
            base = stream_->time_base;
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
            duration = format_->duration;
        } else {
            return -1;
        }
        const int64_t frames = av_rescale_q(duration, base, AVRational{1, outRate_});
        return frames == INT64_MIN ? INT64_MAX : frames;
    }

    // What the file's size can plausibly hold: uncompressed audio no more frames than its bytes
    // allow, anything else bounded by a generous compression ratio.
    int64_t MostFramesTheFileHolds() const {
        if (fileBytes_ <= 0) return INT64_MAX;
        const int bits = av_get_bits_per_sample(stream_->codecpar->codec_id);
        const int64_t bound = bits > 0 ? fileBytes_ * 8 / (int64_t{bits} * decoder_->ch_layout.nb_channels)
                                       : fileBytes_ * kMaxExpansion / (int64_t{2} * outChannels_);
        return bound + outRate_;
    }

    int64_t MsOfFrames(int64_t frames) const { return codec::ScaledDown(frames, 1000, outRate_); }

    // Reserves (without touching) room for the expected length; the header's duration is a
    // hint only, bounded by what the file's size can plausibly hold.
    void Reserve() {
        if (countOnly_) return;
        int64_t frames = ClaimedFrames();
        if (frames <= 0) return;
        frames = std::min(frames, MostFramesTheFileHolds());
        // A file that big really is too long: say so now rather than after filling the memory.
        if (frames > kMaxFrames) {
            Fail(ErrorKind::TooLong, "Cannot load", path_,
                 "it is too long: more than " + std::to_string(kMaxFrames) + " samples per channel");
        }
        frames += frames / 64 + outRate_ / 4;
        try {
            codec::ReserveSamples(result_.samples, static_cast<size_t>(frames) * outChannels_);
        } catch (const std::bad_alloc&) {
            // Growing as the data arrives still works, or fails with a clear message.
        }
    }

    void ReadAll() {
        while (!ended_) Step();
    }

    int64_t AvailableFrames() const {
        return static_cast<int64_t>(result_.samples.size() - taken_) / std::max(outChannels_, 1);
    }

    // One packet read and decoded into the result; at the end (or where a damaged tail breaks
    // off) the decoder and the converter are drained and ended_ is set.
    void Step() {
        if (!packet_) {
            packet_.reset(av_packet_alloc());
            frame_.reset(av_frame_alloc());
            if (!packet_ || !frame_) Fail(ErrorKind::OutOfMemory, "Cannot read", path_, "there is not enough memory");
        }
        const int rc = av_read_frame(format_.get(), packet_.get());
        bool end = rc == AVERROR_EOF;
        if (rc < 0 && !end) {
            // A damaged tail ends the audio where it breaks; an unreadable file is an error.
            if (rc != AVERROR_INVALIDDATA && written_ == 0) FailOpen("Cannot read", rc);
            NoteError(rc);
            end = true;
        }
        if (end) {
            avcodec_send_packet(decoder_.get(), nullptr);
            ReceiveFrames();
            if (swr_) Convert(nullptr, 0);
            ended_ = true;
            return;
        }
        if (packet_->stream_index == streamIndex_) {
            const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) NoteError(sent);
            ReceiveFrames();
        }
        av_packet_unref(packet_.get());
    }

    void ReceiveFrames() {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) {
                NoteError(rc);
                return;
            }
            if (IsPlainCopy(*frame_)) {
                // 16-bit mono or stereo at the content's rate (most WAVs): no conversion at all.
                if (swr_) {
                    Convert(nullptr, 0);
                    swr_.reset();
                }
                Append(reinterpret_cast<const int16_t*>(frame_->data[0]), frame_->nb_samples);
            } else {
                PrepareConverter(*frame_);
                Convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
            }
            av_frame_unref(frame_.get());
        }
    }

    // Damaged packets are skipped like every player does; if nothing at all decodes, the
    // first reason is what the user sees.
    void NoteError(int code) {
        if (firstError_ == 0) firstError_ = code;
    }

    bool IsPlainCopy(const AVFrame& frame) const {
        return frame.format == AV_SAMPLE_FMT_S16 && frame.ch_layout.nb_channels == outChannels_ &&
               (frame.sample_rate == outRate_ || frame.sample_rate <= 0);
    }

    // (Re)builds the converter when the stream's format changes midway; the content keeps
    // the first rate and channel count.
    void PrepareConverter(const AVFrame& frame) {
        const int rate = frame.sample_rate > 0 ? frame.sample_rate : outRate_;
        const std::string problem = codec::FormatProblem(rate, frame.ch_layout.nb_channels);
        if (!problem.empty()) Fail(ErrorKind::Unsupported, "Cannot decode", path_, "midway " + problem);
        if (swr_ && rate == swrRate_ && frame.format == swrFormat_ &&
            av_channel_layout_compare(&frame.ch_layout, &swrLayout_.layout) == 0) {
            return;
        }
        if (swr_) Convert(nullptr, 0);  // drain what the old converter still holds
        try {
            swr_ = codec::MakeResampler(frame.ch_layout, static_cast<AVSampleFormat>(frame.format), rate, outChannels_,
                                        AV_SAMPLE_FMT_S16, outRate_);
        } catch (const AudioError& e) {
            Fail(ErrorKind::Unsupported, "Cannot decode", path_, e.what());
        }
        swrRate_ = rate;
        swrFormat_ = frame.format;
        av_channel_layout_uninit(&swrLayout_.layout);
        av_channel_layout_copy(&swrLayout_.layout, &frame.ch_layout);
    }

    // Converts through a small staging buffer (hot in the cache) and appends to the result,
    // so the large vector is written once and never zero-filled first. in == nullptr drains.
    void Convert(const uint8_t** in, int inFrames) {
        for (;;) {
            const int room = swr_get_out_samples(swr_.get(), inFrames);
            if (room < 0) Fail(ErrorKind::Other, "Cannot decode", path_, AvErrorText(room));
            const size_t roomSamples = static_cast<size_t>(room) * outChannels_;
            if (staging_.size() < roomSamples) staging_.resize(roomSamples);
            auto* out = reinterpret_cast<uint8_t*>(staging_.data());
            const int got = swr_convert(swr_.get(), &out, room, in, inFrames);
            if (got < 0) Fail(ErrorKind::Other, "Cannot decode", path_, AvErrorText(got));
            Append(staging_.data(), got);
            if (in != nullptr || got == 0) return;
        }
    }

    void Append(const int16_t* from, int frames) {
        written_ += frames;
        if (written_ > kMaxFrames) {
            Fail(ErrorKind::TooLong, "Cannot load", path_,
                 "it is too long: more than " + std::to_string(kMaxFrames) + " samples per channel");
        }
        if (countOnly_) return;
        auto& samples = result_.samples;
        const size_t count = static_cast<size_t>(frames) * outChannels_;
        if (streaming_) {
            samples.insert(samples.end(), from, from + count);
            return;
        }
        if (samples.size() + count > samples.capacity()) {
            try {
                codec::ReserveSamples(samples,
                                      std::max(samples.size() + count, samples.capacity() + samples.capacity() / 2));
            } catch (const std::bad_alloc&) {
                Fail(ErrorKind::OutOfMemory, "Cannot load", path_,
                     "there is not enough memory for its " + std::to_string(written_) + "+ samples");
            }
        }
        samples.insert(samples.end(), from, from + count);
    }

    PcmBuffer Finish() {
        if (written_ == 0 && firstError_ != 0) {
            Fail(KindOfAvError(firstError_, ErrorKind::NotAudio), "Cannot decode", path_,
                 "it is damaged or cut short: none of its audio can be decoded (" + AvErrorText(firstError_) + ")");
        }
        // What the header promised, where the length was read from it rather than guessed from
        // the bit rate and the file's size (a cut file would then merely look shorter).
        int64_t expected = -1;
        if (format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) expected = ClaimedFrames();
        // A length longer than any content may be is no length but a damaged header.
        const bool absurdLength = expected > kMaxFrames;
        if (absurdLength) expected = -1;
        // Encoders pad and trim whole frames: only a clear shortfall is damage.
        const int64_t tolerance = std::max<int64_t>(outRate_ / 10, expected / 50);
        report_.damaged = (firstError_ != 0) || absurdLength || (expected > 0 && written_ + tolerance < expected);
        report_.decodedMs = MsOfFrames(written_);
        report_.expectedMs = expected > 0 ? MsOfFrames(expected) : -1;

        auto& samples = result_.samples;
        // Give back a large overestimate; a small one is not worth a copy.
        if (samples.capacity() - samples.size() > samples.size() / 8 + (1u << 20)) samples.shrink_to_fit();
        return std::move(result_);
    }

    const std::string& path_;
    const bool countOnly_;
    bool streaming_ = false;
    bool ended_ = false;
    bool finished_ = false;
    size_t taken_ = 0;  // samples of result_ already handed out by Pull
    ffmpeg::PacketPtr packet_;
    int64_t fileBytes_ = -1;
    ffmpeg::InputFormatPtr format_;
    ffmpeg::CodecContextPtr decoder_;
    ffmpeg::FramePtr frame_;
    ffmpeg::SwrPtr swr_;
    ffmpeg::ChannelLayout swrLayout_;
    std::vector<int16_t> staging_;
    int swrRate_ = 0;
    int swrFormat_ = -1;
    AVStream* stream_ = nullptr;
    int streamIndex_ = -1;
    int outRate_ = 0;
    int outChannels_ = 0;
    int64_t written_ = 0;
    int firstError_ = 0;
    PcmBuffer result_;
    LoadReport report_;
};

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

constexpr EncoderSpec kMp3{"libmp3lame", "mp3", 192000, 44100, 2, 0};
constexpr EncoderSpec kWma{"wmav2", "asf", 128000, 44100, 2, 1};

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

class FfmpegWriter {
public:
    FfmpegWriter(const std::string& tempPath, const std::string& shown, const EncoderSpec& spec, const SongTags& tags)
        : tempPath_(tempPath), shown_(shown), spec_(spec), tags_(tags) {}

    void Write(const int16_t* data, int64_t frames, int inRate, int inChannels) {
        struct Whole {
            const int16_t* data = nullptr;
            int64_t frames = 0;
            int channels = 0;
            int64_t at = 0;
        } whole{data, frames, inChannels, 0};
        const codec::FrameSource source{&whole, [](void* context, int64_t maxFrames, const int16_t** at) -> int64_t {
                                            auto& w = *static_cast<Whole*>(context);
                                            const int64_t n = std::min(maxFrames, w.frames - w.at);
                                            *at = w.data + w.at * w.channels;
                                            w.at += n;
                                            return n;
                                        }};
        Write(source, inRate, inChannels);
    }

    // The frames source hands out, block by block, until it says 0 (or -1: it failed, and has
    // kept the reason for its caller).
    void Write(const codec::FrameSource& source, int inRate, int inChannels) {
        inChannels_ = inChannels;
        OpenEncoder();
        OpenOutput();
        ffmpeg::ChannelLayout inLayout;
        av_channel_layout_default(&inLayout.layout, inChannels);
        try {
            swr_ = codec::MakeResampler(inLayout.layout, AV_SAMPLE_FMT_S16, inRate, spec_.channels,
                                        encoder_->sample_fmt, spec_.sampleRate);
        } catch (const AudioError& e) {
            Fail(ErrorKind::Other, "Cannot save", shown_, e.what());
        }
        EncodeAll(source, inRate);
        Check(av_write_trailer(output_.get()), "writing failed");
        if (output_->pb->error < 0) Check(output_->pb->error, "writing failed");
        Check(avio_closep(&output_->pb), "writing failed");
        if (!tags_.comment.empty()) AddComment();
    }

private:
    // The comment where players and TagLib read it: an ID3v2.4 comment frame (COMM, UTF-8, no description), or
    // the description of the ASF content description object.
    void AddComment() {
        const TagLib::String text(tags_.comment, TagLib::String::UTF8);
        bool saved = false;
        if (std::string_view(spec_.muxer) == "mp3") {
            TagLib::MPEG::File file(tempPath_.c_str(), false);
            if (!file.isValid()) Fail(ErrorKind::Other, "Cannot save", shown_, "the written MP3 cannot be tagged");
            auto frame = std::make_unique<TagLib::ID3v2::CommentsFrame>(TagLib::String::UTF8);
            frame->setLanguage(TagLib::ByteVector("zho", 3));
            frame->setText(text);
            file.ID3v2Tag(true)->addFrame(frame.release());
            saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                              TagLib::File::DoNotDuplicate);
        } else {
            TagLib::ASF::File file(tempPath_.c_str(), false);
            if (!file.isValid()) Fail(ErrorKind::Other, "Cannot save", shown_, "the written WMA cannot be tagged");
            file.tag()->setComment(text);
            saved = file.save();
        }
        if (!saved) Fail(ErrorKind::Other, "Cannot save", shown_, "its comment tag could not be written");
    }

    void Check(int rc, const char* what) {
        if (rc < 0) {
            Fail(KindOfAvError(rc, ErrorKind::Other), "Cannot save", shown_,
                 std::string(what) + " (" + AvErrorText(rc) + ")");
        }
    }

    void OpenEncoder() {
        codec_ = avcodec_find_encoder_by_name(spec_.encoder);
        if (codec_ == nullptr) {
            Fail(ErrorKind::ProgramIncomplete, "Cannot save", shown_,
                 std::string("the ") + spec_.encoder + " encoder is missing");
        }
        encoder_.reset(avcodec_alloc_context3(codec_));
        if (!encoder_) Fail(ErrorKind::OutOfMemory, "Cannot save", shown_, "there is not enough memory");
        encoder_->sample_fmt = PickSampleFormat(*codec_);
        encoder_->sample_rate = spec_.sampleRate;
        av_channel_layout_default(&encoder_->ch_layout, spec_.channels);
        encoder_->bit_rate = spec_.bitRate;
        encoder_->time_base = AVRational{1, spec_.sampleRate};
    }

    void OpenOutput() {
        AVFormatContext* raw = nullptr;
        Check(avformat_alloc_output_context2(&raw, nullptr, spec_.muxer, tempPath_.c_str()),
              "the container cannot be set up");
        output_.reset(raw);
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int rc = avcodec_open2(encoder_.get(), codec_, nullptr);
        if (rc < 0) Check(rc, (std::string("the ") + spec_.encoder + " encoder cannot start").c_str());

        stream_ = avformat_new_stream(output_.get(), nullptr);
        if (stream_ == nullptr) Fail(ErrorKind::OutOfMemory, "Cannot save", shown_, "there is not enough memory");
        Check(avcodec_parameters_from_context(stream_->codecpar, encoder_.get()), "the container cannot be set up");
        stream_->time_base = encoder_->time_base;

        // The generic keys: the MP3 muxer writes them as ID3v2 frames, the ASF muxer into its
        // content description, both in Unicode.
        if (!tags_.title.empty())
            Check(av_dict_set(&output_->metadata, "title", tags_.title.c_str(), 0), "tagging failed");
        if (!tags_.artist.empty()) {
            Check(av_dict_set(&output_->metadata, "artist", tags_.artist.c_str(), 0), "tagging failed");
        }
        // The comment is added once the file is whole (AddComment): the MP3 muxer would make it a TXXX frame and
        // the ASF muxer an extended "Description", neither of which players or TagLib read as the comment.

        Check(avio_open(&output_->pb, tempPath_.c_str(), AVIO_FLAG_WRITE), "the file cannot be written");
        Check(avformat_write_header(output_.get(), nullptr), "writing failed");
    }

    void EncodeAll(const codec::FrameSource& source, int inRate) {
        const int frameSize = encoder_->frame_size > 0 ? encoder_->frame_size : 4096;
        const bool shortLastFrame =
            (codec_->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
        const AVSampleFormat format = encoder_->sample_fmt;
        const int planes = av_sample_fmt_is_planar(format) ? spec_.channels : 1;
        const int stepBytes = av_get_bytes_per_sample(format) * (planes == 1 ? spec_.channels : 1);

        ffmpeg::FramePtr frame(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame || !packet_) Fail(ErrorKind::OutOfMemory, "Cannot save", shown_, "there is not enough memory");
        frame->nb_samples = frameSize;
        frame->format = format;
        frame->sample_rate = spec_.sampleRate;
        Check(av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout), "out of memory");
        Check(av_frame_get_buffer(frame.get(), 0), "out of memory");

        int64_t pts = 0;
        for (int i = 0; i < spec_.leadingSilentFrames; ++i) {
            Check(av_frame_make_writable(frame.get()), "out of memory");
            av_samples_set_silence(frame->extended_data, 0, frameSize, spec_.channels, format);
            frame->pts = pts;
            pts += frameSize;
            Check(avcodec_send_frame(encoder_.get(), frame.get()), "encoding failed");
            WritePackets();
        }
        int64_t consumed = 0;
        bool sourceEnded = false;
        bool drained = false;
        while (!drained) {
            Check(av_frame_make_writable(frame.get()), "out of memory");
            int filled = 0;
            while (filled < frameSize) {
                uint8_t* out[8] = {};
                for (int p = 0; p < planes; ++p)
                    out[p] = frame->extended_data[p] + static_cast<ptrdiff_t>(filled) * stepBytes;
                const int want = frameSize - filled;
                const int16_t* block = nullptr;
                const int64_t inFrames =
                    sourceEnded ? 0
                                : source.pull(source.context,
                                              av_rescale_rnd(want, inRate, spec_.sampleRate, AV_ROUND_UP), &block);
                if (inFrames < 0) Fail(ErrorKind::Other, "Cannot save", shown_, "the audio could not be read");
                int got = 0;
                if (inFrames > 0) {
                    const auto* in = reinterpret_cast<const uint8_t*>(block);
                    got = swr_convert(swr_.get(), out, want, &in, static_cast<int>(inFrames));
                    consumed += inFrames;
                } else {
                    sourceEnded = true;
                    got = swr_convert(swr_.get(), out, want, nullptr, 0);
                    if (got == 0) drained = true;
                }
                Check(got, "converting the audio failed");
                filled += got;
                if (drained) break;
            }
            if (filled == 0) break;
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
        if (consumed == 0 && spec_.leadingSilentFrames == 0) {
            // An MP3 without a single frame is no MP3 to any reader: give it the shortest silence.
            Check(av_frame_make_writable(frame.get()), "out of memory");
            frame->nb_samples = shortLastFrame ? 1 : frameSize;
            av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, spec_.channels, format);
            frame->pts = pts;
            Check(avcodec_send_frame(encoder_.get(), frame.get()), "encoding failed");
            WritePackets();
        }
        Check(avcodec_send_frame(encoder_.get(), nullptr), "encoding failed");
        WritePackets();
    }

    void WritePackets() {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            Check(rc, "encoding failed");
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
    AVStream* stream_ = nullptr;
    int inChannels_ = 0;
    const SongTags& tags_;
};

// The parts of the AudioError body throws (an empty message when it succeeds). A shortage of
// memory becomes such an error too: no exception crosses the module boundary.
template <typename Body>
AudioErrorInfo Guarded(const char* what, const std::string& file, Body&& body) {
    try {
        body();
        return {};
    } catch (const AudioError& e) {
        return e.Info();
    } catch (const std::bad_alloc&) {
        return codec::MakeError(ErrorKind::OutOfMemory, what, file, "there is not enough memory for its audio");
    }
}

AudioErrorInfo DecodeEntry(const std::string& path, PcmBuffer& out, LoadReport& report) {
    return Guarded("Cannot load", path, [&] {
        codec::QuietLibraryLog();
        Decoder decoder(path);
        out = decoder.Run();
        report = decoder.Report();
    });
}

AudioErrorInfo ProbeEntry(const std::string& path, AudioFacts& facts, LoadReport& report) {
    return Guarded("Cannot read", path, [&] {
        codec::QuietLibraryLog();
        Decoder decoder(path, true);
        decoder.Run();
        facts = decoder.Facts();
        report = decoder.Report();
    });
}

// A file opened for reading block by block; the engine holds it through an opaque pointer.
struct StreamHandle {
    std::string path;
    std::unique_ptr<Decoder> decoder;
};

AudioErrorInfo OpenStreamEntry(const std::string& path, void** handle, AudioFacts& facts, LoadReport& report) {
    *handle = nullptr;
    return Guarded("Cannot open", path, [&] {
        codec::QuietLibraryLog();
        auto stream = std::make_unique<StreamHandle>();
        stream->path = path;
        stream->decoder = std::make_unique<Decoder>(stream->path);
        stream->decoder->Start();
        facts = stream->decoder->Facts();
        report = stream->decoder->Report();
        *handle = stream.release();
    });
}

AudioErrorInfo ReadStreamEntry(void* handle, int16_t* out, int64_t maxFrames, int64_t& got, LoadReport& report) {
    auto& stream = *static_cast<StreamHandle*>(handle);
    got = 0;
    return Guarded("Cannot read", stream.path, [&] {
        got = stream.decoder->Pull(out, maxFrames);
        if (got == 0) report = stream.decoder->Report();
    });
}

void CloseStreamEntry(void* handle) { delete static_cast<StreamHandle*>(handle); }

AudioErrorInfo EncodeStreamEntry(const std::string& tempPath, const std::string& shownPath, FileFormat format,
                                 const codec::FrameSource& source, int rate, int channels, const SongTags& tags) {
    return Guarded("Cannot save", shownPath, [&] {
        codec::QuietLibraryLog();
        if (format != FileFormat::Mp3 && format != FileFormat::Wma) {
            Fail(ErrorKind::Unsupported, "Cannot save", shownPath, "the FFmpeg module writes only MP3 and WMA");
        }
        FfmpegWriter writer(tempPath, shownPath, format == FileFormat::Mp3 ? kMp3 : kWma, tags);
        writer.Write(source, rate, channels);
    });
}

AudioErrorInfo EncodeEntry(const std::string& tempPath, const std::string& shownPath, FileFormat format,
                           const int16_t* data, int64_t frames, int rate, int channels, const SongTags& tags) {
    return Guarded("Cannot save", shownPath, [&] {
        codec::QuietLibraryLog();
        if (format != FileFormat::Mp3 && format != FileFormat::Wma) {
            Fail(ErrorKind::Unsupported, "Cannot save", shownPath, "the FFmpeg module writes only MP3 and WMA");
        }
        FfmpegWriter writer(tempPath, shownPath, format == FileFormat::Mp3 ? kMp3 : kWma, tags);
        writer.Write(data, frames, rate, channels);
    });
}

constexpr codec::FfmpegCodecs kTable{
    codec::kFfmpegCodecsVersion, &DecodeEntry,      &EncodeEntry, &ProbeEntry, &OpenStreamEntry, &ReadStreamEntry,
    &CloseStreamEntry,           &EncodeStreamEntry};

}  // namespace
}  // namespace sonavel

SONAVEL_MODULE_EXPORT const sonavel::codec::FfmpegCodecs* SonavelFfmpegCodecs() { return &sonavel::kTable; }
