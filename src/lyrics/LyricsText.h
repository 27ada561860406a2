// Lyrics files as text: their encoding found from their bytes, LRC and karaoke note files read, LRC written.
#pragma once

#include <QByteArray>
#include <QString>

#include "lyrics/Lyrics.h"

namespace sonavel::lyrics {

// The text of a file whose encoding nobody names: a byte order mark (UTF-8, UTF-16, UTF-32), UTF-16 or UTF-32
// without one, UTF-8 (one cut in its last character too), a karaoke file's own "#ENCODING:" line for any code
// page the converter knows, else ICU's charset detector among GB18030, Big5, Shift-JIS, EUC-KR and the Windows
// and ISO code pages. Zero bytes at the end are padding. encoding (when given) gets the name of what was used;
// notices (when given) a sentence for a weak guess, an encoding named but unknown, a cut last character.
// Throws LyricsError for bytes that are no text (zero bytes inside, outside UTF-16 and UTF-32), naming shownName
// and the line.
QString DecodeText(const QByteArray& bytes, const QString& shownName, QString* encoding = nullptr,
                   QStringList* notices = nullptr);

// Reads LRC text: lines with one or more stamps [mm:ss], [mm:ss.x], [mm:ss.xx], [mm:ss.xxx] or [mm:ss:xx] (the
// digits after the seconds are a decimal fraction), word stamps <mm:ss.xx> within a line, and the tags
// [ti:], [ar:] and [offset:] (milliseconds; positive shows the words earlier; one that is no whole number is
// ignored with a notice, one beyond the times held holds them at an end with a notice). Throws LyricsError for
// a stamp that cannot be a time or for text with no timed line.
Lyrics ParseLrc(const QString& text, const QString& shownName);

// Reads a karaoke note file (#TITLE, #ARTIST, #BPM, #GAP, #RELATIVE; notes ':' '*' 'F' 'R' 'G'; line breaks
// '-'; tempo changes 'B'; 'E'; duet parts P1 and P2). Tildes (held vowels) are not shown. Throws LyricsError
// naming the line that cannot be read; what it read past is in the lyrics' notices.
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
