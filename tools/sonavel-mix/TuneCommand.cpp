// `tune`: 修音, a take's pitch pulled toward its song's notes (or its scale) and saved as a new file of the same
// length.
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Commands.h"
#include "Numbers.h"
#include "ToolSupport.h"
#include "codec/Codec.h"
#include "pitch/UltraStarNotes.h"
#include "tune/PitchCorrection.h"

namespace {

using namespace sonavel;

// An empty string means the argument was not given. After parsing, take and out are filled in and
// exactly one of notes and music is, so Tune picks its source by testing notes alone.
struct TuneOptions {
    std::string take;
    std::string out;
    std::string notes;
    std::string music;
    // Milliseconds into the song, not the take. It places the notes in time, or picks the stretch
    // of the song whose scale is heard.
    int64_t clipStartMs = 0;
    int keySemitones = 0;
    // Kept as whole percent for the closing report; the correction gets it as a fraction, so 75
    // becomes 0.75.
    int strengthPercent = 100;
    int speedMs = 20;
};

// Starts at index 1 because main hands over argv with the command's own name in front. Everything
// refused here is thrown as an exception, which RunTuneCommand turns into the usage exit status
// before any file is opened.
TuneOptions ParseTuneOptions(int argc, char** argv) {
    TuneOptions o;
    bool placed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and steps it, so the loop does not see the value again as an
        // argument of its own. The value is taken whatever it starts with, which lets "--key -3"
        // through as minus three.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--notes") {
            o.notes = value();
        } else if (arg == "--music") {
            o.music = value();
        } else if (arg == "--clip-start") {
            // The cap of 24 hours, 86,400,000 ms, also keeps the later product with the sample
            // rate far inside 64 bits: about 4.1e12 at 48,000 Hz.
            o.clipStartMs = cli::ParseWholeNumber(arg, value(), 0, int64_t(24) * 3600 * 1000);
            placed = true;
        } else if (arg == "--key") {
            o.keySemitones = int(cli::ParseWholeNumber(arg, value(), -12, 12));
            placed = true;
        } else if (arg == "--strength") {
            o.strengthPercent = int(cli::ParseWholeNumber(arg, value(), 0, 100));
        } else if (arg == "--speed") {
            o.speedMs = int(cli::ParseWholeNumber(arg, value(), 1, 1000));
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is one character long, so it passes this test and counts as a file name.
            throw std::invalid_argument("unknown option \"" + arg + "\"");
        } else if (o.take.empty()) {
            o.take = arg;
        } else if (o.out.empty()) {
            o.out = arg;
        } else {
            throw std::invalid_argument("one take and one output only (\"" + arg + "\" is a third)");
        }
    }
    if (o.take.empty() || o.out.empty()) throw std::invalid_argument("give the take and the file to write");
    if (!o.notes.empty() && !o.music.empty()) throw std::invalid_argument("--notes or --music, not both");
    if (o.notes.empty() && o.music.empty()) {
        throw std::invalid_argument("nothing to tune toward: give the song's notes (--notes) or the song (--music)");
    }
    if (placed && o.notes.empty() && o.music.empty()) {
        throw std::invalid_argument("--clip-start and --key place the notes or the music");
    }
    return o;
}

// The UltraStar file beside a song (SONG.txt), when it holds notes.
std::optional<std::vector<pitch::Note>> NotesBeside(const std::string& song) {
    // The path comes from argv in the local 8-bit encoding, so it is converted from that and, for
    // the reader, back to it.
    const QFileInfo info(QString::fromLocal8Bit(song.c_str()));
    // completeBaseName drops just the last extension: "a.b.mp3" looks for "a.b.txt" in the same
    // directory.
    const QString txt = info.dir().filePath(info.completeBaseName() + QStringLiteral(".txt"));
    if (!QFileInfo(txt).isFile()) return std::nullopt;
    try {
        std::vector<pitch::Note> notes = pitch::ReadUltraStar(txt.toLocal8Bit().toStdString()).notes;
        // A file that parses but holds no notes counts as absent, so the caller falls back to the
        // scale.
        if (!notes.empty()) return notes;
    } catch (const std::exception&) {
        // A text beside the song that is no UltraStar file: the song's scale serves.
    }
    return std::nullopt;
}

// The output's format from its extension.
FileFormat FormatOfOut(const std::string& path) {
    // Lowercased first, so "OUT.WAV" is taken as wav. A name without an extension gives an empty
    // suffix, matches nothing and ends in the throw.
    const QString suffix = QFileInfo(QString::fromLocal8Bit(path.c_str())).suffix().toLower();
    if (suffix == "wav") return FileFormat::Wav;
    if (suffix == "mp3") return FileFormat::Mp3;
    if (suffix == "wma") return FileFormat::Wma;
    if (suffix == "vox") return FileFormat::Vox;
    throw std::invalid_argument("cannot tell the output format from \"" + path + "\": use .wav, .mp3, .wma or .vox");
}

// Indexed by semitones above C, the same 0 to 11 that ScaleName tries as tonics; the order must
// stay in step.
const char* const kPitchNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Finds the name by building the mask for each of the twelve tonics and comparing. A natural minor
// scale has the same notes as its relative major (A minor and C major), so one name covers both
// and the caller adds the minor in words.
std::string ScaleName(tune::ScaleMask scale) {
    for (int tonic = 0; tonic < 12; ++tonic) {
        if (tune::ScaleOf(tonic, false) == scale) return std::string(kPitchNames[tonic]) + " major";
    }
    return "?";
}

// Fills either target.notes or target.scale, never both: notes when a file gives them, else the
// scale heard in the song. The output is written last, so whatever throws earlier leaves it
// untouched.
int Tune(const TuneOptions& o) {
    tune::TuneTarget target;
    std::string toward;
    std::optional<std::vector<pitch::Note>> songNotes;
    if (!o.notes.empty()) {
        // A file named with --notes must be readable: its errors reach the user, unlike those of a
        // text merely found beside the song.
        songNotes = pitch::ReadUltraStar(o.notes).notes;
        toward = "the notes of \"" + o.notes + "\"";
    } else {
        // When this finds nothing, toward stays empty until the scale branch below fills it.
        songNotes = NotesBeside(o.music);
        if (songNotes) toward = "the notes beside \"" + o.music + "\"";
    }
    LoadReport report;
    const PcmBuffer take = DecodeFile(o.take, &report);
    mixtool::WarnOfDamage(o.take, report.Warning());
    if (songNotes) {
        target.notes = pitch::NotesForTake(*songNotes, o.clipStartMs, o.keySemitones);
    } else {
        LoadReport songReport;
        const PcmBuffer song = DecodeFile(o.music, &songReport);
        mixtool::WarnOfDamage(o.music, songReport.Warning());
        // Multiplied before dividing to keep the part below a second: 1500 ms at 44,100 Hz is
        // frame 66,150, while dividing first would give 44,100.
        const int64_t from = o.clipStartMs * song.sampleRate / 1000;
        // Equality is refused too, since a start at the very end leaves no frame to listen to; an
        // empty song fails here even at 0.
        if (from >= song.frames()) {
            throw std::invalid_argument("--clip-start " + std::to_string(o.clipStartMs) + " lies past the end of \"" +
                                        o.music + "\"");
        }
        // The take's length counted at the song's rate: 480,000 frames at 48,000 Hz span 441,000
        // at 44,100 Hz, plus one for what the division rounds off. The max keeps a zero rate from
        // dividing by zero.
        const int64_t frames = take.frames() * song.sampleRate / std::max(1, take.sampleRate) + 1;
        // The scale is heard in the song's own key, then moved to the key the take was sung in: C
        // major with --key 2 becomes D major, and that is the name reported.
        target.scale = tune::TransposeScale(tune::ScaleOfMusic(song, from, frames), o.keySemitones);
        if (target.scale == 0) throw std::runtime_error("the song's scale cannot be told: it holds too little pitch");
        toward = "the scale of \"" + o.music + "\" (" + ScaleName(target.scale) + " or its relative minor)";
    }
    // Must come before EncodeFile, or the take could be overwritten by its own result. This and
    // the format check also run before the correction, so a bad output name does not cost that
    // work.
    mixtool::RefuseSameFile(o.take, o.out);
    const FileFormat format = FormatOfOut(o.out);
    // Times the correction alone, without decoding or encoding, on a clock that does not jump when
    // the system time is set.
    const auto start = std::chrono::steady_clock::now();
    tune::TuneReport told;
    const PcmBuffer tuned =
        tune::CorrectTake(take, target, tune::TuneSettings{o.strengthPercent / 100.0, double(o.speedMs)}, &told);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EncodeFile(o.out, tuned, 0, tuned.frames(), format);
    std::printf("%s: %lld frames, tuned toward %s at %d%%\n", o.out.c_str(), static_cast<long long>(tuned.frames()),
                toward.c_str(), o.strengthPercent);
    // The report counts pitch hops, not samples, hence the factor: with a hop of 10 ms, 300 voiced
    // hops print as 3000 ms.
    std::printf("voiced %lld ms, corrected %lld ms, mean shift %.0f cents, %.2f s\n",
                static_cast<long long>(told.voicedFrames * pitch::kHopMs),
                static_cast<long long>(told.correctedFrames * pitch::kHopMs), told.meanShiftCents, seconds);
    return 0;
}

}  // namespace

// Two separate try blocks, because the exit status depends on the stage: a throw while parsing is
// a usage error, one from Tune is a failure.
int RunTuneCommand(int argc, char** argv) {
    TuneOptions options;
    try {
        options = ParseTuneOptions(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix tune: %s (sonavel-mix tune --help)\n", e.what());
        return kExitUsage;
    }
    try {
        // bad_alloc is caught ahead of std::exception, its base class, which would otherwise take
        // it and lose the clearer message.
        return Tune(options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "sonavel-mix tune: there is not enough memory to tune \"%s\"\n", options.take.c_str());
    } catch (const std::exception& e) {
        std::string message = e.what();
        // Failures are promised as one line on stderr, so line breaks inside a message become
        // spaces.
        for (char& c : message) {
            if (c == '\n') c = ' ';
        }
        std::fprintf(stderr, "sonavel-mix tune: %s\n", message.c_str());
    }
    return kExitFailed;
}
