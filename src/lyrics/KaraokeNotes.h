// The one reader of karaoke note files (UltraStar .txt): headers, notes, line breaks and duet parts as written,
// for the lyrics shown along the music and the notes a take is scored against alike.
#pragma once

#include <QString>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "lyrics/Lyrics.h"

namespace sonavel::lyrics {

// A line the reader cannot read. Each reader's face words it in its own language from these fields.
class KaraokeTextError : public std::runtime_error {
public:
    enum class Cause {
        kNoteBeforeBpm,     // a note, break or part before the #BPM header
        kBpmNotNumber,      // field: the value
        kBpmNotPositive,    // field: the value
        kGapNotNumber,      // field: the value
        kGapOutOfRange,     // field: the value (beyond the times lyrics hold)
        kTimeOutOfRange,    // field: the note's beat, whose time lies beyond the times lyrics hold
        kNotWholeNumber,    // field: the text where a number belongs; what: which number
        kNegativeLength,    //
        kPitchOutOfRange,   // field: the pitch
        kNotANote,          // field: the line's first character
        kBreakWithoutBeat,  //
        kUnknownSinger,     // field: what follows the "P"
        kBadTempoChange,    // field: the line's fields after "B" (a tempo change the reader cannot use)
    };
    KaraokeTextError(int line, Cause cause, QString field, QString row, const char* what = "")
        : std::runtime_error("karaoke text: line " + std::to_string(line)),
          line_(line),
          cause_(cause),
          field_(std::move(field)),
          row_(std::move(row)),
          number_(what) {}

    int Line() const { return line_; }
    Cause Why() const { return cause_; }
    const QString& Field() const { return field_; }
    // The whole line, trimmed.
    const QString& Row() const { return row_; }
    // kNotWholeNumber: "start beat", "length", "pitch" or "beat".
    const char* Number() const { return number_; }

private:
    int line_;
    Cause cause_;
    QString field_;
    QString row_;
    const char* number_;
};

struct KaraokeSong {
    QString title;
    QString artist;
    double bpm = 0;    // as the file gives it: a quarter of the beats the notes count
    double gapMs = 0;  // where beat 0 lies in the song
    bool relative = false;
    // The singers' parts: P1 first, P2 second (P3 belongs to both; a file without parts is all P1).
    std::array<std::vector<KaraokeNote>, 2> parts;
    // What the reader read in its own way and kept reading after, one for each line concerned: a pitch beyond
    // -60..67 (held at the nearest end), a tempo change it could not use (skipped).
    std::vector<KaraokeTextError> notices;
};

// Reads the text of a karaoke file. Headers (before the first note; later ones are writers' comments): #TITLE,
// #ARTIST, #BPM and #GAP (a decimal comma is read as a point), #RELATIVE (yes, true or 1: "- A B" moves the
// beats' origin by B, by A when only one number is given); others are skipped. Notes ":" sung, "*" golden, "F"
// freestyle, "R" rap, "G" golden rap: "T beat length pitch syllable", pitch -60..67 (one beyond is held there,
// with a notice); "-" line breaks; "B beat BPM" tempo changes from that beat on; "P1", "P2", "P3" parts; "E"
// alone ends the song. A note's time is gap + beat * 60000 / (4 * BPM) ms, rounded (after a tempo change, the
// change's time plus the beats since it at the new tempo); a #GAP or a note beyond ±kLatestMs is refused.
// Throws KaraokeTextError. Any thread.
KaraokeSong ReadKaraokeNotes(const QString& text);

}  // namespace sonavel::lyrics
