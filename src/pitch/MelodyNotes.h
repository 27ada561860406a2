// Notes from a melody trace: steady pitches become notes placed on semitones, lined up with the lyrics' lines
// and words where the song has timed lyrics, and the key they are in.
#pragma once

#include <string>
#include <vector>

#include "lyrics/Lyrics.h"
#include "pitch/Notes.h"
#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

// The trace's voiced stretches cut into notes, in song time (the trace's 0 is the song's start), line 0 each,
// kind kSung, no text. A steady pitch makes a note; vibrato and drift around it do not split it; a note changes
// where the pitch settles a semitone or more away for 40 ms; a glide belongs to the note it reaches, which
// starts where the glide starts (the two are joined); unvoiced dips shorter than 60 ms inside a held pitch are
// bridged. Each note's pitch is the median of its steady frames, on the semitone nearest once the song's own
// tuning (how far its voice sits from A 440 on average) is allowed for. Notes under 60 ms are dropped.
std::vector<Note> SegmentNotes(const PitchTrace& trace);

// The song's tuning: the mean offset of its voiced frames from the equal-tempered semitones, in cents
// (-50..50).
double TuningCents(const PitchTrace& trace);

// Notes (song time) lined up with the song's timed lyrics: each note takes the line whose time holds its
// middle (the nearest line when none does), so that a line of lyrics is a line of notes. Where the lyrics time
// syllables or words, a note that holds the start of one is split there, and each syllable's text goes to the
// first note inside it (the later notes of a held syllable get "~"); otherwise the first note of a line gets the
// line's text and the rest "~". Lines are numbered from 0 in order of the lines that got notes. Untimed or
// empty lyrics leave the notes as they are, all on line 0.
std::vector<Note> AlignToLyrics(std::vector<Note> notes, const lyrics::Lyrics& words);

// A key: tonic 0 (C) to 11 (B), major or minor, and how clearly the notes say so (0..1).
struct SongKey {
    int tonic = 0;
    bool minor = false;
    double clarity = 0;
    // "C 大调", "升 F 小调" ...
    std::string Name() const;
};

// The key whose profile (Krumhansl's major and minor key profiles) best matches the notes' pitch classes
// weighted by length. Notes empty: C major with clarity 0.
SongKey EstimateKey(const std::vector<Note>& notes);

}  // namespace sonavel::pitch
