// The notes a take is sung against, in milliseconds of the take, and the rating of a sung pitch
// against a note.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

enum class NoteKind {
    kSung,       // scored on pitch
    kRap,        // scored on voice alone, any pitch
    kFreestyle,  // not scored
};

// One note. From an UltraStar song (UltraStarNotes.h reads one) with #BPM b, #GAP g (ms) and beat
// length t = 60000 / (b * 4) ms, a note line "T start length pitch text" becomes:
//   startMs  = g + start * t, minus the clip's start in the song (the take begins there);
//   lengthMs = length * t;
//   midi     = 60 + pitch (UltraStar's pitch 0 is C4, MIDI 60), plus the clip's key shift;
//   golden   = T is '*' or 'G';  kind = kRap for 'R' and 'G', kFreestyle for 'F', else kSung;
//   line     = the number of "-" line breaks before it (in #RELATIVE songs start counts from the
//              line's own start, which the breaks move on).
struct Note {
    int64_t startMs = 0;
    int64_t lengthMs = 0;
    int midi = 60;
    bool golden = false;
    int line = 0;
    NoteKind kind = NoteKind::kSung;
    std::string text;  // the syllable, UTF-8

    int64_t EndMs() const { return startMs + lengthMs; }
};

// Song notes moved into a take: the take starts clipStartMs into the song, and the clip plays
// keySemitones higher (negative: lower) than the song.
inline std::vector<Note> NotesForTake(std::vector<Note> songNotes, int64_t clipStartMs, int keySemitones) {
    for (Note& n : songNotes) {
        n.startMs -= clipStartMs;
        n.midi += keySemitones;
    }
    return songNotes;
}

// How a sung pitch stands against a note, octaves folded away.
enum class PitchRating {
    kNone,   // nothing sung, or no note to compare with
    kGreen,  // within half a semitone
    kAmber,  // within one and a half semitones
    kRed,    // further off
};

inline PitchRating RatePitch(double hz, int noteMidi) {
    if (!(hz > 0)) return PitchRating::kNone;
    const double off = OctaveFoldedSemitones(HzToMidi(hz), noteMidi);
    return off <= 0.5 ? PitchRating::kGreen : off <= 1.5 ? PitchRating::kAmber : PitchRating::kRed;
}

// The credit of one voiced frame against a sung note: 1 within half a semitone, 0 from a semitone and a quarter
// on, linear between: a whole semitone off earns a third, so that a take sung a semitone sharp scores well under
// half whatever its vibrato and the slack its timing is given.
inline constexpr double kFullCreditSemitones = 0.5;
inline constexpr double kNoCreditSemitones = 1.25;
inline double PitchCredit(double hz, int noteMidi) {
    if (!(hz > 0)) return 0.0;
    const double off = OctaveFoldedSemitones(HzToMidi(hz), noteMidi);
    if (off <= kFullCreditSemitones) return 1.0;
    if (off >= kNoCreditSemitones) return 0.0;
    return (kNoCreditSemitones - off) / (kNoCreditSemitones - kFullCreditSemitones);
}

}  // namespace sonavel::pitch
