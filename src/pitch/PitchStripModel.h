// What a strip under the lyrics draws: the notes as bars, the voice as a line coloured by how
// close it is to the note under it, and the note names of a piano-roll where there are no notes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pitch/Notes.h"
#include "pitch/PitchFrame.h"
#include "pitch/Score.h"

namespace sonavel::pitch {

struct StripPoint {
    int64_t timeMs = 0;
    double midi = 0;  // the sung pitch
    // Where to draw it: the sung pitch moved by whole octaves next to its note (a voice an octave
    // below the notes is on pitch and is drawn on them); the sung pitch itself where there is no note.
    double drawnMidi = 0;
    PitchRating rating = PitchRating::kNone;  // kNone where no scored note lies under the frame
};

// Owned by the thread that shows it (the GUI thread): the trace grows frame by frame while a
// take records (Append, fed from the tracker's sink through a queue) or is set whole after it.
class PitchStripModel {
public:
    void SetNotes(std::vector<Note> notesInTakeTime);
    void SetTrace(PitchTrace trace);
    void Append(const PitchFrame& frame);  // frames in order, one hop apart
    void ClearTrace();

    const std::vector<Note>& Notes() const { return notes_; }
    const PitchTrace& Trace() const { return trace_; }
    bool HasNotes() const { return !notes_.empty(); }

    // The voiced frames in [fromMs, toMs), rated against the notes under them.
    std::vector<StripPoint> PointsIn(int64_t fromMs, int64_t toMs) const;
    // The notes that overlap [fromMs, toMs), freestyle ones included (drawn, not scored).
    std::vector<Note> NotesIn(int64_t fromMs, int64_t toMs) const;
    // The scored note under a moment, if any.
    const Note* NoteAt(int64_t ms) const;
    // The MIDI range to show for [fromMs, toMs): the notes and the drawn voice there, at least
    // an octave, whole semitones; an octave around C4 when there is nothing.
    std::pair<int, int> MidiRangeIn(int64_t fromMs, int64_t toMs) const;
    // The score so far (none without notes).
    TakeScore Score() const { return ScoreTake(trace_, notes_); }

    // The line's colour for a rating as 0xRRGGBB (kNone: the neutral grey of a trace without notes).
    static uint32_t Colour(PitchRating rating);
    // "C4", "F#3": the name a piano-roll row carries.
    static std::string NoteName(int midi);

private:
    std::vector<Note> notes_;  // sorted by start
    PitchTrace trace_;
};

}  // namespace sonavel::pitch
