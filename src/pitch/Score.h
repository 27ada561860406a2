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

// Every frame of the trace that falls on a scored note counts, so a note counts by its length:
// a sung note gives a voiced frame PitchCredit, a rap note gives a voiced frame full credit, an
// unvoiced frame gets none; golden notes count twice; freestyle notes, and the parts of notes
// before the take's start or after its end, do not count. Any thread.
TakeScore ScoreTake(const PitchTrace& trace, const std::vector<Note>& notes);

}  // namespace sonavel::pitch
