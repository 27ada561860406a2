// Lyrics in a song's own tags: read from MP3, WAV (ID3v2) and WMA (ASF) files, written into a saved MP3.
#pragma once

#include <QString>
#include <optional>

#include "lyrics/Lyrics.h"

namespace sonavel::lyrics {

// The song's embedded lyrics: timed ones (SYLT) first, else the unsynchronised text (USLT, or WMA's lyrics),
// read as LRC when it holds time stamps and as untimed lines otherwise. nullopt when the song carries none or
// cannot be read by the tag library.
std::optional<Lyrics> ReadTagLyrics(const QString& songPath);

// Puts the lyrics into an MP3 file as USLT (the words) and, when timed, SYLT (a line each, in milliseconds),
// replacing any it had. The file is changed the careful way: written in full beside itself and put in its
// place, so a failure leaves the file as it was. Throws LyricsError.
void WriteTagLyrics(const QString& mp3Path, const Lyrics& lyrics);

}  // namespace sonavel::lyrics
