// The line sung, the next, the part sung and the count-in at given moments; lyrics cut to a clip.
#include <gtest/gtest.h>

#include "lyrics/LyricsText.h"
#include "lyrics/LyricsTiming.h"

namespace sonavel::lyrics {
namespace {

// Line 0 timed per word, line 1 not, line 2 after a pause of 10 s.
const Lyrics& Song() {
    static const Lyrics lyrics = ParseLrc(QStringLiteral("[00:05.00]<00:05.00>ab<00:06.00>cd<00:07.00>\n"
                                                         "[00:08.00]一二三四\n"
                                                         "[00:22.00]last\n"),
                                          QStringLiteral("a.lrc"));
    return lyrics;
}

struct MomentCase {
    int32_t songMs;
    int current;
    int next;
    double sungChars;
    int32_t countInMs;
};

class StripAt : public ::testing::TestWithParam<MomentCase> {};

TEST_P(StripAt, ShowsTheLinesOfThatMoment) {
    const MomentCase& c = GetParam();
    const StripMoment moment = MomentAt(Song(), c.songMs);
    EXPECT_EQ(moment.current, c.current);
    EXPECT_EQ(moment.next, c.next);
    EXPECT_NEAR(moment.sungChars, c.sungChars, 1e-9);
    EXPECT_EQ(moment.countInMs, c.countInMs);
}

INSTANTIATE_TEST_SUITE_P(Moments, StripAt,
                         ::testing::Values(
                             // Before the words: the first line waits, the count-in runs its last 3 s.
                             MomentCase{0, -1, 0, 0, -1}, MomentCase{2000, -1, 0, 0, 3000},
                             MomentCase{4500, -1, 0, 0, 500},
                             // Per word: "ab" fills over its second, "cd" over the next.
                             MomentCase{5000, 0, 1, 0, -1}, MomentCase{5500, 0, 1, 1.0, -1},
                             MomentCase{6500, 0, 1, 3.0, -1}, MomentCase{7500, 0, 1, 4.0, -1},
                             // No word times: spread over the line's time (four characters, 2 s).
                             MomentCase{9000, 1, 2, 2.0, -1}, MomentCase{10000, 1, 2, 4.0, -1},
                             // A long pause: a count-in before the last line, none before it is near.
                             MomentCase{15000, 1, 2, 4.0, -1}, MomentCase{20000, 1, 2, 4.0, 2000},
                             MomentCase{23000, 2, -1, 2.0, -1}, MomentCase{600000, 2, -1, 4.0, -1}));

TEST(ClipTo, KeepsTheClipsLinesCountedFromItsStart) {
    // The clip starts within the first line's second word and ends before the last line.
    const Lyrics clip = ClipTo(Song(), 6500, 20000);
    ASSERT_EQ(clip.lines.size(), 2u);
    EXPECT_EQ(clip.lines[0].startMs, 0);
    EXPECT_EQ(clip.lines[0].text, QStringLiteral("cd"));
    ASSERT_EQ(clip.lines[0].syllables.size(), 1u);
    EXPECT_EQ(clip.lines[0].syllables[0].endMs, 500);
    EXPECT_EQ(clip.lines[1].startMs, 1500);
    EXPECT_EQ(clip.lines[1].text, QStringLiteral("一二三四"));
    // A clip from 01:00 of a song with a line there starts on that line.
    const Lyrics late =
        ClipTo(ParseLrc(QStringLiteral("[00:30.00]a\n[01:00.00]b\n[01:03.00]c\n[99:00.00]past the end\n"),
                        QStringLiteral("b.lrc")),
               60000, 240000);
    ASSERT_EQ(late.lines.size(), 2u);
    EXPECT_EQ(late.lines[0].text, QStringLiteral("b"));
    EXPECT_EQ(late.lines[0].startMs, 0);
    EXPECT_EQ(late.lines[1].startMs, 3000);
    EXPECT_EQ(MomentAt(late, 0).current, 0);
}

TEST(Shifted, MovesEveryTimeAndStopsAtZero) {
    const Lyrics earlier = Shifted(Song(), -5500);
    EXPECT_EQ(earlier.lines[0].startMs, 0);
    EXPECT_EQ(earlier.lines[0].syllables[1].startMs, 500);
    EXPECT_EQ(earlier.lines[2].startMs, 16500);
    EXPECT_EQ(Shifted(Song(), 100).lines[1].startMs, 8100);
}

// A karaoke file's notes go where its words go, and keep their lengths (a note is not cut at 0 or at the clip's
// edges: it is scored over the part of it a take covers).
TEST(ClipToAndShifted, MoveTheNotesWithTheWords) {
    // A beat is 50 ms: notes at 1000-1200, 1200-1400 and 2000-2500.
    const Lyrics song = ParseKaraokeText(
        QStringLiteral("#BPM:300\n#GAP:1000\n: 0 4 0 a\n: 4 4 2 b\n- 10\n* 20 10 4 c\nE\n"), QStringLiteral("k.txt"));
    ASSERT_EQ(song.notes.size(), 3u);
    const Lyrics clip = ClipTo(song, 1300, 2200);
    ASSERT_EQ(clip.notes.size(), 2u);
    EXPECT_EQ(clip.notes[0].startMs, -100);
    EXPECT_EQ(clip.notes[0].endMs, 100);
    EXPECT_EQ(clip.notes[1].startMs, 700);
    EXPECT_EQ(clip.notes[1].endMs, 1200);
    EXPECT_EQ(clip.notes[1].kind, NoteKind::kGolden);
    const Lyrics earlier = Shifted(song, -1100);
    EXPECT_EQ(earlier.notes[0].startMs, -100);
    EXPECT_EQ(earlier.notes[0].endMs, 100);
    EXPECT_EQ(earlier.notes[2].startMs, 900);
    EXPECT_EQ(earlier.lines[0].startMs, 0) << "the words stop at 0, the notes keep their length";
}

}  // namespace
}  // namespace sonavel::lyrics
