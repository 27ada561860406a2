// The words of a song with their times: lines, and where the file gives them, syllables with beats and pitches.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sonavel::lyrics {

// A lyrics file that cannot be read: what() is one Chinese sentence naming the file and, where it applies, the
// line.
class LyricsError : public std::runtime_error {
public:
    explicit LyricsError(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}
    QString Sentence() const { return QString::fromStdString(what()); }
};

// The latest time lyrics are held at: the last an LRC stamp can say (9999:59.999). Every time read from a file
// lies within ±kLatestMs (else the file is refused or the time saturated there), so that the difference of any
// two held times fits in 32 bits.
inline constexpr int32_t kLatestMs = 9999 * 60000 + 59999;

// A time worked out in 64 bits, saturated into what lyrics hold.
inline int32_t HeldMs(int64_t ms) {
    return static_cast<int32_t>(ms < -kLatestMs ? -kLatestMs : ms > kLatestMs ? kLatestMs : ms);
}

// How a karaoke note is sung (the note lines of a karaoke text file); kNone for words timed without notes.
enum class NoteKind : uint8_t { kNone, kNormal, kGolden, kFreestyle, kRap, kRapGolden };

// A word or syllable with its time in the song. The note fields hold what a karaoke file gives: the beat it
// starts on, its length in beats and its pitch in semitones (0 is C4, as the karaoke files count).
struct Syllable {
    int32_t startMs = 0;
    int32_t endMs = 0;
    QString text;
    NoteKind kind = NoteKind::kNone;
    int32_t beat = 0;
    int32_t beats = 0;
    int32_t pitch = 0;
};

// A note of a karaoke file as the file gives it: its time in the song, beats and pitch (0 is C4), its kind, the
// line of its singer's part it belongs to (a "-" break or a change of singer closes a line that has notes), and
// its syllable as written after the one blank that separates it (leading blanks and a held "~" kept).
struct KaraokeNote {
    int32_t startMs = 0;
    int32_t endMs = 0;
    int32_t beat = 0;
    int32_t beats = 0;
    int32_t pitch = 0;
    NoteKind kind = NoteKind::kNormal;
    int32_t line = 0;
    QString text;
};

// One line to sing: from startMs to endMs of the song. syllables (when the file times them) spell text in
// order, so a character position of text falls in one syllable.
struct LyricLine {
    int32_t startMs = 0;
    int32_t endMs = 0;
    QString text;
    std::vector<Syllable> syllables;
    QString translation;  // a second line given the same time (the words in another language), or empty
};

enum class Format : uint8_t { kLrc, kKaraokeText, kTags };

struct Lyrics {
    QString title;
    QString artist;
    Format format = Format::kLrc;
    // False for words without times (a plain text in a tag): they are kept and saved, not shown along the music.
    bool timed = true;
    std::vector<LyricLine> lines;  // the part shown, in time order
    // A duet's second singer, kept for what follows the notes (not shown).
    std::vector<LyricLine> secondPart;
    // Karaoke files: beats per minute as the file gives it (a quarter of the beats the notes count) and where
    // beat 0 lies in the song.
    double bpm = 0;
    int32_t gapMs = 0;
    // Karaoke files: the notes of the part shown, in file order, with times in the song (what a take is scored
    // against); empty for other formats.
    std::vector<KaraokeNote> notes;
    // What the reader did not take as written and read past, a Chinese sentence each (a line skipped and why, a
    // value held, an encoding guessed): the words are shown all the same.
    QStringList notices;

    bool Empty() const { return lines.empty(); }
};

// The lines of lyrics that sound in [startMs, endMs) of the song, with times counted from startMs: what a
// clip cut from there carries. A line in progress at startMs is kept from startMs on.
Lyrics ClipTo(const Lyrics& lyrics, int32_t startMs, int32_t endMs);

// Every time moved by deltaMs (negative: earlier); nothing goes before 0.
Lyrics Shifted(const Lyrics& lyrics, int32_t deltaMs);

// The words as one text, a line each.
QString PlainText(const Lyrics& lyrics);

}  // namespace sonavel::lyrics
