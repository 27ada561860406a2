// `sonavel-mix melody`: the lead melody heard from a song, every 10 ms, or its notes as an UltraStar file.
#include <QFileInfo>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "codec/Codec.h"
#include "lyrics/LyricsText.h"
#include "pitch/LeadMelody.h"
#include "pitch/MelodyExport.h"
#include "pitch/MelodyNotes.h"

namespace {

// Decodes a song, extracts its lead melody and cuts it into notes, then either prints the trace on
// stdout or writes the notes to an UltraStar file. Warnings, the note count and the key go to
// stderr, so stdout holds nothing but the trace. Argument errors end with kExitUsage; a failure
// after that, or a song without a melody, ends with kExitFailed.
constexpr const char* kUsage = "usage: sonavel-mix melody SONG [--csv] [--ultrastar OUT.txt] [--lyrics FILE]";

// Turns an outcome into the reason shown to the user. kFound has none and gives an empty string;
// the caller asks only for the other outcomes.
const char* OutcomeReason(sonavel::pitch::MelodyOutcome outcome) {
    switch (outcome) {
        case sonavel::pitch::MelodyOutcome::kMono:
            return "the song is mono (or its two channels carry the same sound): its lead cannot be told apart";
        case sonavel::pitch::MelodyOutcome::kNoLeadVoice:
            return "no lead voice sings in the centre of the song (an instrumental or a karaoke track?)";
        case sonavel::pitch::MelodyOutcome::kFound:
            break;
    }
    return "";
}

}  // namespace

int RunMelodyCommand(int argc, char** argv) {
    using namespace sonavel;
    std::string song, ultrastar, lyricsPath;
    bool csv = false;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--csv") {
                csv = true;
            } else if (arg == "--ultrastar") {
                ultrastar = value();
            } else if (arg == "--lyrics") {
                lyricsPath = value();
            } else if (arg.size() > 1 && arg[0] == '-') {
                throw std::invalid_argument("unknown option " + arg);
            } else if (song.empty()) {
                song = arg;
            } else {
                throw std::invalid_argument(kUsage);
            }
        }
        if (song.empty()) throw std::invalid_argument(kUsage);
        // --csv only shapes what goes to stdout, and --ultrastar prints no melody there, so the
        // pair is refused.
        if (csv && !ultrastar.empty()) throw std::invalid_argument("--csv prints the melody; --ultrastar writes notes");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix melody: %s\n", e.what());
        return kExitUsage;
    }
    try {
        LoadReport report;
        const PcmBuffer pcm = DecodeFile(song, &report);
        if (!report.Warning().empty()) std::fprintf(stderr, "sonavel-mix melody: %s\n", report.Warning().c_str());
        lyrics::Lyrics words;
        // Read before the melody is extracted, so a lyrics file that fails to load stops the run
        // early.
        if (!lyricsPath.empty()) words = lyrics::ReadLyricsFile(QString::fromLocal8Bit(lyricsPath.c_str()));
        const pitch::LeadMelody melody = pitch::ExtractLeadMelody(pcm);
        if (melody.outcome != pitch::MelodyOutcome::kFound) {
            std::fprintf(stderr, "sonavel-mix melody: no melody: %s\n", OutcomeReason(melody.outcome));
            return kExitFailed;
        }
        const std::vector<pitch::Note> notes = pitch::SegmentNotes(melody.trace);
        const pitch::SongKey key = pitch::EstimateKey(notes);
        std::fprintf(stderr, "sonavel-mix melody: %zu notes, key %s\n", notes.size(), key.Name().c_str());
        if (ultrastar.empty()) {
            std::fputs(pitch::MelodyText(melody.trace, csv).c_str(), stdout);
            return 0;
        }
        pitch::UltraStarExport out;
        const QFileInfo info(QString::fromLocal8Bit(song.c_str()));
        // Without a title tag the file name serves, less its last suffix: "My.Song.mp3" gives
        // "My.Song". The artist has no such fallback and may stay empty.
        out.title = report.tags.title.empty() ? info.completeBaseName().toStdString() : report.tags.title;
        out.artist = report.tags.artist;
        out.audioFile = info.fileName().toStdString();
        // Lyrics shape the lines only when they are timed and hold at least one line; otherwise
        // the notes are split at rests.
        out.notes =
            words.timed && !words.lines.empty() ? pitch::AlignToLyrics(notes, words) : pitch::LinesAtRests(notes);
        // Opened only once the export is complete, because trunc empties an existing file: a song
        // that fails earlier leaves the old one as it was.
        std::ofstream file(ultrastar, std::ios::trunc | std::ios::binary);
        file << pitch::UltraStarText(out);
        // Pushes out buffered text before the test below, which then covers a failed open, write
        // or flush alike, since the stream keeps its error state.
        file.flush();
        if (!file) throw std::runtime_error("cannot write \"" + ultrastar + "\"");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix melody: %s\n", e.what());
        return kExitFailed;
    }
}
