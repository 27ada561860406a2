// Where a song's lyrics come from: a file chosen for it, <song>.lrc or <song>.txt beside it, or its tags; and
// what the studio remembers for each song (the chosen file, the advance).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "lyrics/Lyrics.h"

namespace sonavel::lyrics {

struct FoundLyrics {
    Lyrics lyrics;
    QString file;  // the lyrics file, or empty when they came from the song's tags
};

struct FindResult {
    std::optional<FoundLyrics> found;
    QStringList problems;  // a sentence for each file that was there but could not be read
};

// Looks, in this order, at chosen (a file picked for this song before, while it exists), <song>.lrc and
// <song>.txt beside the song (the extension in any letter case), and the song's own tags. The first that
// reads wins; the files before it that could not be read are told in problems. GUI or any thread; reads files.
FindResult FindLyrics(const QString& songPath, const QString& chosen = {});

// What the studio keeps for one song across runs.
struct SongLyricsChoice {
    QString file;           // a lyrics file picked by hand, or empty
    int32_t advanceMs = 0;  // positive: the words show earlier
};

// Kept in the program's settings, by the song's absolute path.
SongLyricsChoice RecallChoice(const QString& songPath);
void RememberChoice(const QString& songPath, const SongLyricsChoice& choice);

}  // namespace sonavel::lyrics
