// A take's score against its notes, per line and overall.
#pragma once

#include <optional>
#include <vector>

#include "pitch/Notes.h"
#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

struct LineScore {
    int line = 0;         // the notes' line index
    double score = 0;     // 0..100
    int64_t notesMs = 0;  // how much of the line's scored notes the take covers
};

struct TakeScore {
    std::vector<LineScore> lines;   // lines the take covers, in order
    std::optional<double> overall;  // none without a scored note inside the take
};

// How early or late the voice may come to each note without losing anything.
constexpr int64_t kTimingSlackMs = 150;

// Every frame of the trace that falls on a scored note counts for that note (for the note that began last, where
// notes overlap), so a note counts by its length: a sung note gives a voiced frame PitchCredit, a rap note gives
// a voiced frame full credit, an unvoiced frame gets none. Timing is forgiven within kTimingSlackMs at each note:
// the note is credited as if the voice came up to that much earlier or later, whichever credits it most (a singer
// 0.3 s late loses only the first 0.15 s of each note). Golden notes count twice; freestyle notes, and the parts
// of notes before the take's start or after its end, do not count. Linear in notes plus frames (times the slack's
// frames). Any thread.
TakeScore ScoreTake(const PitchTrace& trace, const std::vector<Note>& notes);

}  // namespace sonavel::pitch
