// AudioReader and EncodeStream: decoders and encoders driven a block at a time, never holding a whole song.
#include "codec/AudioStream.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "codec/Codec.h"
#include "codec/Errors.h"
#include "codec/FfmpegModule.h"
#include "codec/FilePaths.h"
#include "codec/Limits.h"
#include "codec/ReplacingFile.h"
#include "codec/Resample.h"
#include "codec/SaveStream.h"
#include "codec/Vox.h"
#include "codec/WavHeader.h"
#include "codec/WavReader.h"

namespace sonavel {

using codec::Fail;

namespace {

// The most frames a writer asks of pull at once. In stereo that is 32768 samples or 64 KB,
// whatever the length of the song.
constexpr int64_t kBlockFrames = 16384;
using codec::kVoxRate;

}  // namespace

// One of the three ways in: a plain WAV, a headerless VOX, or the FFmpeg module.
class AudioReader::Source {
public:
    // AudioReader deletes its source through this base, and FfmpegSource has a stream to close
    // when that happens.
    virtual ~Source() = default;
    virtual int64_t Read(int16_t* out, int64_t maxFrames) = 0;
    // Called once at the end: what the source knows of damage beyond the header's promise.
    virtual void Finish(LoadReport&) {}
};

namespace {

class WavSource : public AudioReader::Source {
public:
    explicit WavSource(const std::string& path) : path_(path) {}
    // False is no error here: the AudioReader constructor then drops this source and gives the
    // file to FfmpegSource.
    bool Open() { return reader_.Open(path_); }
    const codec::PcmWavReader& Reader() const { return reader_; }
    int64_t Read(int16_t* out, int64_t maxFrames) override { return reader_.Read(out, maxFrames, path_); }

private:
    std::string path_;
    codec::PcmWavReader reader_;
};

class VoxSource : public AudioReader::Source {
public:
    explicit VoxSource(const std::string& path) : path_(path) {
        SF_INFO info{};
        file_ = codec::OpenVoxForReading(path, kVoxRate, info);
    }
    // libsndfile's VOX decoder writes one sample past an odd count: it is asked for even counts only, into a
    // buffer of the source's own, and the sample a caller had no room for waits for the next read.
    int64_t Read(int16_t* out, int64_t maxFrames) override {
        int64_t given = 0;
        // The sample held back by the last read goes out first, which keeps the order. With
        // maxFrames 1 it fills the call and the decoder is not asked.
        if (pending_ && maxFrames > 0) {
            out[0] = *pending_;
            pending_.reset();
            given = 1;
        }
        const int64_t want = maxFrames - given;
        if (want <= 0) return given;
        // An odd want is rounded up to the next even count: 5 asks for 6, 4 stays 4. The audio is
        // mono, so frames and samples are the same number.
        scratch_.resize(static_cast<size_t>(want + (want & 1)));
        const sf_count_t got = sf_readf_short(file_.get(), scratch_.data(), static_cast<sf_count_t>(scratch_.size()));
        if (got < 0) Fail(ErrorKind::NotAudio, "Cannot read", path_, sf_strerror(file_.get()));
        const int64_t used = std::min<int64_t>(got, want);
        std::copy_n(scratch_.begin(), used, out + given);
        // With maxFrames 5 and nothing pending, 6 samples are asked for; if all 6 come, 5 go out
        // and the sixth waits here. The next call for 5 gives that one and asks the decoder for 4.
        if (got > want) pending_ = scratch_[static_cast<size_t>(want)];
        return given + used;
    }

private:
    std::string path_;
    sndfile::SndfilePtr file_;
    std::vector<int16_t> scratch_;
    std::optional<int16_t> pending_;
};

class FfmpegSource : public AudioReader::Source {
public:
    // facts and report are filled while opening and not kept, so facts may be a local of the
    // caller. What reading finds later goes to report_ instead.
    FfmpegSource(const std::string& path, AudioFacts& facts, LoadReport& report)
        : path_(path), module_(codec::Ffmpeg("Cannot open", path)) {
        const AudioErrorInfo error = module_.openStream(path, &handle_, facts, report);
        if (!error.message.empty()) throw AudioError(error);
    }
    ~FfmpegSource() override {
        if (handle_ != nullptr) module_.closeStream(handle_);
    }
    // A copy would hold the same handle_, and the stream would be closed twice.
    FfmpegSource(const FfmpegSource&) = delete;
    FfmpegSource& operator=(const FfmpegSource&) = delete;

    int64_t Read(int16_t* out, int64_t maxFrames) override {
        int64_t got = 0;
        // The module hands errors back as values; they become exceptions on this side. An empty
        // message means success.
        const AudioErrorInfo error = module_.readStream(handle_, out, maxFrames, got, report_);
        if (!error.message.empty()) throw AudioError(error);
        return got;
    }
    // Copies the damage fields alone, so whatever else openStream put into the reader's report
    // stays.
    void Finish(LoadReport& report) override {
        report.damaged = report_.damaged;
        report.expectedMs = report_.expectedMs;
    }

private:
    std::string path_;
    const codec::FfmpegCodecs& module_;
    void* handle_ = nullptr;
    LoadReport report_;
};

}  // namespace

// Tries the ways in from the narrowest to the widest, and each one sets source_, rate_ and
// channels_ together. The VOX test comes first because such a file has no header for the later
// steps to go by.
AudioReader::AudioReader(const std::string& path) : path_(path) {
    codec::CheckInputFile("Cannot open", path);
    if (codec::IsHeaderlessVoxFile(path)) {
        source_ = std::make_unique<VoxSource>(path);
        rate_ = kVoxRate;
        channels_ = 1;
        return;
    }
    codec::WavLayout wav;
    if (codec::ReadWavLayout(path, wav)) {
        // Checked before any source is made, so a WAV with an unusable rate or channel count is
        // refused here and does not go on to FFmpeg.
        const std::string problem = codec::FormatProblem(wav.sampleRate, wav.channels);
        if (!problem.empty()) Fail(ErrorKind::Unsupported, "Cannot open", path, problem);
        auto plain = std::make_unique<WavSource>(path);
        // A WAV that the plain reader does not take falls through to FFmpeg below, with source_
        // still unset.
        if (plain->Open()) {
            rate_ = plain->Reader().SampleRate();
            channels_ = plain->Reader().Channels();
            report_.tags = wav.tags;
            source_ = std::move(plain);
            return;
        }
    }
    AudioFacts facts;
    source_ = std::make_unique<FfmpegSource>(path, facts, report_);
    rate_ = facts.sampleRate;
    channels_ = facts.channels;
}

// Defaulted here and not in the header, because deleting source_ needs the full definition of
// Source.
AudioReader::~AudioReader() = default;

int64_t AudioReader::Read(int16_t* out, int64_t maxFrames) {
    // Once the end was seen, later calls give 0 without running the closing notes again. A call
    // with no room also gives 0 but does not end the stream.
    if (ended_ || maxFrames <= 0) return 0;
    const int64_t got = source_->Read(out, maxFrames);
    frames_ += got;
    // The closing notes need the total in frames_, so they wait for the first empty read; a caller
    // who stops earlier gets none of them. Finish goes first, and the header comparison may then
    // replace its figures. For 441000 frames at 44100 Hz it notes 10000 ms decoded.
    if (got == 0) {
        ended_ = true;
        source_->Finish(report_);
        codec::NoteLengthAgainstHeader(path_, frames_, rate_, report_);
    }
    return got;
}

namespace {

// ---- writers: each takes the frames of pull into tempPath, and returns how many ---------------

int64_t WriteWavStream(const std::string& tempPath, const std::string& shown, int rate, int channels,
                       const PullFrames& pull) {
    // The data goes to tempPath, while shown is the name the user knows and the one used in
    // messages.
    codec::SaveStream file(tempPath, shown);
    // The sizes are known only at the end: the header is written again then.
    auto header = MakeWavHeader(rate, channels, 0);
    file.Write(header.data(), 1, header.size());
    std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * channels);
    uint64_t dataBytes = 0;
    int64_t frames = 0;
    while (const int64_t got = pull(block.data(), kBlockFrames)) {
        const size_t count = static_cast<size_t>(got) * channels;
        // Counted in 64 bits and checked before the block is written, so the total has passed the
        // limit when it is narrowed to 32 bits for the header. A full stereo block adds 65536
        // bytes.
        dataBytes += count * 2;
        if (dataBytes > kWavMaxDataBytes) {
            Fail(ErrorKind::FileTooLarge, "Cannot save", shown, "it is too long for a WAV file (over 4 GB)");
        }
        if constexpr (std::endian::native != std::endian::little) {
            // WAV samples are little-endian, so 0x1234 is swapped to 0x3412. Swapping in place
            // does no harm, as the next pull refills the block.
            for (size_t i = 0; i < count; ++i) {
                const auto v = static_cast<uint16_t>(block[i]);
                block[i] = static_cast<int16_t>(static_cast<uint16_t>((v << 8) | (v >> 8)));
            }
        }
        file.Write(block.data(), sizeof(int16_t), count);
        frames += got;
    }
    header = MakeWavHeader(rate, channels, static_cast<uint32_t>(dataBytes));
    // The final header overwrites the placeholder, so it must be exactly as long, or it would run
    // into the first samples.
    file.Rewind();
    file.Write(header.data(), 1, header.size());
    file.Close();
    return frames;
}

// The frames of pull as the FFmpeg module takes them; a failure of pull is kept to be rethrown.
struct PullSource {
    // Only a reference: the PullSource must not outlive the call that was given pull.
    const PullFrames& pull;
    int channels;
    std::vector<int16_t> block;
    int64_t frames = 0;
    std::exception_ptr failure;

    // Static, with the object passed as context, so that it fits the plain callback in
    // FrameSource. The pointer left in at leads into block and holds only until the next call,
    // which resizes and refills it.
    static int64_t Next(void* context, int64_t maxFrames, const int16_t** at) {
        auto& self = *static_cast<PullSource*>(context);
        try {
            const int64_t want = std::min(maxFrames, kBlockFrames);
            self.block.resize(static_cast<size_t>(want) * self.channels);
            const int64_t got = self.pull(self.block.data(), want);
            *at = self.block.data();
            self.frames += got;
            return got;
        } catch (...) {
            // No exception leaves the callback: it is stored, and -1 tells the module that the
            // source failed.
            self.failure = std::current_exception();
            return -1;
        }
    }
};

int64_t WriteCompressedStream(const std::string& tempPath, const std::string& shown, FileFormat format, int rate,
                              int channels, const PullFrames& pull, const SongTags& tags) {
    PullSource source{pull, channels, {}, 0, nullptr};
    const AudioErrorInfo error =
        codec::Ffmpeg("Cannot save", shown)
            .encodeStream(tempPath, shown, format, codec::FrameSource{&source, &PullSource::Next}, rate, channels,
                          tags);
    // Looked at before error, so the caller gets the very exception pull threw and not what the
    // module made of the -1.
    if (source.failure) std::rethrow_exception(source.failure);
    if (!error.message.empty()) throw AudioError(error);
    return source.frames;
}

int64_t WriteVoxStream(const std::string& tempPath, const std::string& shown, int rate, int channels,
                       const PullFrames& pull) {
    ffmpeg::ChannelLayout inLayout;
    av_channel_layout_default(&inLayout.layout, channels);
    ffmpeg::SwrPtr swr;
    try {
        swr = codec::MakeResampler(inLayout.layout, AV_SAMPLE_FMT_S16, rate, 1, AV_SAMPLE_FMT_S16, kVoxRate);
    } catch (const AudioError& e) {
        // Thrown again with the same kind, but worded as a failed save of the file the user named.
        Fail(e.Kind(), "Cannot save", shown, e.what());
    }
    SF_INFO info = codec::VoxInfo(kVoxRate);
    sndfile::SndfilePtr file(sf_open(tempPath.c_str(), SFM_WRITE, &info));
    if (!file) codec::FailVoxNotOpened(shown);
    std::vector<int16_t> in(static_cast<size_t>(kBlockFrames) * channels);
    // Two samples share a byte, and each write must hand over whole bytes: an odd sample
    // waits at the front for the next block, and at the very end gets one sample of silence.
    std::vector<int16_t> mono;
    // Always 0 or 1: the odd sample now waiting at mono[0].
    sf_count_t carried = 0;
    int64_t frames = 0;
    sf_count_t samples = 0;
    // The round in which pull gives 0 still runs to the end, because the resampler may hold
    // samples that have to be flushed and written.
    for (bool draining = false; !draining;) {
        const int64_t got = pull(in.data(), kBlockFrames);
        draining = got == 0;
        frames += got;
        const int room = swr_get_out_samples(swr.get(), static_cast<int>(got));
        if (room < 0) Fail(ErrorKind::Other, "Cannot save", shown, codec::AvErrorText(room));
        // room is an upper bound for this round's output, and the extra slot is for the closing
        // silence. With carried 1 and room 10 there are 12 slots: 11 samples may be filled, and
        // the silence goes to index 11.
        mono.resize(static_cast<size_t>(carried + room) + 1);
        auto* out = reinterpret_cast<uint8_t*>(mono.data() + carried);
        const auto* from = reinterpret_cast<const uint8_t*>(in.data());
        // A null input makes libswresample give out what it still holds. New samples land behind
        // the carried one.
        const int converted = swr_convert(swr.get(), &out, room, draining ? nullptr : &from, static_cast<int>(got));
        if (converted < 0) Fail(ErrorKind::Other, "Cannot save", shown, codec::AvErrorText(converted));
        sf_count_t count = carried + converted;
        if (draining && count % 2 != 0) mono[size_t(count++)] = 0;
        // There were frames, but not one sample came of them at 8000 Hz. A source with no frames
        // at all passes here and is left to refuseEmpty in EncodeStream.
        if (draining && samples + count == 0 && frames > 0) codec::FailTooShortForVox(shown, frames, rate);
        // With 1 carried and 2730 converted, count is 2731: 2730 are written, and the sample at
        // index 2730 moves to the front.
        const sf_count_t whole = count - count % 2;
        // Cleared so that a failure does not report an errno left by some earlier call.
        errno = 0;
        if (whole > 0 && sf_write_short(file.get(), mono.data(), whole) != whole)
            codec::FailLibraryWriting(shown, errno);
        samples += whole;
        carried = count - whole;
        if (carried > 0) mono[0] = mono[size_t(whole)];
    }
    errno = 0;
    // Released and closed by hand, because the result of sf_close matters: the last data may be
    // written only then.
    if (sf_close(file.release()) != 0) codec::FailLibraryWriting(shown, errno);
    std::error_code ec;
    // The size on disk is the last check: two samples make a byte, so 8000 samples must give 4000
    // bytes.
    const auto bytes = std::filesystem::file_size(codec::PathFromUtf8(tempPath), ec);
    if (ec || bytes != static_cast<uintmax_t>(samples / 2)) codec::FailLibraryWriting(shown, 0);
    return frames;
}

}  // namespace

int64_t EncodeStream(const std::string& path, int rate, int channels, const PullFrames& pull, FileFormat format,
                     const SaveOptions& options) {
    // Checked before pull is first called, so a refused call uses up none of the caller's frames.
    if ((channels != 1 && channels != 2) || rate <= 0) codec::FailNoValidFormat(path, rate, channels);
    codec::ReplacingFile file(path);
    int64_t frames = 0;
    switch (format) {
        case FileFormat::Wav:
            frames = WriteWavStream(file.TempPath(), path, rate, channels, pull);
            break;
        case FileFormat::Mp3:
        case FileFormat::Wma:
            frames = WriteCompressedStream(file.TempPath(), path, format, rate, channels, pull, options.tags);
            break;
        case FileFormat::Vox:
            frames = WriteVoxStream(file.TempPath(), path, rate, channels, pull);
            break;
        default:
            codec::FailUnknownFormat(path, format);
    }
    // Uncommitted, the temporary file goes and the target stays as it was.
    if (options.refuseEmpty && frames == 0) codec::FailNothingToSave(path);
    // Reached only when the writer has returned normally; an exception from it or from pull skips
    // this step.
    file.Commit();
    // Counted as pulled, at the caller's rate, also for VOX, where the file holds another number
    // of samples.
    return frames;
}

}  // namespace sonavel
