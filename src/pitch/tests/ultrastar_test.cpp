// The UltraStar reader on hand-made song texts: timing, note kinds, lines, relative songs, duets,
// encodings, and clear errors on what it cannot read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pitch/UltraStarNotes.h"

namespace {

using namespace sonavel::pitch;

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
    const UltraStarSong song = ParseUltraStar(text);
    EXPECT_EQ(song.title, "Lied");
    EXPECT_EQ(song.artist, "S\xC3\xA4ngerin");
    EXPECT_DOUBLE_EQ(song.bpm, 300.0);
    EXPECT_DOUBLE_EQ(song.gapMs, 1000.4);
    ASSERT_EQ(song.notes.size(), 6u);
    struct Expected {
        int64_t startMs, lengthMs;
        int midi;
        bool golden;
        NoteKind kind;
        int line;
        const char* text;
    };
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
    EXPECT_EQ(relative.notes[2].startMs, 1000);
    EXPECT_EQ(relative.notes[3].startMs, 1700);
    EXPECT_EQ(relative.notes[3].line, 2);

    const UltraStarSong duet =
        ParseUltraStar("#BPM:150\nP1\n: 0 2 0 one\n- 4\n: 5 1 0 two\nP2\n: 0 2 7 other\nP1\n: 8 1 0 three\nE\n");
    ASSERT_EQ(duet.notes.size(), 3u);
    EXPECT_EQ(duet.notes[2].text, "three");

    const UltraStarSong latin = ParseUltraStar("#BPM:100\n#TITLE:Caf\xE9\n: 0 1 0 \xE9t\xE9\n");
    EXPECT_EQ(latin.title, "Caf\xC3\xA9");
    ASSERT_EQ(latin.notes.size(), 1u);
    EXPECT_EQ(latin.notes[0].text, "\xC3\xA9t\xC3\xA9");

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
            ADD_FAILURE() << "no error";
        } catch (const NotesError& e) {
            EXPECT_STREQ(e.what(), c.says);
        }
    }
}

TEST(UltraStarNotes, ReadsAFileAndNamesItInErrors) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sonavel_ultrastar_test";
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "song.txt").string(), broken = (dir / "broken.txt").string();
    std::ofstream(good) << "#BPM:120\n: 0 4 5 la\nE\n";
    std::ofstream(broken) << "#BPM:120\n: 0 four 5 la\n";
    EXPECT_EQ(ReadUltraStar(good).notes.at(0).midi, 65);
    for (const std::string& path : {broken, (dir / "missing.txt").string(), dir.string()}) {
        SCOPED_TRACE(path);
        try {
            ReadUltraStar(path);
            ADD_FAILURE() << "no error";
        } catch (const NotesError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
