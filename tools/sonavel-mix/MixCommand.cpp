// `sonavel-mix mix`: the studio's mix of a voice and a song's clip, saved in the format of OUT.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <new>
#include <optional>
#include <string>

#include "Commands.h"
#include "Numbers.h"
#include "ProcessingOptions.h"
#include "ToolSupport.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"
#include "mix/MixBuilder.h"
#include "workspace/ScratchFolder.h"

namespace sonavel {
namespace {

// Bad input: reported as one line and exit status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kUsage =
    "usage: sonavel-mix mix [--voice V] [--music M] [--clip-start MS] [--clip-end MS] "
    "[--voice-level P|mute] [--music-level P|mute] [--key N] [--reduce-vocals] [--loudness LUFS] [--title T] "
    "[--artist A] [--lyrics FILE] [--verbose] OUT";

// The exit status of a mix that was saved, but with an option that could not act (said on stderr).
constexpr int kSavedNotAsAsked = 2;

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

// The mix expects the voice in the mixer's format, as the studio records it.
void LoadVoice(AudioEditor& recorder, const std::string& path, const ScratchFolder& work) {
    recorder.CloseFile();
    recorder.Load(path);
    mixtool::WarnOfDamage(path, recorder);
    if (recorder.SampleRate() == 44100 && recorder.Channels() == 2) return;
    const PcmBuffer converted = ConvertPcm(recorder.Content(), 44100, 2);
    const std::string convertedPath = work.FilePath("voice-44100.wav").toStdString();
    EncodeFile(convertedPath, converted, 0, converted.frames(), FileFormat::Wav);
    recorder.CloseFile();
    recorder.Load(convertedPath);
}

std::string Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// The song's title as the studio shows it: its tag, else its file's name.
std::string SongTitle(const AudioEditor& player, const std::string& path) {
    const std::string title = Trimmed(player.Tags().title);
    return title.empty() ? QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString() : title;
}

std::string LevelText(int32_t level) { return level < 0 ? "left out" : std::to_string(level) + "%"; }

// A failure in the mix's own scratch files, told in the user's terms: the output that could not
// be made and what went wrong, not the name of a file the user never chose.
AudioError ScratchFailure(const AudioError& e, const ScratchFolder& work, const std::string& out) {
    const std::string scratch = work.Path().toStdString();
    const bool inScratch = e.File().rfind(scratch, 0) == 0;
    if (!inScratch && std::string(e.what()).find(scratch) == std::string::npos) return e;
    std::string reason = inScratch ? e.Reason() : std::string();
    if (reason.empty() || reason.find(scratch) != std::string::npos) reason = "they could not be written or read";
    const std::string wrapped = "writing failed (";
    if (reason.rfind(wrapped, 0) == 0 && reason.back() == ')') {
        reason = reason.substr(wrapped.size(), reason.size() - wrapped.size() - 1);
    }
    AudioErrorInfo info{e.Kind(),
                        FileAction::Save,
                        out,
                        "the mix's working files in the temporary folder failed: " + reason + "; no file was written",
                        {}};
    info.message = "Cannot mix into \"" + out + "\": " + info.reason;
    return AudioError(info);
}

// Why --loudness could not act on a mix that measured no loudness.
std::string NoLoudnessCause(int32_t mixLengthMs) {
    return mixLengthMs < 400 ? "the mix is shorter than the 400 ms a loudness is measured over"
                             : "the mix is quieter than the -70 LUFS below which no loudness is measured";
}
// Why a mix came out of no length, in the user's terms.
std::string EmptyMixCause(const MixOptions& options, const MixOutcome& outcome) {
    const bool voiceOut = options.voicePath.empty() || outcome.voiceLevel < 0;
    const bool musicOut = options.musicPath.empty() || outcome.musicLevel < 0;
    if (voiceOut && musicOut) return "the voice and the music are both muted or left out";
    if (voiceOut) return "the clip of the music is empty and the voice is muted or left out";
    if (musicOut) return "the voice is empty and the music is muted or left out";
    return "the voice and the clip of the music are both empty";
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
            throw UsageError(error.what());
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

    const auto hub = mixtool::OfflineHub();
    AudioEditor recorder(*hub);
    AudioEditor player(*hub);
    AudioEditor mixer(*hub);
    mixer.NewFile(44100, 2);

    const bool withVoice = !options.voicePath.empty();
    const bool withMusic = !options.musicPath.empty();
    // The song decodes while the voice loads: two idle editors that share nothing until the build.
    // (When the voice fails, the future's destructor waits for the song before the error is reported.)
    std::future<void> musicLoaded;
    if (withMusic) {
        musicLoaded = std::async(std::launch::async, [&player, &options] {
            player.CloseFile();
            player.Load(options.musicPath);
        });
    }
    if (withVoice) {
        try {
            LoadVoice(recorder, options.voicePath, work);
        } catch (const AudioError& e) {
            throw ScratchFailure(e, work, options.outPath);
        }
    } else {
        recorder.NewFile(44100, 2);
    }

    int32_t clipStart = 0;
    int32_t clipEnd = 0;
    int32_t recordLimitMs = 30000;
    if (withMusic) {
        musicLoaded.get();
        mixtool::WarnOfDamage(options.musicPath, player);
        const int32_t songMs = player.Position.SamplesToMs(player.Position.Length());
        if (options.clipStartMs && *options.clipStartMs > songMs) {
            throw UsageError("--clip-start " + std::to_string(*options.clipStartMs) + " lies past the song's end (" +
                             std::to_string(songMs) + " ms)");
        }
        clipStart = options.clipStartMs ? player.Position.MsToSamples(*options.clipStartMs) : 0;
        clipEnd = player.Position.Length();
        if (options.clipEndMs && *options.clipEndMs < songMs) {
            clipEnd = player.Position.MsToSamples(*options.clipEndMs);
        }
        recordLimitMs = player.Position.SamplesToMs(clipEnd - clipStart);
    }
    // The studio never records past its limit; a voice file may be longer, so the limit
    // stands as if it had been recorded under one that fitted it.
    if (withVoice) {
        recordLimitMs = std::max(recordLimitMs, recorder.Position.SamplesToMs(recorder.Position.Length()));
    }

    // An empty clip (--clip-end 0, --clip-start at the end) leaves nothing to process.
    const bool clipEmpty = withMusic && clipEnd <= clipStart;
    std::shared_ptr<const PcmBuffer> processedClip;
    if (processing.ChangesClip() && !clipEmpty) {
        processedClip = cli::ProcessClip(player.Content(), clipStart, clipEnd, processing);
    }

    const MixInputs inputs{
        recorder,
        player,
        mixer,
        MixSource{withVoice, options.voicePercent.has_value(), VolumeForPercent(options.voicePercent.value_or(0)),
                  EditorDevice::kMaxVolume},
        MixSource{withMusic, options.musicPercent.has_value(), VolumeForPercent(options.musicPercent.value_or(0)),
                  EditorDevice::kMaxVolume},
        clipStart,
        clipEnd,
        recordLimitMs,
        work.FilePath("Temp1.wav").toStdString(),
        work.FilePath("Temp2.wav").toStdString(),
        processedClip,
        processing.loudnessLufs,
    };
    const auto buildStart = std::chrono::steady_clock::now();
    MixOutcome outcome;
    try {
        outcome = BuildMixInto(inputs);
    } catch (const AudioError& e) {
        throw ScratchFailure(e, work, options.outPath);
    }
    const auto buildEnd = std::chrono::steady_clock::now();
    if (options.reportBuildTime) {
        std::fprintf(stderr, "build_ms=%.3f\n",
                     std::chrono::duration<double, std::milli>(buildEnd - buildStart).count());
    }

    mixer.Position.Select(0, mixer.Position.Length());
    if (mixer.FramesToSave(true) == 0) mixtool::RefuseEmpty(options.outPath, EmptyMixCause(options, outcome));
    SaveOptions saveOptions;
    // As the studio saves: the singer (--artist) is the artist, the song's own artist goes into the comment.
    saveOptions.tags = MixTags(withMusic ? SongTitle(player, options.musicPath) : std::string(),
                               withMusic ? Trimmed(player.Tags().artist) : std::string(), options.artist.value_or(""));
    if (options.title) saveOptions.tags.title = *options.title;
    saveOptions.refuseEmpty = true;
    mixer.SaveSelection(options.outPath, outFormat, saveOptions);
    if (songLyrics) {
        // The words of the clip, counted from its start as the mix is.
        const int32_t fromMs = withMusic ? player.Position.SamplesToMs(clipStart) : 0;
        const int32_t toMs = withMusic ? player.Position.SamplesToMs(clipEnd) : outcome.mixLengthMs;
        lyrics::WriteTagLyrics(QString::fromLocal8Bit(options.outPath.c_str()),
                               lyrics::ClipTo(*songLyrics, fromMs, toMs));
    }
    // What went into the mix: a source of no length took no part, whatever its level.
    const bool voiceEmpty = withVoice && recorder.Position.Length() == 0;
    const std::string voiceText = voiceEmpty ? "left out (the voice is empty)" : LevelText(outcome.voiceLevel);
    const std::string musicText = clipEmpty ? "left out (the clip is empty)" : LevelText(outcome.musicLevel);
    std::printf("%s: %d ms (voice %s, music %s)\n", options.outPath.c_str(), outcome.mixLengthMs, voiceText.c_str(),
                musicText.c_str());
    if (outcome.loudnessLufs) std::printf("loudness %.1f LUFS\n", *outcome.loudnessLufs);
    if (outcome.limitedFrames > 0) {
        std::printf("limited %d ms (kept under -1 dBTP)\n", mixer.Position.SamplesToMs(int32_t(outcome.limitedFrames)));
    }
    if (processing.loudnessLufs && !outcome.loudnessLufs) {
        std::fprintf(stderr, "sonavel-mix mix: --loudness could not act: %s; \"%s\" keeps the mix's own level\n",
                     NoLoudnessCause(outcome.mixLengthMs).c_str(), options.outPath.c_str());
        return kSavedNotAsAsked;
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
