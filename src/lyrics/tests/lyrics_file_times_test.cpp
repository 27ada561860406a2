// Times a file gives are numbers anyone can write: whatever an LRC, a karaoke file or an MP3's SYLT holds is
// held within the times lyrics keep or refused in one sentence, and clips, shifts, LRC written back and the
// strip stay within them.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/Codec.h"
#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"
#include "lyrics/LyricsTiming.h"

namespace sonavel::lyrics {
namespace {

// The last time an LRC stamp says (9999:59.99): where a time past every stamp reads back.
constexpr int32_t kLastStampMs = 599'999'990;

using SyltEntries = std::vector<std::pair<unsigned, const char*>>;

struct TimesCase {
    const char* name;
    QByteArray file;   // a lyrics file's bytes; empty: the SYLT below, in an MP3
    SyltEntries sylt;  // entries of a SYLT frame
    bool mpegFrames = false;
    const char* refusal = nullptr;  // part of the one sentence a refused file gives; null: it is read
    int32_t firstMs = 0;            // read: where the first line and the last line start
    int32_t lastMs = 0;
};

QByteArray Text(const char* text) { return QByteArray(text); }

// An MP3 of half a second of silence whose tag holds one SYLT of these entries.
std::optional<Lyrics> ReadSylt(const QString& folder, const SyltEntries& sylt, bool mpegFrames) {
    const QString mp3 = folder + QStringLiteral("/song.mp3");
    PcmBuffer pcm;
    pcm.samples.assign(size_t(22050) * 2, 0);
    EncodeFile(mp3.toStdString(), pcm, 0, pcm.frames(), FileFormat::Mp3, SaveOptions{});
    {
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        auto* synced = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
        synced->setTimestampFormat(mpegFrames ? TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMpegFrames
                                              : TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList entries;
        for (const auto& [time, text] : sylt) entries.append({time, TagLib::String(text, TagLib::String::UTF8)});
        synced->setSynchedText(entries);
        file.ID3v2Tag(true)->addFrame(synced);
        EXPECT_TRUE(file.save());
    }
    return ReadTagLyrics(mp3);
}

void ExpectHeld(const Lyrics& lyrics, int32_t lowestMs, int64_t highestMs, const std::string& what) {
    for (const auto* part : {&lyrics.lines, &lyrics.secondPart}) {
        for (const LyricLine& line : *part) {
            EXPECT_GE(line.startMs, lowestMs) << what;
            EXPECT_LE(line.endMs, highestMs) << what;
            EXPECT_LE(line.startMs, line.endMs) << what;
            for (const Syllable& s : line.syllables) {
                EXPECT_GE(s.startMs, lowestMs) << what;
                EXPECT_LE(s.startMs, s.endMs) << what;
                EXPECT_LE(s.endMs, highestMs) << what;
            }
        }
    }
    for (const KaraokeNote& note : lyrics.notes) {
        EXPECT_GE(note.startMs, -kLatestMs) << what;
        EXPECT_LE(note.endMs, kLatestMs) << what;
    }
}

class FileTimes : public ::testing::TestWithParam<TimesCase> {};

TEST_P(FileTimes, AreHeldOrRefusedAndStayHeldAfterwards) {
    const TimesCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::optional<Lyrics> read;
    try {
        read = c.file.isEmpty() ? ReadSylt(dir.path(), c.sylt, c.mpegFrames)
                                : ParseLyricsBytes(c.file, QStringLiteral("/music/歌.txt"));
    } catch (const LyricsError& error) {
        const QString sentence = error.Sentence();
        ASSERT_NE(c.refusal, nullptr) << "refused: " << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(QString::fromUtf8(c.refusal))) << sentence.toStdString();
        EXPECT_TRUE(sentence.contains(QStringLiteral("“歌.txt”"))) << sentence.toStdString();
        EXPECT_EQ(sentence.count(QStringLiteral("。")), 1) << sentence.toStdString();
        return;
    }
    ASSERT_EQ(c.refusal, nullptr) << "read without complaint";
    ASSERT_TRUE(read.has_value());
    const Lyrics& lyrics = *read;
    ASSERT_FALSE(lyrics.lines.empty());
    EXPECT_EQ(lyrics.lines.front().startMs, c.firstMs);
    EXPECT_EQ(lyrics.lines.back().startMs, c.lastMs);
    // Karaoke notes may start before the music (a negative #GAP); everything else from 0.
    const int32_t lowestMs = lyrics.format == Format::kKaraokeText ? -kLatestMs : 0;
    ExpectHeld(lyrics, lowestMs, kLatestMs, "as read");

    for (const auto& [startMs, endMs] : std::vector<std::pair<int32_t, int32_t>>{
             {0, INT32_MAX}, {1000, 5000}, {INT32_MAX - 1, INT32_MAX}, {INT32_MIN, INT32_MAX}, {kLatestMs, 0}}) {
        const Lyrics clip = ClipTo(lyrics, startMs, endMs);
        const std::string what = "clip from " + std::to_string(startMs) + " to " + std::to_string(endMs);
        // Counted from the clip's start, within its length.
        ExpectHeld(clip, 0, std::clamp<int64_t>(int64_t{endMs} - startMs, 0, INT32_MAX), what);
        EXPECT_GE(clip.gapMs, -kLatestMs) << what;
        EXPECT_LE(clip.gapMs, kLatestMs) << what;
    }
    for (int32_t deltaMs : {INT32_MIN, -1, 1, INT32_MAX}) {
        const Lyrics moved = Shifted(lyrics, deltaMs);
        ExpectHeld(moved, lowestMs, kLatestMs, "shifted by " + std::to_string(deltaMs));
        EXPECT_LE(moved.gapMs, kLatestMs);
        // Written back, every stamp is one the reader takes.
        EXPECT_NO_THROW((void)ParseLrc(ToLrc(moved), QStringLiteral("back.lrc")));
    }
    for (int32_t songMs : {0, kLatestMs, INT32_MAX}) {
        const StripMoment moment = MomentAt(lyrics, songMs);
        EXPECT_LE(moment.countInMs, kCountInMs);
        EXPECT_GE(moment.sungChars, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, FileTimes,
    ::testing::Values(
        // LRC: an offset of any 32-bit number moves the words to an end of the times held.
        TimesCase{"offset at the lowest int",
                  Text("[offset:-2147483648]\n[00:01.00]a\n[00:02.00]b\n"),
                  {},
                  false,
                  nullptr,
                  kLatestMs,
                  kLatestMs},
        TimesCase{"offset at the highest int", Text("[offset:2147483647]\n[00:01.00]a\n"), {}, false, nullptr, 0, 0},
        TimesCase{"offset past 32 bits",
                  Text("[offset:-9000000000000]\n[00:01.00]a\n"),
                  {},
                  false,
                  nullptr,
                  kLatestMs,
                  kLatestMs},
        TimesCase{"word times of a line repeated at the last stamp",
                  Text("[9999:59.999][00:00.00]<00:00.00>a <9999:59.999>b<9999:59.999>\n"),
                  {},
                  false,
                  nullptr,
                  0,
                  kLatestMs},
        // Karaoke files: sums and products of the file's numbers past 32 bits are a damaged file.
        TimesCase{"relative breaks summing past 32 bits",
                  Text("#BPM:300\n#GAP:0\n#RELATIVE:yes\n: 0 4 0 a\n- 2147483647\n- 2147483647\n: 0 4 0 b\n"),
                  {},
                  false,
                  "第 6 行"},
        TimesCase{"a relative beat at the highest int",
                  Text("#BPM:300\n#RELATIVE:yes\n: 0 4 0 a\n- 10 10\n: 2147483647 4 0 b\n"),
                  {},
                  false,
                  "第 5 行"},
        TimesCase{"a beat at the highest int", Text("#BPM:300\n#GAP:0\n: 2147483647 4 0 a\n"), {}, false, "第 3 行"},
        TimesCase{"a length at the highest int", Text("#BPM:300\n: 0 2147483647 0 a\n"), {}, false, "第 2 行"},
        TimesCase{"a tempo too slow for any beat", Text("#BPM:0.0000001\n: 1 1 0 a\n"), {}, false, "第 2 行"},
        TimesCase{"a huge negative gap", Text("#BPM:300\n#GAP:-2147483648\n: 0 4 0 a\n"), {}, false, "开始时间"},
        TimesCase{"a negative gap with a note far after it",
                  Text("#BPM:7500\n#GAP:-1900000000\n: 0 4 0 a\n- 8\n: 1100000000 4 0 b\n"),
                  {},
                  false,
                  "开始时间"},
        TimesCase{"notes at both ends of the times held",
                  Text("#BPM:15000\n#GAP:-599000000\n: 0 4 0 a\n- 8\n: 1198000000 4 0 b\n"),
                  {},
                  false,
                  nullptr,
                  -599000000,
                  599000000},
        // SYLT: any 32-bit time, in milliseconds or in MPEG frames.
        TimesCase{"SYLT milliseconds near 2^31",
                  {},
                  {{1000, "first"}, {2147483647u, "late"}, {4294967295u, "last"}},
                  false,
                  nullptr,
                  1000,
                  kLastStampMs},
        TimesCase{"SYLT MPEG frames past 2^31 ms",
                  {},
                  {{0, "first"}, {2147483648u, "last"}},
                  true,
                  nullptr,
                  0,
                  kLastStampMs}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace sonavel::lyrics
