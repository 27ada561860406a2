// Lyrics files of each format and encoding, and broken ones, read into lines and syllables.
#include <gtest/gtest.h>

#include <QStringEncoder>
#include <string>
#include <vector>

#include "lyrics/LyricsText.h"

namespace sonavel::lyrics {
namespace {

// Bytes of a literal, zero bytes included.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
    // N counts the literal's closing zero, hence N - 1. The explicit length matters for the binary
    // case below: without it QByteArray would stop at the first zero byte.
    return QByteArray(text, N - 1);
}
// The encoder writes no byte order mark by default, so a case that needs one passes its raw bytes
// as `mark`, and they go in front unencoded.
QByteArray Encoded(const char* encoding, const QString& text, const QByteArray& mark = {}) {
    QStringEncoder encoder(encoding);
    return mark + QByteArray(encoder.encode(text));
}

struct Expected {
    int32_t startMs;
    const char* text;
};

// One file and what must be read from it. Title and artist are compared in every case, so one that
// leaves them out also demands that nothing was taken for a title or an artist.
struct FileCase {
    const char* name;
    QByteArray bytes;
    std::vector<Expected> lines;
    const char* title = "";
    const char* artist = "";
};

class ReadsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadsFile, LinesAtTheirTimes) {
    const FileCase& c = GetParam();
    // Enters through the byte reader rather than ParseLrc, so that working out the encoding is
    // tested along with the parsing.
    const Lyrics lyrics = ParseLyricsBytes(c.bytes, QStringLiteral("song.lrc"));
    // Fatal, because the loop indexes both lists by the same number.
    ASSERT_EQ(lyrics.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(lyrics.lines[i].startMs, c.lines[i].startMs) << "line " << i;
        EXPECT_EQ(lyrics.lines[i].text, QString::fromUtf8(c.lines[i].text)) << "line " << i;
        // LRC gives a plain line no end of its own. The exact value is left open here, but it must
        // lie after the start, for the last line of a file too.
        EXPECT_GT(lyrics.lines[i].endMs, lyrics.lines[i].startMs) << "line " << i;
    }
    EXPECT_EQ(lyrics.title, QString::fromUtf8(c.title));
    EXPECT_EQ(lyrics.artist, QString::fromUtf8(c.artist));
}

// One text for the encoding cases: whatever bytes it is turned into, the same lines and title must
// come out.
const QString kChinese = QStringLiteral("[ti:月亮]\n[00:01.00]你好世界\n[00:02.50]月亮代表我的心\n");
const std::vector<Expected> kChineseLines{{1000, "你好世界"}, {2500, "月亮代表我的心"}};

// Lines come out ordered by time, not as written: "chorus" stamped 10 s and 1 s stands at 1000 and
// again at 10000, with the verse between. A positive offset makes lines earlier (2000 - 500 =
// 1500) and a negative one later (2000 + 250 = 2250), even when its tag follows the line. Minutes
// may pass 59: 75:00.00 is 4500000 ms. A stamp with no words after it gives no line.
INSTANTIATE_TEST_SUITE_P(
    Lrc, ReadsFile,
    ::testing::Values(
        FileCase{"tags",
                 Bytes("[ti:Song]\n[ar:Singer]\n[al:Album]\n[by:someone]\n[00:01.00]one\n[00:03.50]two\n"),
                 {{1000, "one"}, {3500, "two"}},
                 "Song",
                 "Singer"},
        // One, two and three digits are tenths, hundredths and thousandths; [mm:ss:xx] is hundredths.
        FileCase{"fractions",
                 Bytes("[00:01.5]a\n[00:02.25]b\n[00:03.125]c\n[00:04:50]d\n[00:05]e\n[0:6.07]f\n"),
                 {{1500, "a"}, {2250, "b"}, {3125, "c"}, {4500, "d"}, {5000, "e"}, {6070, "f"}}},
        FileCase{"several stamps",
                 Bytes("[00:10.00][00:01.00]chorus\n[00:05.00] verse\n[00:20.00] [00:30.00]end\n"),
                 {{1000, "chorus"}, {5000, "verse"}, {10000, "chorus"}, {20000, "end"}, {30000, "end"}}},
        FileCase{"offset earlier", Bytes("[offset:+500]\n[00:02.00]a\n[00:04.00]b\n"), {{1500, "a"}, {3500, "b"}}},
        FileCase{"offset later", Bytes("[00:02.00]a\n[offset:-250]\n"), {{2250, "a"}}},
        FileCase{"minutes over 59", Bytes("[75:00.00]late\n[00:01.00]early\n"), {{1000, "early"}, {4500000, "late"}}},
        FileCase{"empty lines", Bytes("[00:01.00]a\n\n   \n[00:02.00]\n[00:05.00]b\n"), {{1000, "a"}, {5000, "b"}}},
        FileCase{"text before the stamps is no line", Bytes("lyrics by nobody\n[00:01.00]a\n"), {{1000, "a"}}},
        FileCase{"CRLF and old Mac ends",
                 Bytes("[00:01.00]a\r\n[00:02.00]b\r[00:03.00]c\r\n"),
                 {{1000, "a"}, {2000, "b"}, {3000, "c"}}},
        FileCase{"UTF-8 with BOM", Encoded("UTF-8", kChinese, "\xEF\xBB\xBF"), kChineseLines, "月亮"},
        FileCase{"UTF-8 without BOM", Encoded("UTF-8", kChinese), kChineseLines, "月亮"},
        FileCase{"UTF-16LE with BOM", Encoded("UTF-16LE", kChinese, "\xFF\xFE"), kChineseLines, "月亮"},
        FileCase{"UTF-16BE with BOM", Encoded("UTF-16BE", kChinese, "\xFE\xFF"), kChineseLines, "月亮"},
        FileCase{"UTF-16LE without BOM", Encoded("UTF-16LE", kChinese), kChineseLines, "月亮"},
        FileCase{"GB18030", Encoded("GB18030", kChinese), kChineseLines, "月亮"},
        FileCase{"GBK with CRLF",
                 Encoded("GBK", QString(kChinese).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))), kChineseLines,
                 "月亮"},
        FileCase{"Windows-1252",
                 Bytes("[00:01.00]Caf\xe9 au lait\n[00:02.00]na\xefve\n"),
                 {{1000, "Café au lait"}, {2000, "naïve"}}}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in a test name, and names within a
        // suite must differ. "UTF-8 with BOM" becomes "UTF_8_with_BOM", so two cases that differ
        // only in punctuation would clash.
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(ReadsLrc, WordStampsSplitTheLineIntoTimedWords) {
    const Lyrics lyrics = ParseLrc(
        QStringLiteral("[00:01.00]<00:01.00>Hel<00:01.50>lo <00:02.00>world<00:03.00>\n[00:04.00]plain line\n"),
        QStringLiteral("a.lrc"));
    ASSERT_EQ(lyrics.lines.size(), 2u);
    const LyricLine& line = lyrics.lines[0];
    EXPECT_EQ(line.text, QStringLiteral("Hello world"));
    ASSERT_EQ(line.syllables.size(), 3u);
    // Each word lasts until the next stamp. The closing <00:03.00> has no text, so it adds no
    // syllable and only ends "world". The space after "lo" stays with its syllable, so the joined
    // texts give the line.
    const std::vector<std::tuple<int32_t, int32_t, QString>> words{{1000, 1500, QStringLiteral("Hel")},
                                                                   {1500, 2000, QStringLiteral("lo ")},
                                                                   {2000, 3000, QStringLiteral("world")}};
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(line.syllables[i].startMs, std::get<0>(words[i]));
        EXPECT_EQ(line.syllables[i].endMs, std::get<1>(words[i]));
        EXPECT_EQ(line.syllables[i].text, std::get<2>(words[i]));
    }
    // The line ends with its last word at 3000, not at the start of the next line at 4000.
    EXPECT_EQ(line.endMs, 3000);
    // A line without word times is sung until the next line at the latest.
    EXPECT_TRUE(lyrics.lines[1].syllables.empty());
    // Words of a line stamped twice follow each of its times.
    const Lyrics twice =
        ParseLrc(QStringLiteral("[00:10.00][00:01.00]<00:01.00>a <00:01.50>b"), QStringLiteral("b.lrc"));
    ASSERT_EQ(twice.lines.size(), 2u);
    // The word stamps are written for the singing at 1 s, where "b" comes 500 ms in. In the
    // singing at 10 s it therefore falls at 10000 + 500 = 10500, though that stamp stands first in
    // the text.
    EXPECT_EQ(twice.lines[1].syllables[1].startMs, 10500);
}

// A plain line has no written end, so the reader picks one. "one two" lasts until the next line at
// 2000, while "three" has 58 seconds before the next line and must stop well short of it.
TEST(ReadsLrc, ALineEndsAtTheNextOrWhenItsWordsAreSung) {
    const Lyrics lyrics =
        ParseLrc(QStringLiteral("[00:01.00]one two\n[00:02.00]three\n[01:00.00]four\n"), QStringLiteral("a.lrc"));
    ASSERT_EQ(lyrics.lines.size(), 3u);
    EXPECT_EQ(lyrics.lines[0].endMs, 2000);
    // Two words after a long pause are not spread over the whole minute.
    EXPECT_LT(lyrics.lines[1].endMs, 10000);
}

// 2,000 stamps over 2,000 word stamps: every stamp gives its line, the first singings keep their word times
// while the syllables held stay within the file's size, the rest keep their words.
TEST(ReadsLrc, ALineStampedThousandsOfTimesHoldsNoMoreThanTheFile) {
    constexpr int kStamps = 2000;
    QString lrc;
    // The stamps are 100 seconds apart, so the last is at 199900000 ms, which still fits into
    // int32_t.
    for (int i = 0; i < kStamps; ++i) lrc += LrcStamp(i * 100000);
    QString words;
    for (int i = 0; i < kStamps; ++i) {
        // 2,000 words at 40 ms take 80 seconds, less than the 100 between two stamps, so one
        // singing is over before the next begins. Multiples of 40 ms are also whole hundredths, so
        // nothing is lost to rounding in the stamps.
        lrc += LrcStamp(i * 40, QLatin1Char('<'), QLatin1Char('>')) + QStringLiteral("w%1 ").arg(i);
        words += QStringLiteral("w%1 ").arg(i);
    }
    words.chop(1);  // the line's end is trimmed
    const Lyrics lyrics = ParseLrc(lrc, QStringLiteral("long.lrc"));
    ASSERT_EQ(lyrics.lines.size(), size_t(kStamps));
    size_t syllables = 0;
    for (size_t i = 0; i < lyrics.lines.size(); ++i) {
        const LyricLine& line = lyrics.lines[i];
        EXPECT_EQ(line.startMs, int32_t(i) * 100000);
        EXPECT_EQ(line.text, words) << "line " << i;
        EXPECT_GT(line.endMs, line.startMs);
        syllables += line.syllables.size();
    }
    // Word times for each singing would be 2,000 × 2,000 = 4,000,000 syllables. The text has about
    // 54,000 characters, room for 27 full copies at most, which keeps a small file from using
    // memory out of all proportion.
    EXPECT_LE(syllables, size_t(lrc.size()));
    ASSERT_EQ(lyrics.lines[1].syllables.size(), size_t(kStamps)) << "a repeat sings its words as much later";
    // The fourth word comes 3 × 40 = 120 ms into its line, so 100120 in the second singing.
    EXPECT_EQ(lyrics.lines[1].syllables[3].startMs, 100000 + 3 * 40);
    // The last singing is past the limit and has no word times, but the loop above has checked
    // that it kept its text.
    EXPECT_TRUE(lyrics.lines.back().syllables.empty());
}

// The second line at the same time becomes the translation of the first and not a line of its own,
// so three stamped lines give two.
TEST(ReadsLrc, TheSameTimeTwiceIsALineAndItsTranslation) {
    const Lyrics lyrics =
        ParseLrc(QStringLiteral("[00:01.00]Hello\n[00:01.00]你好\n[00:02.00]Bye\n"), QStringLiteral("a.lrc"));
    ASSERT_EQ(lyrics.lines.size(), 2u);
    EXPECT_EQ(lyrics.lines[0].text, QStringLiteral("Hello"));
    EXPECT_EQ(lyrics.lines[0].translation, QStringLiteral("你好"));
}

// A note's time is the gap plus its beat times 50 ms: " world" at beat 8 starts at 1000 + 400 =
// 1400 and, 4 beats long, ends the line at 1600. One space separates the pitch from the text and
// further ones belong to the word. The note after E must be ignored; it would otherwise move the
// second line's end to 3200.
TEST(ReadsKaraokeText, NotesGiveSyllablesWithBeatsPitchesAndTimes) {
    // 300 quarter beats a minute: a beat of the notes is 50 ms.
    const Lyrics lyrics = ParseLyricsBytes(Bytes("#TITLE:Tune\n#ARTIST:Band\n#BPM:300\n#GAP:1000\n"
                                                 ": 0 4 0 Hel\r\n: 4 4 2 lo\r\n* 8 4 4  world\r\n- 16\r\n"
                                                 "F 20 2 0 hm\r\nR 24 4 0 Yo\r\nG 28 4 -3  man\r\n: 32 2 0 ~\r\nE\r\n"
                                                 ": 40 4 0 after the end\r\n"),
                                           QStringLiteral("tune.txt"));
    EXPECT_EQ(lyrics.format, Format::kKaraokeText);
    EXPECT_EQ(lyrics.title, QStringLiteral("Tune"));
    EXPECT_EQ(lyrics.artist, QStringLiteral("Band"));
    ASSERT_EQ(lyrics.lines.size(), 2u);
    const LyricLine& first = lyrics.lines[0];
    EXPECT_EQ(first.text, QStringLiteral("Hello world"));
    EXPECT_EQ(first.startMs, 1000);
    EXPECT_EQ(first.endMs, 1600);
    ASSERT_EQ(first.syllables.size(), 3u);
    EXPECT_EQ(first.syllables[2].kind, NoteKind::kGolden);
    EXPECT_EQ(first.syllables[2].beat, 8);
    EXPECT_EQ(first.syllables[2].beats, 4);
    EXPECT_EQ(first.syllables[2].pitch, 4);
    EXPECT_EQ(first.syllables[2].startMs, 1400);
    EXPECT_EQ(first.syllables[2].text, QStringLiteral(" world"));
    const LyricLine& second = lyrics.lines[1];
    // Syllables are joined just as they stand, with no space put in between, so "hm" and "Yo" run
    // together.
    EXPECT_EQ(second.text, QStringLiteral("hmYo man"));
    ASSERT_EQ(second.syllables.size(), 4u);
    EXPECT_EQ(second.syllables[0].kind, NoteKind::kFreestyle);
    EXPECT_EQ(second.syllables[1].kind, NoteKind::kRap);
    EXPECT_EQ(second.syllables[2].kind, NoteKind::kRapGolden);
    EXPECT_EQ(second.syllables[2].pitch, -3);
    // The held note sings on without a letter of its own.
    EXPECT_EQ(second.syllables[3].text, QString());
    // The held note starts at beat 32 and lasts 2, and although it has no text it carries the
    // line's end to 2700.
    EXPECT_EQ(second.endMs, 1000 + 34 * 50);
}

// At 150 beats a minute a beat of the notes is 60000 / 150 / 4 = 100 ms, and "150,0" must read as
// 150.0. With relative beats each line counts from zero again, from a base that the break before
// it moves on.
TEST(ReadsKaraokeText, RelativeBeatsDuetsAndDecimalCommas) {
    const Lyrics relative = ParseKaraokeText(
        QStringLiteral("#BPM:150,0\n#GAP:0\n#RELATIVE:yes\n: 0 4 0 a\n- 8 10\n: 0 4 0 b\n- 6\n: 2 2 0 c\nE\n"),
        QStringLiteral("r.txt"));
    ASSERT_EQ(relative.lines.size(), 3u);
    EXPECT_DOUBLE_EQ(relative.bpm, 150.0);
    // In "- 8 10" the second number moves the base, so "b" at beat 0 is sung at beat 10, not 8.
    EXPECT_EQ(relative.lines[1].startMs, 10 * 100);
    // "- 6" has a single number, which then moves the base itself: 10 + 6 = 16, and "c" at beat 2
    // comes at 18, or 1800 ms.
    EXPECT_EQ(relative.lines[2].startMs, (10 + 6 + 2) * 100);

    const Lyrics duet = ParseKaraokeText(
        QStringLiteral(
            "#BPM:300\n#GAP:500\nP1\n: 0 4 0 one\n- 6\n: 8 4 0 three\nP2\n: 4 4 0 two\nP3\n: 12 4 0 all\nE\n"),
        QStringLiteral("d.txt"));
    // P1 fills `lines`, P2 `secondPart`, and P3 both, which is why "all" is counted in each. A
    // change of singer also ends the line in progress: "three" has no break after it, yet "all" is
    // a line of its own.
    ASSERT_EQ(duet.lines.size(), 3u);
    EXPECT_EQ(duet.lines[0].text, QStringLiteral("one"));
    EXPECT_EQ(duet.lines[1].text, QStringLiteral("three"));
    EXPECT_EQ(duet.lines[2].text, QStringLiteral("all"));
    ASSERT_EQ(duet.secondPart.size(), 2u);
    EXPECT_EQ(duet.secondPart[0].text, QStringLiteral("two"));
    // Both parts share the gap and the tempo, so "two" at beat 4 starts at 500 + 200 = 700 ms.
    EXPECT_EQ(duet.secondPart[0].startMs, 500 + 4 * 50);
}

// A file that must be refused, with the words its message has to contain, so that a refusal for a
// different reason does not pass.
struct BrokenCase {
    const char* name;
    QByteArray bytes;
    const char* says;  // part of the sentence: the line, or what is wrong
};

class RefusesFile : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(RefusesFile, WithOneSentenceNamingFileAndLine) {
    const BrokenCase& c = GetParam();
    try {
        (void)ParseLyricsBytes(c.bytes, QStringLiteral("/music/歌.lrc"));
        // FAIL returns from the test at once. An exception of a type other than LyricsError is not
        // caught here, so gtest reports that as a failure as well.
        FAIL() << "read without complaint";
    } catch (const LyricsError& error) {
        const QString sentence = error.Sentence();
        // The file was passed with its directory, but the opening quote stands right before the
        // bare name, so the path must not show up in the message.
        EXPECT_TRUE(sentence.contains(QStringLiteral("“歌.lrc”"))) << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(QString::fromUtf8(c.says))) << sentence.toStdString();
        EXPECT_TRUE(sentence.endsWith(QStringLiteral("。"))) << sentence.toStdString();
        // Together with the check before it, this holds the message to a single sentence with its
        // full stop at the end.
        EXPECT_EQ(sentence.count(QStringLiteral("。")), 1) << sentence.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Broken, RefusesFile,
    ::testing::Values(BrokenCase{"seconds over 59", Bytes("[00:01.00]a\n[00:75.00]b\n"), "第 2 行"},
                      BrokenCase{"a word stamp that is no time", Bytes("[00:01.00]a\n[00:02.00]<00:99.00>b\n"),
                                 "第 2 行"},
                      BrokenCase{"a stamp of letters", Bytes("[ti:x]\n\n[0a:01.00]b\n"), "第 3 行"},
                      BrokenCase{"binary", Bytes("ID3\x03\x00\x00\x00\x00\x0f\x76\xff\xfb"), "第 1 行"},
                      BrokenCase{"no stamps", Bytes("just some words\nand more\n"), "没有带时间的歌词"},
                      BrokenCase{"empty", Bytes("\xEF\xBB\xBF\r\n"), "空的"},
                      BrokenCase{"a note of letters", Bytes("#TITLE:x\n#BPM:300\n: 0 4 0 la\n: 4 x 0 la\n"), "第 4 行"},
                      BrokenCase{"notes before the tempo", Bytes("#TITLE:x\n#GAP:10\n: 0 4 0 la\n"), "第 3 行"},
                      BrokenCase{"a tempo of zero", Bytes("#TITLE:x\n#BPM:0\n: 0 4 0 la\n"), "第 2 行"},
                      BrokenCase{"an unknown singer", Bytes("#BPM:300\n: 0 4 0 la\nP9\n: 4 4 0 la\n"), "第 3 行"}),
    [](const auto& info) {
        // The same cleaning as for the readable files, under the same rule for test names: "a
        // tempo of zero" becomes "a_tempo_of_zero".
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(WritesLrc, WhatItWritesReadsBackTheSame) {
    // The times here are whole hundredths, which is as fine as LrcStamp writes, so the comparison
    // below can ask for exact equality. The sample has word times, a translation and a minute
    // above zero.
    const Lyrics lyrics = ParseLrc(QStringLiteral("[ti:歌]\n[ar:人]\n[00:01.00]<00:01.00>你<00:01.40>好<00:02.00>\n"
                                                  "[00:02.00]Hello\n[00:02.00]哈喽\n[01:05.25]last\n"),
                                   QStringLiteral("a.lrc"));
    const QString lrc = ToLrc(lyrics, true);
    // Lines are written with CRLF ends, whatever the source had.
    EXPECT_TRUE(lrc.contains(QStringLiteral("[01:05.25]last\r\n"))) << lrc.toStdString();
    const Lyrics back = ParseLrc(lrc, QStringLiteral("b.lrc"));
    // Fatal here and for the syllables below, since the loops use one index for both sides.
    ASSERT_EQ(back.lines.size(), lyrics.lines.size());
    EXPECT_EQ(back.title, lyrics.title);
    EXPECT_EQ(back.artist, lyrics.artist);
    for (size_t i = 0; i < back.lines.size(); ++i) {
        EXPECT_EQ(back.lines[i].startMs, lyrics.lines[i].startMs);
        EXPECT_EQ(back.lines[i].text, lyrics.lines[i].text);
        EXPECT_EQ(back.lines[i].translation, lyrics.lines[i].translation);
        ASSERT_EQ(back.lines[i].syllables.size(), lyrics.lines[i].syllables.size());
        for (size_t s = 0; s < back.lines[i].syllables.size(); ++s) {
            EXPECT_EQ(back.lines[i].syllables[s].startMs, lyrics.lines[i].syllables[s].startMs);
            EXPECT_EQ(back.lines[i].syllables[s].endMs, lyrics.lines[i].syllables[s].endMs);
        }
    }
    // 62345 ms is 1 minute and 2.345 seconds. The half hundredth is rounded up to .35; cutting it
    // off would give .34.
    EXPECT_EQ(LrcStamp(62345), QStringLiteral("[01:02.35]"));
    // Minutes run on past 59 and take a third digit when they need it; there is no field for
    // hours.
    EXPECT_EQ(LrcStamp(100 * 60000), QStringLiteral("[100:00.00]"));
}

}  // namespace
}  // namespace sonavel::lyrics
