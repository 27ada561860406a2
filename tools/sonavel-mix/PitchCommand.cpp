// `pitch`: the pitch trace of a take, and with the song's notes its score per line and overall.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Numbers.h"
#include "audio/AudioTypes.h"
#include "codec/Codec.h"
#include "pitch/Notes.h"
#include "pitch/PitchStripModel.h"
#include "pitch/PitchTracker.h"
#include "pitch/Score.h"
#include "pitch/UltraStarNotes.h"

namespace {

using namespace sonavel::pitch;

constexpr const char* kUsage = "usage: sonavel-mix pitch TAKE [--notes SONG.txt [--clip-start MS] [--key N]] [--csv]\n";

struct PitchOptions {
    std::string take;
    std::string notes;
    int64_t clipStartMs = 0;
    int keySemitones = 0;
    bool csv = false;
};

// A whole number in [low, high], or an error naming the option.
int64_t WholeNumber(const std::string& option, const char* text, int64_t low, int64_t high) {
    return sonavel::cli::ParseWholeNumber(option, text, low, high);
}

PitchOptions ParseOptions(int argc, char** argv) {
    PitchOptions o;
    bool clipStartGiven = false, keyGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--notes") {
            o.notes = value();
        } else if (arg == "--clip-start") {
            o.clipStartMs = WholeNumber(arg, value(), 0, int64_t(24) * 3600 * 1000);
            clipStartGiven = true;
        } else if (arg == "--key") {
            o.keySemitones = int(WholeNumber(arg, value(), -12, 12));
            keyGiven = true;
        } else if (arg == "--csv") {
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
    if ((clipStartGiven || keyGiven) && o.notes.empty()) {
        throw std::invalid_argument("--clip-start and --key place the notes: they need --notes");
    }
    return o;
}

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

void PrintTrace(const PitchTrace& trace, const PitchStripModel& model, bool csv) {
    if (csv) std::puts("time_ms,hz,midi,voiced_probability,note_midi,rating");
    for (const PitchFrame& f : trace.frames) {
        const Note* note = model.NoteAt(f.timeMs);
        const bool sungNote = note != nullptr && note->kind == NoteKind::kSung;
        const PitchRating rating = sungNote                        ? RatePitch(f.hz, note->midi)
                                   : note != nullptr && f.Voiced() ? PitchRating::kGreen
                                                                   : PitchRating::kNone;
        if (csv) {
            std::printf("%lld,", static_cast<long long>(f.timeMs));
            if (f.Voiced()) {
                std::printf("%.2f,%.2f,", f.hz, HzToMidi(f.hz));
            } else {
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

void PrintScore(const TakeScore& score, bool csv) {
    if (csv) {
        std::puts("\nline,score");
        for (const LineScore& l : score.lines) std::printf("%d,%.1f\n", l.line + 1, l.score);
        if (score.overall) std::printf("overall,%.1f\n", *score.overall);
        return;
    }
    if (!score.overall) {
        std::puts("no score: no note to score lies inside the take");
        return;
    }
    for (const LineScore& l : score.lines) std::printf("line %d: %.0f\n", l.line + 1, l.score);
    std::printf("overall: %.0f\n", *score.overall);
}

}  // namespace

int RunPitchCommand(int argc, char** argv) {
    PitchOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix: %s\n%s", e.what(), kUsage);
        return 1;
    }
    try {
        // The notes first: a bad song file fails before the take is traced.
        std::optional<std::vector<Note>> notes;
        if (!options.notes.empty()) {
            notes = NotesForTake(ReadUltraStar(options.notes).notes, options.clipStartMs, options.keySemitones);
        }
        sonavel::LoadReport report;
        const sonavel::PcmBuffer take = sonavel::DecodeFile(options.take, &report);
        const std::string warning = report.Warning();
        if (!warning.empty()) {
            std::fprintf(stderr, "sonavel-mix: warning: \"%s\" is %s\n", options.take.c_str(), warning.c_str());
        }
        const PitchTrace trace = TracePitch(take);
        PitchStripModel model;
        if (notes) model.SetNotes(*notes);
        PrintTrace(trace, model, options.csv);
        if (notes) PrintScore(ScoreTake(trace, *notes), options.csv);
        return 0;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "sonavel-mix: there is not enough memory to trace \"%s\"\n", options.take.c_str());
    } catch (const std::exception& e) {
        std::string message = e.what();
        for (char& c : message) {
            if (c == '\n') c = ' ';
        }
        std::fprintf(stderr, "sonavel-mix: %s\n", message.c_str());
    }
    return 1;
}
