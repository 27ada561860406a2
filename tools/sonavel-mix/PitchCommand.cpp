// `pitch`: the pitch trace of a take, and with the song's notes its score per line and overall.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Commands.h"
#include "Numbers.h"
#include "ToolSupport.h"
#include "audio/AudioTypes.h"
#include "codec/Codec.h"
#include "dsp/ClipRender.h"
#include "dsp/KeyShift.h"
#include "pitch/Notes.h"
#include "pitch/PitchStripModel.h"
#include "pitch/PitchTracker.h"
#include "pitch/Score.h"
#include "pitch/UltraStarNotes.h"

namespace {

using namespace sonavel::pitch;

// It is added in brackets after argument errors only; failures during the work itself print their
// message without it.
constexpr const char* kUsage = "usage: sonavel-mix pitch TAKE [OPTION...]; sonavel-mix pitch --help lists them";

// An empty path stands for "not given", both in the checks at the end of ParseOptions and in
// RunPitchCommand.
struct PitchOptions {
    std::string take;
    std::string notes;
    std::string music;  // the song the take was sung over
    int64_t clipStartMs = 0;
    int keySemitones = 0;
    bool reduceVocals = false;
    bool csv = false;
};

// A whole number in [low, high], or an error naming the option.
int64_t WholeNumber(const std::string& option, const char* text, int64_t low, int64_t high) {
    // The number passes through a double on its way, which is exact here because the bounds used
    // in this file stay far below 2^53.
    return sonavel::cli::ParseWholeNumber(option, text, low, high);
}

// One pass collects the options, and the rules that join several of them run only after it, so
// their order on the command line does not matter. A repeated option keeps its last value, while a
// second take is an error.
PitchOptions ParseOptions(int argc, char** argv) {
    PitchOptions o;
    bool clipStartGiven = false, keyGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moving i on here keeps the loop from seeing the value as an argument of its own: in
        // "--key -3" the "-3" would otherwise reach the unknown-option branch.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--notes") {
            o.notes = value();
        } else if (arg == "--music") {
            o.music = value();
        } else if (arg == "--reduce-vocals") {
            o.reduceVocals = true;
        } else if (arg == "--clip-start") {
            // The upper bound is 24 hours, 86,400,000 ms.
            o.clipStartMs = WholeNumber(arg, value(), 0, int64_t(24) * 3600 * 1000);
            clipStartGiven = true;
        } else if (arg == "--key") {
            // This is the range for a key with notes alone; with --music the tighter studio limit
            // is checked after the loop, since --music may come later.
            o.keySemitones = int(WholeNumber(arg, value(), -12, 12));
            keyGiven = true;
        } else if (arg == "--csv") {
            // A lone "-" fails the size test and so counts as the take's name.
            o.csv = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw std::invalid_argument("unknown option \"" + arg + "\"");
        } else if (o.take.empty()) {
            o.take = arg;
        } else {
            throw std::invalid_argument("one take only (\"" + o.take + "\" and \"" + arg + "\")");
        }
    }
    if (o.take.empty()) throw std::invalid_argument("no take given");
    // The flags are tested, not the values, so "--clip-start 0" without notes or music is refused
    // too, although 0 is the default.
    if ((clipStartGiven || keyGiven) && o.notes.empty() && o.music.empty()) {
        throw std::invalid_argument(
            "--clip-start and --key place the notes or the music: they need --notes or --music");
    }
    if (o.reduceVocals && o.music.empty()) {
        throw std::invalid_argument("--reduce-vocals says how the music sounded: it needs --music");
    }
    // The music is rendered as the studio plays it, whose key goes no further.
    if (!o.music.empty() && std::abs(o.keySemitones) > sonavel::dsp::kStudioKeyLimit) {
        throw std::invalid_argument(
            "--key with --music needs a whole number from -" + std::to_string(sonavel::dsp::kStudioKeyLimit) + " to " +
            std::to_string(sonavel::dsp::kStudioKeyLimit) + ", not " + std::to_string(o.keySemitones));
    }
    return o;
}

// There is no default case; kNone falls out to the empty string, which leaves the rating column
// blank.
const char* RatingName(PitchRating rating) {
    switch (rating) {
        case PitchRating::kGreen:
            return "green";
        case PitchRating::kAmber:
            return "amber";
        case PitchRating::kRed:
            return "red";
        case PitchRating::kNone:
            break;
    }
    return "";
}

// Each frame becomes one line, rated by the note the model gives for its time. The CSV form keeps
// six columns whatever is missing, and the text form leaves out the note part when there is none.
void PrintTrace(const PitchTrace& trace, const PitchStripModel& model, bool csv) {
    if (csv) std::puts("time_ms,hz,midi,voiced_probability,note_midi,rating");
    for (const PitchFrame& f : trace.frames) {
        const Note* note = model.NoteAt(f.timeMs);
        const bool sungNote = note != nullptr && note->kind == NoteKind::kSung;
        // A sung note passes every frame to RatePitch, voiced or not. For any other kind of note
        // pitch does not count: a voiced frame is green and an unvoiced one has no rating.
        const PitchRating rating = sungNote                        ? RatePitch(f.hz, note->midi)
                                   : note != nullptr && f.Voiced() ? PitchRating::kGreen
                                                                   : PitchRating::kNone;
        if (csv) {
            std::printf("%lld,", static_cast<long long>(f.timeMs));
            if (f.Voiced()) {
                std::printf("%.2f,%.2f,", f.hz, HzToMidi(f.hz));
            } else {
                // Empty hz and midi fields hold their places: an unvoiced frame at 120 ms with
                // probability 0.05 and no note prints "120,,,0.050,,".
                std::printf(",,");
            }
            std::printf("%.3f,", f.voicedProbability);
            if (note != nullptr) std::printf("%d", note->midi);
            std::printf(",%s\n", RatingName(rating));
            continue;
        }
        std::printf("%8lld ms", static_cast<long long>(f.timeMs));
        if (f.Voiced()) {
            const double midi = HzToMidi(f.hz);
            const int nearest = int(std::lround(midi));
            // The note name is the nearest semitone and the signed number the distance from it in
            // cents, from -50 to +50: midi 68.8 rounds to 69 and shows -20 c.
            std::printf("  %7.1f Hz  %-4s %+4d c", f.hz, PitchStripModel::NoteName(nearest).c_str(),
                        int(std::lround(100 * (midi - nearest))));
        } else {
            std::printf("  %7s", "-");
        }
        if (note != nullptr) {
            std::printf("   note %-4s %s", PitchStripModel::NoteName(note->midi).c_str(), RatingName(rating));
        }
        std::printf("\n");
    }
}

// The CSV score is a second table after the trace, set apart by a blank line. Lines are counted
// from 0 inside and from 1 in the output. Without an overall score the CSV leaves that row out,
// while the text form prints one sentence instead.
void PrintScore(const TakeScore& score, bool csv) {
    if (csv) {
        std::puts("\nline,score");
        for (const LineScore& l : score.lines) std::printf("%d,%.1f\n", l.line + 1, l.score);
        if (score.overall) std::printf("overall,%.1f\n", *score.overall);
        return;
    }
    // Returning here also protects the last line of the function, which reads the overall score
    // without a test.
    if (!score.overall) {
        std::puts("no score: no note to score lies inside the take");
        return;
    }
    for (const LineScore& l : score.lines) std::printf("line %d: %.0f\n", l.line + 1, l.score);
    std::printf("overall: %.0f\n", *score.overall);
}

// The music the take heard, lined up with it: the song from the clip's start, or the clip rendered in its key
// and without its lead voice as the studio plays it, from the take's first frame on.
sonavel::HeardMusic MusicOfTake(const PitchOptions& o, const sonavel::PcmBuffer& take) {
    sonavel::LoadReport report;
    auto song = std::make_shared<sonavel::PcmBuffer>(sonavel::DecodeFile(o.music, &report));
    sonavel::mixtool::WarnOfDamage(o.music, report.Warning());
    // Multiplying before dividing keeps the part seconds: 1500 ms at 44100 Hz gives frame 66150.
    const int64_t clipStart = o.clipStartMs * song->sampleRate / 1000;
    // An offset equal to the song's length is refused as well, since no frame would be left to
    // hear.
    if (clipStart >= song->frames()) {
        throw std::invalid_argument("--clip-start " + std::to_string(o.clipStartMs) + " lies past the end of \"" +
                                    o.music + "\"");
    }
    const sonavel::dsp::ClipSettings settings{o.keySemitones, o.reduceVocals};
    // With neither key nor vocal reduction the whole song is handed over unrendered, and the
    // offset says where the take begins in it.
    if (settings.IsPlain()) return {std::move(song), clipStart};
    // As long a clip as the take, at the song's rate.
    const int64_t clipFrames = take.frames() * song->sampleRate / std::max(take.sampleRate, 1) + 1;
    const std::shared_ptr<const sonavel::dsp::RenderedClip> rendered =
        sonavel::dsp::RenderClip(sonavel::dsp::ClipJob::From(*song, 0, clipStart, clipStart + clipFrames, settings));
    if (!rendered->notice.empty()) std::fprintf(stderr, "sonavel-mix: %s\n", rendered->notice.c_str());
    // This pointer leads to the samples but shares ownership of the whole RenderedClip, so they
    // live as long as the music is held. The render already begins at the clip's start, hence
    // offset 0.
    return {std::shared_ptr<const sonavel::PcmBuffer>(rendered, &rendered->pcm), 0};
}

}  // namespace

// Bad arguments return kExitUsage before any file is opened; a failure in the work returns 1.
// Trace and score go to stdout and messages to stderr, so the output can be redirected on its own.
int RunPitchCommand(int argc, char** argv) {
    PitchOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix: %s (%s)\n", e.what(), kUsage);
        return kExitUsage;
    }
    try {
        // The notes first: a bad song file fails before the take is traced.
        std::optional<std::vector<Note>> notes;
        if (!options.notes.empty()) {
            notes = NotesForTake(ReadUltraStar(options.notes).notes, options.clipStartMs, options.keySemitones);
        }
        sonavel::LoadReport report;
        // The take has to be decoded before the music, because MusicOfTake sizes its render by the
        // take's length and rate.
        const sonavel::PcmBuffer take = sonavel::DecodeFile(options.take, &report);
        sonavel::mixtool::WarnOfDamage(options.take, report.Warning());
        sonavel::HeardMusic music = options.music.empty() ? sonavel::HeardMusic{} : MusicOfTake(options, take);
        // As the studio does: the music placed where the take heard it (speakers some way off hear it later).
        if (music.pcm != nullptr) PlaceMusicWhereHeard(take, music);
        const PitchTrace trace = TracePitch(take, music.pcm.get(), music.firstFrame);
        PitchStripModel model;
        // The optional tells "no --notes" from a song file that yields no notes; the second still
        // goes through scoring and prints its result.
        if (notes) model.SetNotes(*notes);
        PrintTrace(trace, model, options.csv);
        if (notes) PrintScore(ScoreTake(trace, *notes), options.csv);
        return 0;
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, the base of bad_alloc, which
        // would otherwise catch it and lose the take's name.
        std::fprintf(stderr, "sonavel-mix: there is not enough memory to trace \"%s\"\n", options.take.c_str());
    } catch (const std::exception& e) {
        std::string message = e.what();
        // Line breaks become spaces so that each failure stays one line on stderr.
        for (char& c : message) {
            if (c == '\n') c = ' ';
        }
        std::fprintf(stderr, "sonavel-mix: %s\n", message.c_str());
    }
    return 1;
}
