// `sonavel-mix mix`: the studio's mix of a voice and a song's clip, saved in the format of OUT.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "Numbers.h"
#include "ProcessingOptions.h"
#include "ToolSupport.h"
#include "VoiceEffectOption.h"
#include "codec/AudioStream.h"
#include "codec/Codec.h"
#include "codec/Resample.h"
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"
#include "mix/MixBuilder.h"
#include "mix/MixStream.h"
#include "workspace/ScratchFolder.h"

namespace sonavel {
namespace {

// Wrong arguments: reported as one line and exit status 2 (kExitUsage).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: sonavel-mix mix [--voice V] [--music M] [--clip-start MS] [--clip-end MS] "
    "[--voice-level P|mute] [--music-level P|mute] [--key N] [--reduce-vocals] [--loudness LUFS] [--title T] "
    "[--artist A] [--lyrics FILE] [--voice-effect NAME] [--verbose] OUT";

struct MixOptions {
    std::string voicePath;
    std::string musicPath;
    std::optional<int32_t> clipStartMs;
    std::optional<int32_t> clipEndMs;
    std::optional<int32_t> voicePercent = 100;  // empty: muted
    std::optional<int32_t> musicPercent = 100;
    std::string outPath;
    // For an MP3 or WMA; without them the mix names itself after the song, as the studio's save does.
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::string lyricsPath;        // lyrics of the song, carried into an MP3 retimed to the clip
    std::string voiceEffect;       // a preset's name or an LV2 effect's URI; empty: the voice as it is
    bool reportBuildTime = false;  // for bench/mix_compare.sh
};

int32_t ParseInt(const std::string& option, const std::string& text, int32_t low, int32_t high) {
    return static_cast<int32_t>(cli::ParseWholeNumber(option, text, low, high));
}

std::optional<int32_t> ParseLevel(const std::string& option, const std::string& text) {
    if (text == "mute") return std::nullopt;
    return ParseInt(option, text, 0, 100);
}

MixOptions ParseOptions(int argc, char** argv) {
    MixOptions options;
    // argv[0] is the command's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--voice") {
            options.voicePath = value();
        } else if (arg == "--music") {
            options.musicPath = value();
        } else if (arg == "--clip-start") {
            options.clipStartMs = ParseInt(arg, value(), 0, INT32_MAX);
        } else if (arg == "--clip-end") {
            options.clipEndMs = ParseInt(arg, value(), 0, INT32_MAX);
        } else if (arg == "--voice-level") {
            options.voicePercent = ParseLevel(arg, value());
        } else if (arg == "--music-level") {
            options.musicPercent = ParseLevel(arg, value());
        } else if (arg == "--title") {
            options.title = value();
        } else if (arg == "--artist") {
            options.artist = value();
        } else if (arg == "--lyrics") {
            options.lyricsPath = value();
        } else if (arg == "--voice-effect") {
            options.voiceEffect = value();
        } else if (arg == "--report-build-ms") {
            options.reportBuildTime = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (options.outPath.empty()) {
            options.outPath = arg;
        } else {
            throw UsageError("more than one output file: " + options.outPath + " and " + arg);
        }
    }
    if (options.outPath.empty()) throw UsageError(kUsage);
    if (options.voicePath.empty() && options.musicPath.empty()) {
        throw UsageError("nothing to mix: give --voice, --music or both");
    }
    if (options.musicPath.empty() && (options.clipStartMs || options.clipEndMs)) {
        throw UsageError("--clip-start and --clip-end need --music");
    }
    if (options.clipStartMs && options.clipEndMs && *options.clipStartMs > *options.clipEndMs) {
        throw UsageError("--clip-start lies after --clip-end");
    }
    if (!options.voiceEffect.empty() && options.voicePath.empty()) throw UsageError("--voice-effect needs --voice");
    return options;
}

FileFormat FormatOfName(const std::string& path) {
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (suffix == "mp3") return FileFormat::Mp3;
    if (suffix == "wma") return FileFormat::Wma;
    if (suffix == "vox") return FileFormat::Vox;
    if (suffix == "wav") return FileFormat::Wav;
    throw UsageError("cannot tell the output format from \"" + path + "\": use .mp3, .wma, .vox or .wav");
}

std::string Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// The song's title as the studio shows it: its tag, else its file's name.
std::string SongTitle(const SongTags& tags, const std::string& path) {
    const std::string title = Trimmed(tags.title);
    return title.empty() ? QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString() : title;
}

std::string LevelText(int32_t level) { return level < 0 ? "left out" : std::to_string(level) + "%"; }

// Why --loudness could not act on a mix that measured no loudness.
std::string NoLoudnessCause(int32_t mixLengthMs) {
    return mixLengthMs < 400 ? "the mix is shorter than the 400 ms a loudness is measured over"
                             : "the mix is quieter than the -70 LUFS below which no loudness is measured";
}
// Why a mix came out of no length, in the user's terms.
std::string EmptyMixCause(const MixOptions& options, int32_t voiceLevel, int32_t musicLevel) {
    const bool voiceOut = options.voicePath.empty() || voiceLevel < 0;
    const bool musicOut = options.musicPath.empty() || musicLevel < 0;
    if (voiceOut && musicOut) return "the voice and the music are both muted or left out";
    if (voiceOut) return "the clip of the music is empty and the voice is muted or left out";
    if (musicOut) return "the voice is empty and the music is muted or left out";
    return "the voice and the clip of the music are both empty";
}

// The mix's own format, as the studio's mixer holds it.
constexpr int kMixRate = 44100;
constexpr int kMixChannels = 2;
constexpr int64_t kReadFrames = 8192;

int32_t ClampedInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }
// As the editors count: truncated, within int32.
int32_t MsOfFrames(int64_t frames, int rate) { return ClampedInt32(frames * 1000 / rate); }
int32_t FramesOfMs(int64_t ms, int rate) { return ClampedInt32(ms * rate / 1000); }

// What the mix learned of its inputs as it read them, for the summary and the lyrics.
struct InputFacts {
    int64_t voiceFrames = -1;  // the voice in the mix's format; -1 until it was read
    int64_t clipStart = 0;     // frames of the song
    int64_t clipEnd = 0;
    int songRate = 0;
    bool voiceWarned = false;  // each damage warning is given once, however many passes read the file
    bool musicWarned = false;
};

// The song's clip at the song's own rate and channels, as the studio selects it: from --clip-start
// to --clip-end, or to the song's end when --clip-end is not before it. The song is read block by
// block; its end is known only when it comes, so the frames of the last millisecond before
// --clip-end wait until the song shows whether it ends before that millisecond does.
class ClipReader {
public:
    ClipReader(const MixOptions& options, InputFacts& facts)
        : options_(options), facts_(facts), reader_(options.musicPath) {
        rate_ = reader_.SampleRate();
        channels_ = reader_.Channels();
        facts_.songRate = rate_;
        start_ = options.clipStartMs ? FramesOfMs(*options.clipStartMs, rate_) : 0;
        if (options.clipEndMs) {
            end_ = FramesOfMs(*options.clipEndMs, rate_);
            // The song is longer than --clip-end once it holds this many frames.
            certain_ = (int64_t(*options.clipEndMs + 1) * rate_ + 999) / 1000;
        }
        block_.resize(size_t(kReadFrames * channels_));
    }
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }

    // Up to maxFrames frames of the clip into out; 0 at its end.
    int64_t Read(int16_t* out, int64_t maxFrames) {
        while (true) {
            const int64_t heldFrames = int64_t(held_.size() - heldFront_) / channels_;
            int64_t releasable = heldFrames;
            if (options_.clipEndMs && !songEnded_ && !decided_) {
                releasable = std::clamp<int64_t>(end_ - heldFirst_, 0, heldFrames);
            }
            if (releasable > 0) {
                const int64_t n = std::min(maxFrames, releasable);
                std::copy_n(held_.begin() + std::ptrdiff_t(heldFront_), n * channels_, out);
                heldFront_ += size_t(n * channels_);
                heldFirst_ += n;
                if (heldFront_ > held_.size() / 2) {
                    held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(heldFront_));
                    heldFront_ = 0;
                }
                return n;
            }
            if (songEnded_) return 0;
            if (decided_) {
                // The rest of the song is read to its end, so that damage there is told as a load would tell it.
                while (reader_.Read(block_.data(), kReadFrames) > 0) {
                }
                songEnded_ = true;
                Ended();
                return 0;
            }
            Pull();
        }
    }

private:
    void Pull() {
        const int64_t got = reader_.Read(block_.data(), kReadFrames);
        if (got == 0) {
            songEnded_ = true;
            Ended();
            return;
        }
        const int64_t first = songFrames_;
        songFrames_ += got;
        // Frames past this are never the clip's.
        const int64_t upTo = options_.clipEndMs ? std::min(songFrames_, certain_) : songFrames_;
        const int64_t from = std::max(first, start_);
        if (upTo > from) {
            if (held_.size() == heldFront_) heldFirst_ = from;
            held_.insert(held_.end(), block_.begin() + (from - first) * channels_,
                         block_.begin() + (upTo - first) * channels_);
        }
        if (options_.clipEndMs && songFrames_ >= certain_) {
            // The song goes on past --clip-end: the clip ends there.
            decided_ = true;
            const int64_t clipEnd = std::max(end_, start_);
            const int64_t keep =
                std::clamp<int64_t>(clipEnd - heldFirst_, 0, int64_t(held_.size() - heldFront_) / channels_);
            held_.resize(heldFront_ + size_t(keep * channels_));
            facts_.clipStart = start_;
            facts_.clipEnd = clipEnd;
        }
    }

    void Ended() {
        const int32_t songMs = MsOfFrames(songFrames_, rate_);
        if (options_.clipStartMs && *options_.clipStartMs > songMs) {
            // Known only once the song is read: a failure of this song, not a wrong argument.
            throw std::runtime_error("--clip-start " + std::to_string(*options_.clipStartMs) +
                                     " lies past the song's end (" + std::to_string(songMs) + " ms)");
        }
        if (!decided_) {
            facts_.clipStart = start_;
            facts_.clipEnd = std::max(start_, songFrames_);
        }
        if (!facts_.musicWarned) {
            facts_.musicWarned = true;
            mixtool::WarnOfDamage(options_.musicPath, reader_.Report().Warning());
        }
    }

    const MixOptions& options_;
    InputFacts& facts_;
    AudioReader reader_;
    int rate_ = 0;
    int channels_ = 0;
    int64_t start_ = 0;
    int64_t end_ = 0;
    int64_t certain_ = 0;
    int64_t songFrames_ = 0;
    int64_t heldFirst_ = 0;  // the song's frame held_ starts with (at heldFront_)
    bool songEnded_ = false;
    bool decided_ = false;  // the song reached past --clip-end
    std::vector<int16_t> block_;
    std::vector<int16_t> held_;
    size_t heldFront_ = 0;
};

// A source in the mix's format: frames pulled at their own rate, converted as the studio's
// editors convert a whole file. The voice counts its length in the mix's frames; the clip in the
// song's, and the mix takes of it what that length in milliseconds holds.
class ConvertedSource : public MixStreamSource {
public:
    using Pull = std::function<int64_t(int16_t*, int64_t)>;
    ConvertedSource(Pull pull, int rate, int channels, bool isClip, std::function<void(int64_t)> ended = nullptr)
        : pull_(std::move(pull)), rate_(rate), channels_(channels), isClip_(isClip), ended_(std::move(ended)) {
        if (rate != kMixRate || channels != kMixChannels) {
            converter_ = std::make_unique<codec::FrameConverter>(rate, channels, kMixRate, kMixChannels);
        }
        block_.resize(size_t(kReadFrames * channels));
    }

    int64_t Read(int16_t* out, int64_t maxFrames) override {
        // Already in the mix's format: read straight into out.
        if (!converter_ && front_ == ready_.size() && !finished_) {
            const int64_t got = pull_(out, std::min<int64_t>(maxFrames, kReadFrames));
            inFrames_ += got;
            if (got > 0) {
                outFrames_ += got;
                return got;
            }
            finished_ = true;
            if (ended_) ended_(inFrames_);
            return 0;
        }
        while (front_ == ready_.size()) {
            if (finished_) return 0;
            ready_.clear();
            front_ = 0;
            const int64_t got = pull_(block_.data(), kReadFrames);
            inFrames_ += got;
            if (got == 0) {
                if (converter_) converter_->Finish(ready_);
                finished_ = true;
                if (ended_) ended_(inFrames_);
            } else if (converter_) {
                converter_->Put(block_.data(), got, ready_);
            } else {
                ready_.assign(block_.begin(), block_.begin() + got * channels_);
            }
        }
        const int64_t n = std::min<int64_t>(maxFrames, int64_t(ready_.size() - front_) / kMixChannels);
        std::copy_n(ready_.begin() + std::ptrdiff_t(front_), n * kMixChannels, out);
        front_ += size_t(n * kMixChannels);
        outFrames_ += n;
        return n;
    }
    int32_t LengthMs() const override {
        return isClip_ ? MsOfFrames(inFrames_, rate_) : MsOfFrames(outFrames_, kMixRate);
    }
    int64_t MixFrames() const override {
        return isClip_ ? std::min<int64_t>(std::max(0, FramesOfMs(LengthMs(), kMixRate)), outFrames_) : outFrames_;
    }

private:
    Pull pull_;
    int rate_;
    int channels_;
    bool isClip_;
    std::function<void(int64_t inFrames)> ended_;
    std::unique_ptr<codec::FrameConverter> converter_;
    std::vector<int16_t> block_;
    std::vector<int16_t> ready_;
    size_t front_ = 0;
    bool finished_ = false;
    int64_t inFrames_ = 0;
    int64_t outFrames_ = 0;
};

// The voice file, read as the studio's recorder would hold it.
// With a voice effect the voice is read through it, as stereo at its own rate.
std::unique_ptr<MixStreamSource> OpenVoice(const MixOptions& options, InputFacts& facts,
                                           const std::optional<VoicePreset>& effect,
                                           std::string* effectWarning = nullptr) {
    auto reader = std::make_shared<AudioReader>(options.voicePath);
    ConvertedSource::Pull pull = [reader](int16_t* out, int64_t maxFrames) { return reader->Read(out, maxFrames); };
    int channels = reader->Channels();
    if (effect) {
        BuiltVoiceEffect built = BuildVoiceEffect(effect->chain, effect->fallback, reader->SampleRate());
        if (effectWarning != nullptr) *effectWarning = built.fellBack ? built.Warning() : std::string();
        if (built.effect != nullptr) {
            auto effected = std::make_shared<cli::EffectedVoice>(pull, channels, std::move(built.effect));
            pull = [effected](int16_t* out, int64_t maxFrames) { return effected->Read(out, maxFrames); };
            channels = 2;
        }
    }
    auto voice = std::make_unique<ConvertedSource>(
        pull, reader->SampleRate(), channels, false, [reader, &options, &facts](int64_t inFrames) {
            facts.voiceFrames = inFrames;
            if (facts.voiceWarned) return;
            facts.voiceWarned = true;
            mixtool::WarnOfDamage(options.voicePath, reader->Report().Warning());
        });
    return voice;
}

int RunMix(const MixOptions& options, const cli::ProcessingOptions& processing) {
    const FileFormat outFormat = FormatOfName(options.outPath);
    // The lyrics are read before any work: a file that cannot be read stops the mix.
    std::optional<lyrics::Lyrics> songLyrics;
    if (!options.lyricsPath.empty()) {
        if (outFormat != FileFormat::Mp3) throw UsageError("--lyrics is carried only into an .mp3");
        try {
            songLyrics = lyrics::ReadLyricsFile(QString::fromLocal8Bit(options.lyricsPath.c_str()));
        } catch (const lyrics::LyricsError& error) {
            // A file that cannot be read is a failure, not a wrong argument.
            throw std::runtime_error(error.what());
        }
    }
    if (processing.ChangesClip() && options.musicPath.empty()) {
        throw UsageError("--key and --reduce-vocals need --music");
    }
    // Before any work: the save would replace an input the mix still reads.
    for (const std::string& in : {options.voicePath, options.musicPath}) {
        if (!in.empty()) mixtool::RefuseSameFile(in, options.outPath);
    }
    // Named after this run's process, so that the next run can remove it should this one be killed.
    const ScratchFolder work(QStringLiteral("sonavel-mix"));
    if (!work.IsValid()) {
        throw AudioError("Cannot mix: " + work.ErrorText().toStdString());
    }

    const bool withVoice = !options.voicePath.empty();
    const bool withMusic = !options.musicPath.empty();
    InputFacts facts;
    // Both files open before any work, so that one that cannot be read stops the mix at once.
    SongTags songTags;
    if (withVoice) {
        AudioReader voiceCheck(options.voicePath);
        // A muted voice is not read; the summary still tells an empty one.
        if (!options.voicePercent) {
            std::vector<int16_t> frame(size_t(voiceCheck.Channels()));
            facts.voiceFrames = voiceCheck.Read(frame.data(), 1);
        }
    }
    if (withMusic) songTags = AudioReader(options.musicPath).Report().tags;

    // The key shift studies the whole clip before it renders: the clip alone is copied into the
    // temporary folder, and its passes read it from there.
    std::shared_ptr<const dsp::StagedClipRender> processedClip;
    bool clipEmpty = false;
    if (withMusic && processing.ChangesClip()) {
        try {
            ClipReader clip(options, facts);
            processedClip =
                cli::ProcessClip([&clip](int16_t* out, int64_t maxFrames) { return clip.Read(out, maxFrames); },
                                 clip.Rate(), clip.Channels(), processing, work.Path().toStdString());
        } catch (const AudioError& e) {
            throw mixtool::ScratchFailure(e, work.Path().toStdString(), options.outPath, "Cannot mix into",
                                          "the mix's");
        }
        clipEmpty = processedClip->Frames() == 0;
        if (clipEmpty) processedClip.reset();
    }

    const int32_t voiceLevel = withVoice && options.voicePercent ? *options.voicePercent : -1;
    const int32_t musicLevel = withMusic && options.musicPercent ? *options.musicPercent : -1;
    std::vector<StreamedPart> parts;
    std::optional<VoicePreset> voiceEffect;
    if (!options.voiceEffect.empty()) {
        try {
            voiceEffect = cli::ResolveVoiceEffect(options.voiceEffect);
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
    }
    std::string effectWarning;
    if (voiceLevel >= 0) {
        parts.push_back({[&options, &facts, &voiceEffect, &effectWarning] {
                             return OpenVoice(options, facts, voiceEffect, &effectWarning);
                         },
                         voiceLevel});
    }
    if (musicLevel >= 0) {
        parts.push_back({[&options, &facts, processedClip]() -> std::unique_ptr<MixStreamSource> {
                             if (processedClip) {
                                 return std::make_unique<ConvertedSource>(processedClip->Open(),
                                                                          processedClip->SampleRate(),
                                                                          processedClip->Channels(), true);
                             }
                             auto clip = std::make_shared<ClipReader>(options, facts);
                             return std::make_unique<ConvertedSource>(
                                 [clip](int16_t* out, int64_t maxFrames) { return clip->Read(out, maxFrames); },
                                 clip->Rate(), clip->Channels(), true);
                         },
                         musicLevel});
    }

    SaveOptions saveOptions;
    // As the studio saves: the singer (--artist) is the artist, the song's own artist goes into the comment.
    saveOptions.tags = MixTags(withMusic ? SongTitle(songTags, options.musicPath) : std::string(),
                               withMusic ? Trimmed(songTags.artist) : std::string(), options.artist.value_or(""));
    if (options.title) saveOptions.tags.title = *options.title;
    saveOptions.refuseEmpty = true;

    StreamedMixSettings settings;
    settings.sampleRate = kMixRate;
    settings.channels = kMixChannels;
    settings.loudnessLufs = processing.loudnessLufs;
    settings.stagingFolder = work.Path().toStdString();
    const auto buildStart = std::chrono::steady_clock::now();
    StreamedMixOutcome outcome;
    try {
        outcome = StreamMix(parts, settings, [&](const PullFrames& pull) {
            int64_t pulled = 0;
            try {
                EncodeStream(
                    options.outPath, kMixRate, kMixChannels,
                    [&](int16_t* out, int64_t maxFrames) {
                        const int64_t n = pull(out, maxFrames);
                        pulled += n;
                        return n;
                    },
                    outFormat, saveOptions);
            } catch (const AudioError& e) {
                if (e.Kind() == ErrorKind::NothingToSave && pulled == 0) {
                    mixtool::RefuseEmpty(options.outPath, EmptyMixCause(options, voiceLevel, musicLevel));
                }
                throw;
            }
        });
    } catch (const AudioError& e) {
        throw mixtool::ScratchFailure(e, work.Path().toStdString(), options.outPath, "Cannot mix into", "the mix's");
    }
    const auto buildEnd = std::chrono::steady_clock::now();
    if (options.reportBuildTime) {
        std::fprintf(stderr, "build_ms=%.3f\n",
                     std::chrono::duration<double, std::milli>(buildEnd - buildStart).count());
    }
    if (withMusic && !processing.ChangesClip()) {
        // A muted clip is not mixed; the song is still read through for the summary (and a --clip-start past its end).
        if (musicLevel < 0) {
            ClipReader clip(options, facts);
            std::vector<int16_t> block(size_t(kReadFrames * clip.Channels()));
            while (clip.Read(block.data(), kReadFrames) > 0) {
            }
        }
        clipEmpty = facts.clipEnd <= facts.clipStart;
    }
    if (songLyrics) {
        // The words of the clip, counted from its start as the mix is.
        const int32_t fromMs = withMusic ? MsOfFrames(facts.clipStart, facts.songRate) : 0;
        const int32_t toMs = withMusic ? MsOfFrames(facts.clipEnd, facts.songRate) : outcome.mixLengthMs;
        lyrics::WriteTagLyrics(QString::fromLocal8Bit(options.outPath.c_str()),
                               lyrics::ClipTo(*songLyrics, fromMs, toMs));
    }
    // What went into the mix: a source of no length took no part, whatever its level.
    const bool voiceEmpty = withVoice && facts.voiceFrames == 0;
    const std::string voiceText = voiceEmpty ? "left out (the voice is empty)" : LevelText(voiceLevel);
    const std::string musicText = clipEmpty ? "left out (the clip is empty)" : LevelText(musicLevel);
    std::printf("%s: %d ms (voice %s, music %s)\n", options.outPath.c_str(), outcome.mixLengthMs, voiceText.c_str(),
                musicText.c_str());
    if (outcome.loudnessLufs) std::printf("loudness %.1f LUFS\n", *outcome.loudnessLufs);
    if (outcome.limitedFrames > 0) {
        std::printf("limited %d ms (kept under -1 dBTP)\n", MsOfFrames(outcome.limitedFrames, kMixRate));
    }
    if (voiceEffect && voiceLevel >= 0) {
        if (effectWarning.empty()) {
            std::printf("voice effect %s\n", voiceEffect->name.c_str());
        } else {
            std::fprintf(stderr, "sonavel-mix mix: --voice-effect %s: %s\n", voiceEffect->name.c_str(),
                         effectWarning.c_str());
            return kExitSavedNotAsAsked;
        }
    }
    if (processing.loudnessLufs && !outcome.loudnessLufs) {
        std::fprintf(stderr, "sonavel-mix mix: --loudness could not act: %s; \"%s\" keeps the mix's own level\n",
                     NoLoudnessCause(outcome.mixLengthMs).c_str(), options.outPath.c_str());
        return kExitSavedNotAsAsked;
    }
    return 0;
}

}  // namespace
}  // namespace sonavel

int RunMixCommand(int argc, char** argv) {
    sonavel::MixOptions options;
    try {
        sonavel::cli::ProcessingOptions processing;
        std::vector<char*> args = sonavel::cli::TakeProcessingOptions(argc, argv, true, &processing);
        options = sonavel::ParseOptions(int(args.size()), args.data());
        return sonavel::RunMix(options, processing);
    } catch (const sonavel::UsageError& e) {
        std::fprintf(stderr, "sonavel-mix mix: %s\n", e.what());
        return kExitUsage;
    } catch (const sonavel::cli::ProcessingOptionError& e) {
        std::fprintf(stderr, "sonavel-mix mix: %s\n", e.what());
        return kExitUsage;
    } catch (const sonavel::cli::NumberError& e) {
        std::fprintf(stderr, "sonavel-mix mix: %s\n", e.what());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::string inputs;
        for (const std::string& in : {options.voicePath, options.musicPath}) {
            if (!in.empty()) inputs += (inputs.empty() ? "\"" : " and \"") + in + "\"";
        }
        std::fprintf(stderr, "sonavel-mix mix: there is not enough memory to mix %s into \"%s\"\n", inputs.c_str(),
                     options.outPath.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix mix: %s\n", e.what());
    }
    return 1;
}
