// A small reader of UltraStar song files (the notes of a karaoke song): enough to score a take.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pitch/Notes.h"

namespace sonavel::pitch {

// A song file that cannot be read; what() names the file (when known), the line and the cause.
class NotesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UltraStarSong {
    std::string title, artist;  // UTF-8
    double bpm = 0;
    double gapMs = 0;
    bool relative = false;
    std::vector<Note> notes;  // in milliseconds of the song, in file order; lines from 0
};

// Reads the text of a song: headers #BPM, #GAP, #RELATIVE, #TITLE, #ARTIST (others are skipped);
// note lines ':' (sung), '*' (golden), 'F' (freestyle), 'R' (rap), 'G' (golden rap); '-' line
// breaks; 'E' ends the song. Of a duet only the first singer's part (P1) is read. The text is
// UTF-8 (a byte order mark is skipped); a file that is not valid UTF-8 is read as Latin-1.
// Numbers may use a decimal comma. Throws NotesError on a line it cannot read. Any thread.
UltraStarSong ParseUltraStar(std::string_view text);

// The same from a file (any thread; blocks on the disk). Throws NotesError naming the file.
UltraStarSong ReadUltraStar(const std::string& path);

}  // namespace sonavel::pitch
