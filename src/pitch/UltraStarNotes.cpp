// UltraStar song files: the lyrics layer reads them; here its notes become the trace's notes and its
// errors English sentences naming the line.
#include "pitch/UltraStarNotes.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lyrics/KaraokeNotes.h"
#include "lyrics/LyricsText.h"

namespace sonavel::pitch {

namespace {

// Gives only the reason, in lower case and without a full stop, because ParseUltraStar puts the
// line number in front and ReadUltraStar the path. The switch has no default; a cause it does not
// list falls through to the last return.
std::string Why(const lyrics::KaraokeTextError& error) {
    using Cause = lyrics::KaraokeTextError::Cause;
    const std::string field = error.Field().toStdString();
    switch (error.Why()) {
        case Cause::kNoteBeforeBpm:
            return "a note before the #BPM header";
        case Cause::kBpmNotNumber:
            return "the BPM \"" + field + "\" is not a number";
        case Cause::kBpmNotPositive:
            return "the BPM must be above 0";
        case Cause::kGapNotNumber:
            return "the GAP \"" + field + "\" is not a number";
        case Cause::kGapOutOfRange:
            return "the GAP \"" + field + "\" is out of range";
        case Cause::kTimeOutOfRange:
            return "beat " + field + " lies beyond any time of a song";
        case Cause::kNotWholeNumber:
            // Starting from a std::string makes each + a concatenation; two plain character
            // pointers could not be added.
            return std::string("the ") + error.Number() + " \"" + field + "\" is not a whole number";
        case Cause::kNegativeLength:
            return "a note of negative length";
        case Cause::kPitchOutOfRange:
            return "the pitch " + field + " is out of range";
        case Cause::kNotANote:
            return "a line that starts with \"" + field + "\" is neither a note nor a header";
        case Cause::kBreakWithoutBeat:
            return "a line break without its beat";
        case Cause::kUnknownSinger:
            return "the singer \"P" + field + "\" is not P1, P2 or P3";
        case Cause::kBadTempoChange:
            return "the tempo change \"B " + field + "\" cannot be used";
    }
    return "it cannot be read";
}

}  // namespace

// One note out for each note in, in the same order. Nothing is filtered here: ScoreTake itself
// passes over freestyle notes and notes without a positive length.
std::vector<Note> NotesOf(const std::vector<lyrics::KaraokeNote>& notes) {
    std::vector<Note> out;
    out.reserve(notes.size());
    for (const lyrics::KaraokeNote& k : notes) {
        Note note;
        note.startMs = k.startMs;
        // Widened before the subtraction, so the difference is taken in 64 bits: 1200 to 1500 ms
        // gives 300.
        note.lengthMs = int64_t{k.endMs} - k.startMs;
        // Pitches count semitones from middle C, MIDI 60: pitch 0 becomes 60 and -3 becomes 57.
        note.midi = 60 + k.pitch;
        // A golden rap note sets both this flag and kRap below, so ScoreTake weighs it double and
        // still credits any voiced frame in full.
        note.golden = k.kind == lyrics::NoteKind::kGolden || k.kind == lyrics::NoteKind::kRapGolden;
        note.kind = k.kind == lyrics::NoteKind::kFreestyle                                       ? NoteKind::kFreestyle
                    : k.kind == lyrics::NoteKind::kRap || k.kind == lyrics::NoteKind::kRapGolden ? NoteKind::kRap
                                                                                                 : NoteKind::kSung;
        note.line = k.line;
        note.text = k.text.toStdString();
        out.push_back(std::move(note));
    }
    return out;
}

// Bytes become text, text becomes notes, and a failure of either step that is caught here leaves
// as a NotesError that starts with the line.
UltraStarSong ParseUltraStar(std::string_view input) {
    const QByteArray bytes(input.data(), qsizetype(input.size()));
    QString text;
    try {
        text = lyrics::DecodeText(bytes, QString());
    } catch (const lyrics::LyricsError&) {
        // Zero bytes outside UTF-16: no text.
        const auto line = bytes.left(bytes.indexOf('\0')).count('\n') + 1;
        throw NotesError("line " + std::to_string(line) + ": this is not text");
    }
    lyrics::KaraokeSong read;
    try {
        read = lyrics::ReadKaraokeNotes(text);
    } catch (const lyrics::KaraokeTextError& error) {
        throw NotesError("line " + std::to_string(error.Line()) + ": " + Why(error));
    }
    UltraStarSong song;
    song.title = read.title.toStdString();
    song.artist = read.artist.toStdString();
    song.bpm = read.bpm;
    song.gapMs = read.gapMs;
    song.relative = read.relative;
    // The part the lyrics show: the first singer's, or the second's when the first sings nothing.
    song.notes = NotesOf(read.parts[0].empty() ? read.parts[1] : read.parts[0]);
    return song;
}

UltraStarSong ReadUltraStar(const std::string& path) {
    std::error_code error;
    // With an error_code this call reports failure through the returned status instead of throwing
    // filesystem_error. Links are followed, so a link to a regular file passes the checks below.
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw NotesError("Cannot read the notes \"" + path + "\": no such file");
    if (!std::filesystem::is_regular_file(status)) {
        throw NotesError("Cannot read the notes \"" + path + "\": it is not a file");
    }
    // Binary mode keeps line ends and zero bytes as they are on disk, for DecodeText to judge.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw NotesError("Cannot read the notes \"" + path + "\": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw NotesError("Cannot read the notes \"" + path + "\": the file could not be read");
    try {
        return ParseUltraStar(text.str());
    } catch (const NotesError& e) {
        throw NotesError("Cannot read the notes \"" + path + "\": " + e.what());
    }
}

}  // namespace sonavel::pitch
