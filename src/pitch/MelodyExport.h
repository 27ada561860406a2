// The notes heard from a song written as an UltraStar karaoke file (to correct by hand or sing in a karaoke
// game), and the melody every 10 ms as text for the command line.
#pragma once

#include <string>
#include <vector>

#include "pitch/Notes.h"
#include "pitch/PitchFrame.h"

namespace sonavel::pitch {

struct UltraStarExport {
    std::string title, artist;  // UTF-8
    std::string audioFile;      // #MP3: the song's file name, beside the text
    std::vector<Note> notes;    // song time, lines numbered from 0 in order, text per note
};

// The beat the export counts in: #BPM 1500 makes a beat 10 ms, the melody's own step, so that the notes go
// out and come back to the millisecond.
constexpr double kExportBpm = 1500.0;

// The file's text (UTF-8, a line per header, note and line break, ending with E): #GAP is the first note's
// start, notes are ": beat length pitch text" with pitch 0 at C4, a "- beat" break where the line changes;
// a note without text gets "~". Notes should not overlap. Any thread.
std::string UltraStarText(const UltraStarExport& song);

// Notes without lyrics put into lines at rests of restMs or more (a breath between phrases).
std::vector<Note> LinesAtRests(std::vector<Note> notes, int64_t restMs = 800);

// The melody every 10 ms: "time_ms hz note cents" (a rest "-" for the last three), or CSV
// "time_ms,hz,midi" with an empty hz and midi at a rest.
std::string MelodyText(const PitchTrace& trace, bool csv);

}  // namespace sonavel::pitch
