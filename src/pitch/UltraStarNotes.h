// The notes of an UltraStar song (a karaoke song file) as the pitch trace scores them, read by the lyrics
// layer's reader of such files.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lyrics/Lyrics.h"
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

// Reads the text of a song as lyrics::ReadKaraokeNotes does (headers #BPM, #GAP, #RELATIVE, #TITLE,
// #ARTIST; notes ':' '*' 'F' 'R' 'G'; '-' line breaks; 'E'); of a duet the part the lyrics show (P1 and
// P3, or P2 when P1 has no notes). The bytes' encoding is found as for lyrics (a byte order mark,
// UTF-8, GB18030, else Windows-1252, or the file's #ENCODING). Throws NotesError on a line it
// cannot read, in English. Any thread.
UltraStarSong ParseUltraStar(std::string_view text);

// The same from a file (any thread; blocks on the disk). Throws NotesError naming the file.
UltraStarSong ReadUltraStar(const std::string& path);

// The notes of a karaoke file as lyrics read it (lyrics::Lyrics::notes), in song time.
std::vector<Note> NotesOf(const std::vector<lyrics::KaraokeNote>& notes);

}  // namespace sonavel::pitch
