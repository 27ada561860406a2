// Lyrics files as text: their encoding found from their bytes, LRC and karaoke note files read, LRC written.
#pragma once

#include <QByteArray>
#include <QString>

#include "lyrics/Lyrics.h"

namespace sonavel::lyrics {

// The text of a file whose encoding nobody names: a byte order mark (UTF-8, UTF-16), UTF-16 without one,
// UTF-8, else GB18030 (which GBK and GB2312 are part of) when the bytes read as Chinese, else Windows-1252.
// A karaoke file's own "#ENCODING:" line is followed. encoding (when given) gets the name of what was used.
// Throws LyricsError for bytes that are no text (zero bytes outside UTF-16), naming shownName and the line.
QString DecodeText(const QByteArray& bytes, const QString& shownName, QString* encoding = nullptr);

// Reads LRC text: lines with one or more stamps [mm:ss], [mm:ss.x], [mm:ss.xx], [mm:ss.xxx] or [mm:ss:xx] (the
// digits after the seconds are a decimal fraction), word stamps <mm:ss.xx> within a line, and the tags
// [ti:], [ar:] and [offset:] (milliseconds; positive shows the words earlier). Throws LyricsError for a stamp
// that cannot be a time or for text with no timed line.
Lyrics ParseLrc(const QString& text, const QString& shownName);

// Reads a karaoke note file (#TITLE, #ARTIST, #BPM, #GAP, #RELATIVE; notes ':' '*' 'F' 'R' 'G'; line breaks
// '-'; 'E'; duet parts P1 and P2). Throws LyricsError naming the line that cannot be read.
Lyrics ParseKaraokeText(const QString& text, const QString& shownName);

// Reads lyrics from a file's bytes, LRC or karaoke notes by their content.
Lyrics ParseLyricsBytes(const QByteArray& bytes, const QString& shownName);
// Reads a lyrics file. Throws LyricsError (also for a file that cannot be opened).
Lyrics ReadLyricsFile(const QString& path);

// The lyrics as LRC: [ti:] and [ar:], a stamped line each (with word stamps where the words are timed), an
// empty stamped line where the singing pauses. crlf: lines end with CR LF (what players on Windows expect).
QString ToLrc(const Lyrics& lyrics, bool crlf = false);
// "[01:02.34]" for 62340 ms.
QString LrcStamp(int32_t ms, QChar open = QLatin1Char('['), QChar close = QLatin1Char(']'));

}  // namespace sonavel::lyrics
