// The UltraStar reader on hand-made song texts: timing, note kinds, lines, relative songs, duets,
// encodings, and clear errors on what it cannot read.
#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lyrics/LyricsText.h"
#include "pitch/UltraStarNotes.h"

namespace {

using namespace sonavel::pitch;

// One text carries a byte order mark, CRLF ends, all five note kinds and a note after E, so the
// headers, the marks that start a note and the end of the song are checked together.
TEST(UltraStarNotes, ReadsTimingKindsAndLines) {
    // BPM 300 (with a decimal comma): a beat is 60000 / 1200 = 50 ms; GAP 1000.4 ms.
    const std::string text =
        "\xEF\xBB\xBF#TITLE:Lied\r\n#ARTIST:S\xC3\xA4ngerin\r\n#BPM:300,0\r\n#GAP:1000,4\r\n#VIDEO:x.mp4\r\n"
        ": 0 4 0 Hal\r\n"
        "* 4 2 2 lo\r\n"
        "- 8\r\n"
        "F 10 2 -5  Welt\r\n"
        "R 12 3 7 rap\r\n"
        "G 16 1 -12 gold\r\n"
        "- 20\r\n"
        ": 21 2 12 \xE4\xB8\xAD\r\n"
        "E\r\n"
        ": 30 2 0 after the end\r\n";
    // The note after E must not show up, which is why six notes are expected from seven note
    // lines. The title is found although the byte order mark stands before its header, and no text
    // keeps a carriage return.
    const UltraStarSong song = ParseUltraStar(text);
    EXPECT_EQ(song.title, "Lied");
    EXPECT_EQ(song.artist, "S\xC3\xA4ngerin");
    EXPECT_DOUBLE_EQ(song.bpm, 300.0);
    EXPECT_DOUBLE_EQ(song.gapMs, 1000.4);
    // Stops the test on a wrong count, since the loop below uses the song's own size to index the
    // six expected rows.
    ASSERT_EQ(song.notes.size(), 6u);
    struct Expected {
        int64_t startMs, lengthMs;
        int midi;
        bool golden;
        NoteKind kind;
        int line;
        const char* text;
    };
    // Start is GAP plus beat times 50 ms, in whole milliseconds, and midi is 60 plus the pitch.
    // For "F 10 2 -5" that gives 1000.4 + 500, so 1500, a length of 100 and midi 55. Only one
    // space after the pitch is a separator, so " Welt" keeps its second one, which marks a new
    // word.
    const Expected expected[] = {
        {1000, 200, 60, false, NoteKind::kSung, 0, "Hal"},
        {1200, 100, 62, true, NoteKind::kSung, 0, "lo"},
        {1500, 100, 55, false, NoteKind::kFreestyle, 1, " Welt"},
        {1600, 150, 67, false, NoteKind::kRap, 1, "rap"},
        {1800, 50, 48, true, NoteKind::kRap, 1, "gold"},
        {2050, 100, 72, false, NoteKind::kSung, 2, "\xE4\xB8\xAD"},
    };
    for (size_t i = 0; i < song.notes.size(); ++i) {
        SCOPED_TRACE(i);
        const Note& n = song.notes[i];
        EXPECT_EQ(n.startMs, expected[i].startMs);
        EXPECT_EQ(n.lengthMs, expected[i].lengthMs);
        EXPECT_EQ(n.midi, expected[i].midi);
        EXPECT_EQ(n.golden, expected[i].golden);
        EXPECT_EQ(n.kind, expected[i].kind);
        EXPECT_EQ(n.line, expected[i].line);
        EXPECT_EQ(n.text, expected[i].text);
    }
}

TEST(UltraStarNotes, ReadsRelativeSongsDuetsAndLatin1) {
    // Relative: each line's beats count from where the line break put it.
    const UltraStarSong relative =
        ParseUltraStar("#RELATIVE:YES\n#BPM:150\n#GAP:0\n: 0 2 0 a\n: 4 2 0 b\n- 8 10\n: 0 2 0 c\n- 6\n: 1 1 0 d\nE\n");
    ASSERT_EQ(relative.notes.size(), 4u);
    EXPECT_TRUE(relative.relative);
    // A beat is 100 ms.
    EXPECT_EQ(relative.notes[1].startMs, 400);
    // The break "- 8 10" has two numbers, and the second one moves the base: beat 0 of the new
    // line is beat 10 of the song.
    EXPECT_EQ(relative.notes[2].startMs, 1000);
    // A break with a single number moves the base by that number: 10 + 6 = 16, and the note at
    // beat 1 lands on beat 17, at 1700 ms.
    EXPECT_EQ(relative.notes[3].startMs, 1700);
    EXPECT_EQ(relative.notes[3].line, 2);

    const UltraStarSong duet =
        ParseUltraStar("#BPM:150\nP1\n: 0 2 0 one\n- 4\n: 5 1 0 two\nP2\n: 0 2 7 other\nP1\n: 8 1 0 three\nE\n");
    // Only the first singer's notes are kept: "other" under P2 is left out, and the second P1
    // takes up the first part again.
    ASSERT_EQ(duet.notes.size(), 3u);
    EXPECT_EQ(duet.notes[2].text, "three");

    // A lone E9 before a line end is valid neither as UTF-8 nor as a GB18030 pair, so the bytes
    // are read as Latin-1 and come out as UTF-8. The text also has no E line: the end of the text
    // ends the song.
    const UltraStarSong latin = ParseUltraStar("#BPM:100\n#TITLE:Caf\xE9\n: 0 1 0 \xE9t\xE9\n");
    EXPECT_EQ(latin.title, "Caf\xC3\xA9");
    ASSERT_EQ(latin.notes.size(), 1u);
    EXPECT_EQ(latin.notes[0].text, "\xC3\xA9t\xC3\xA9");

    // A song with headers but no notes is an empty result, not an error.
    EXPECT_TRUE(ParseUltraStar("#BPM:100\n#GAP:500\nE\n").notes.empty());
}

TEST(UltraStarNotes, SaysWhichLineItCannotRead) {
    const struct {
        const char* text;
        const char* says;
    } bad[] = {
        {"#GAP:10\n: 0 1 0 x\n", "line 2: a note before the #BPM header"},
        {"#BPM:abc\n", "line 1: the BPM \"abc\" is not a number"},
        {"#BPM:0\n", "line 1: the BPM must be above 0"},
        {"#BPM:100\n: 0 x 0 y\n", "line 2: the length \"x\" is not a whole number"},
        {"#BPM:100\n: 0 1\n", "line 2: the pitch \"\" is not a whole number"},
        {"#BPM:100\n: 0 -1 0 y\n", "line 2: a note of negative length"},
        {"#BPM:100\n\n\nhello\n", "line 4: a line that starts with \"h\" is neither a note nor a header"},
        {"#BPM:100\n-\n", "line 2: a line break without its beat"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        try {
            ParseUltraStar(c.text);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining texts are still tried.
            ADD_FAILURE() << "no error";
        } catch (const NotesError& e) {
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(e.what(), c.says);
        }
    }
}

TEST(UltraStarNotes, ReadsAFileAndNamesItInErrors) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sonavel_ultrastar_test";
    // Succeeds when the directory is already there from an earlier run, and the streams below
    // overwrite its files.
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "song.txt").string(), broken = (dir / "broken.txt").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(good) << "#BPM:120\n: 0 4 5 la\nE\n";
    std::ofstream(broken) << "#BPM:120\n: 0 four 5 la\n";
    EXPECT_EQ(ReadUltraStar(good).notes.at(0).midi, 65);
    // Three ways to fail: a text that cannot be parsed, a file that does not exist, and a
    // directory in place of a file. All must give a NotesError.
    for (const std::string& path : {broken, (dir / "missing.txt").string(), dir.string()}) {
        SCOPED_TRACE(path);
        try {
            ReadUltraStar(path);
            ADD_FAILURE() << "no error";
        } catch (const NotesError& e) {
            // Looks for the path within its quotes only, because the rest of the message differs
            // between the three cases.
            EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

// One reader for both: the lyrics shown and the notes scored come from the same reading of a file, whichever
// reader's older test texts it is given.
TEST(UltraStarNotes, TheLyricsAndTheNotesAreOneReading) {
    // In the third song P3 counts for the first singer as well: "one", "three" and "all" make 3
    // notes, without "two", and "all" gets a line of its own. In the last one P1 is absent, so the
    // notes of P2 are taken instead.
    const struct {
        const char* name;
        std::string text;
        size_t notes;
        size_t lines;
    } songs[] = {
        {"notes reader's song",
         "#BPM:300,0\r\n#GAP:1000,4\r\n: 0 4 0 Hal\r\n* 4 2 2 lo\r\n- 8\r\nF 10 2 -5  Welt\r\nR 12 3 7 rap\r\n"
         "G 16 1 -12 gold\r\n- 20\r\n: 21 2 12 \xE4\xB8\xAD\r\nE\r\n",
         6, 3},
        {"lyrics reader's song",
         "#TITLE:Tune\n#BPM:300\n#GAP:1000\n: 0 4 0 Hel\r\n: 4 4 2 lo\r\n* 8 4 4  world\r\n- 16\r\nF 20 2 0 hm\r\n"
         "R 24 4 0 Yo\r\nG 28 4 -3  man\r\n: 32 2 0 ~\r\nE\r\n",
         7, 2},
        {"duet with a part for both",
         "#BPM:300\n#GAP:500\nP1\n: 0 4 0 one\n- 6\n: 8 4 0 three\nP2\n: 4 4 0 two\nP3\n: 12 4 0 all\nE\n", 3, 3},
        {"duet whose first singer has no notes", "#BPM:300\nP2\n: 0 4 5 only\nE\n", 1, 1},
    };
    for (const auto& song : songs) {
        SCOPED_TRACE(song.name);
        const std::vector<Note> notes = ParseUltraStar(song.text).notes;
        const sonavel::lyrics::Lyrics lyrics = sonavel::lyrics::ParseLyricsBytes(
            QByteArray(song.text.data(), qsizetype(song.text.size())), QStringLiteral("song.txt"));
        EXPECT_EQ(notes.size(), song.notes);
        EXPECT_EQ(lyrics.lines.size(), song.lines);
        // Brings the notes kept with the lyrics into the type the notes reader returns, so both
        // can be compared field by field.
        const std::vector<Note> fromLyrics = NotesOf(lyrics.notes);
        ASSERT_EQ(fromLyrics.size(), notes.size());
        for (size_t i = 0; i < notes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(fromLyrics[i].startMs, notes[i].startMs);
            EXPECT_EQ(fromLyrics[i].lengthMs, notes[i].lengthMs);
            EXPECT_EQ(fromLyrics[i].midi, notes[i].midi);
            EXPECT_EQ(fromLyrics[i].golden, notes[i].golden);
            EXPECT_EQ(fromLyrics[i].kind, notes[i].kind);
            EXPECT_EQ(fromLyrics[i].line, notes[i].line);
            EXPECT_EQ(fromLyrics[i].text, notes[i].text);
        }
        // Every sung syllable shown is a note, at the same time.
        size_t syllables = 0;
        for (const auto& line : lyrics.lines) {
            for (const auto& s : line.syllables) {
                // A syllable holds its end and a pitch relative to 60, while a note holds its
                // length and the midi number, hence the conversions.
                const bool found = std::any_of(notes.begin(), notes.end(), [&s](const Note& n) {
                    return n.startMs == s.startMs && n.EndMs() == s.endMs && n.midi == 60 + s.pitch;
                });
                EXPECT_TRUE(found) << s.text.toStdString();
                ++syllables;
            }
        }
        // The search above would also pass if syllables were missing; equal counts rule that out.
        // Even the "~" that only holds a tone counts as a syllable.
        EXPECT_EQ(syllables, notes.size());
    }
    // The lyrics' encodings serve the notes too: GB18030 without a mark.
    const UltraStarSong chinese = ParseUltraStar("#BPM:300\n: 0 4 0 \xC4\xE3\xBA\xC3\xD6\xD0\xB9\xFA\nE\n");
    ASSERT_EQ(chinese.notes.size(), 1u);
    // Eight bytes, two for each character, become four characters of three UTF-8 bytes each. Read
    // as Latin-1 they would give eight accented letters and signs instead.
    EXPECT_EQ(chinese.notes[0].text, "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\xAD\xE5\x9B\xBD");
}

}  // namespace
