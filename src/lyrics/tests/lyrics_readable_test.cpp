// Real lyrics files as players read them: each defect found in a folder of collected files, with what is read
// from it and the notice it gives, and the encodings those files come in.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <string>
#include <tuple>
#include <vector>

#include "codec/Codec.h"
#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"

namespace sonavel::lyrics {
namespace {

// Feeds whole files as bytes to the lyrics readers and compares the lines, start times and notices
// with tables of cases, then follows lyrics through clipping, LRC and ID3v2 tags. One test body,
// ReadsWhatIsReadable, serves two tables, one of content and one of encodings; Bytes and Encoded
// build its input, and the sample texts each have a matching list of expected lines. The tag tests
// encode a short silent MP3 into a temporary folder of their own, put a tag in it and read that
// back.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
    // N counts the literal's closing zero, which is dropped. Passing the length keeps zeros inside
    // the literal, as in the UTF-32 marks, where a plain char pointer would end at the first one.
    return QByteArray(text, N - 1);
}
// The encoder writes no byte order mark unless asked to, so the bytes start with one only when the
// caller passes it as mark.
QByteArray Encoded(const char* encoding, const QString& text, const QByteArray& mark = {}) {
    QStringEncoder encoder(encoding);
    EXPECT_TRUE(encoder.isValid()) << encoding;
    // encode() converts only when its result becomes a QByteArray. Naming the type here makes that
    // happen before hasError() is asked; with auto the check would come before any conversion.
    const QByteArray bytes = encoder.encode(text);
    EXPECT_FALSE(encoder.hasError()) << encoding;
    return mark + bytes;
}

struct Expected {
    int32_t startMs;
    const char* text;
};

struct ReadableCase {
    // Also the source of the test's name, so it must stay unique within its table once punctuation
    // has become underscores.
    const char* name;
    QByteArray bytes;
    std::vector<Expected> lines;   // every line read, in order
    const char* notice = nullptr;  // part of the one notice the file gives; null: none
};

class ReadsWhatIsReadable : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(ReadsWhatIsReadable, KeepsTheRestAndSaysWhatItReadPast) {
    const ReadableCase& c = GetParam();
    const Lyrics lyrics = ParseLyricsBytes(c.bytes, QStringLiteral("/music/歌.txt"));
    // Stops the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(lyrics.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(lyrics.lines[i].startMs, c.lines[i].startMs) << "line " << i;
        EXPECT_EQ(lyrics.lines[i].text, QString::fromUtf8(c.lines[i].text)) << "line " << i;
        QString spelt;
        // MomentAt counts sung characters by adding up syllable lengths, so the syllables joined
        // must spell the line exactly, blanks included. Lines without word times have no syllables
        // and are skipped.
        for (const Syllable& s : lyrics.lines[i].syllables) spelt += s.text;
        if (!lyrics.lines[i].syllables.empty()) {
            EXPECT_EQ(spelt, lyrics.lines[i].text) << "line " << i;
        }
    }
    // A case without a notice demands silence: reading the file correctly but remarking on it
    // fails too.
    if (c.notice == nullptr) {
        EXPECT_TRUE(lyrics.notices.isEmpty()) << lyrics.notices.join(QLatin1Char('|')).toStdString();
        return;
    }
    ASSERT_EQ(lyrics.notices.size(), 1) << lyrics.notices.join(QLatin1Char('|')).toStdString();
    const QString notice = lyrics.notices.front();
    EXPECT_TRUE(notice.contains(QString::fromUtf8(c.notice))) << notice.toStdString();
    // The path handed in was /music/歌.txt; the notice names the file without its folder.
    EXPECT_TRUE(notice.contains(QStringLiteral("“歌.txt”"))) << notice.toStdString();
    // One full stop means one sentence.
    EXPECT_EQ(notice.count(QStringLiteral("。")), 1) << notice.toStdString();
}

// Lines long enough for the encoding to show, as a song's are.
const QString kJapanese = QStringLiteral(
    "[00:01.00]さくら さくら やよいの空は\n[00:05.00]見わたすかぎり かすみか雲か\n"
    "[00:09.00]匂いぞ出ずる いざや いざや\n[00:13.00]見にゆかん\n");
const QString kTraditional = QStringLiteral(
    "[00:01.00]你問我愛你有多深\n[00:05.00]我愛你有幾分\n[00:09.00]我的情也真\n[00:13.00]我的愛也真\n"
    "[00:17.00]月亮代表我的心\n[00:21.00]輕輕的一個吻\n[00:25.00]已經打動我的心\n");
const QString kKorean = QStringLiteral(
    "[00:01.00]사랑해요 당신을 정말로 사랑해요\n[00:05.00]당신의 목소리가 들려요\n"
    "[00:09.00]우리 함께 노래해요 오늘 밤에\n[00:13.00]별빛이 내리는 거리에서\n");
const QString kRussian = QStringLiteral(
    "[00:01.00]Расцветали яблони и груши\n[00:05.00]Поплыли туманы над рекой\n"
    "[00:09.00]Выходила на берег Катюша\n[00:13.00]На высокий берег на крутой\n");
const QString kSimplified = QStringLiteral(
    "[00:01.00]你问我爱你有多深\n[00:05.00]我爱你有几分\n[00:09.00]我的情也真\n[00:13.00]我的爱也真\n"
    "[00:17.00]月亮代表我的心\n");

// Mirrors kJapanese line for line with the stamps in milliseconds, [00:13.00] being 13000. A
// change to the text needs the same change here, and so for the pairs below.
const std::vector<Expected> kJapaneseLines{{1000, "さくら さくら やよいの空は"},
                                           {5000, "見わたすかぎり かすみか雲か"},
                                           {9000, "匂いぞ出ずる いざや いざや"},
                                           {13000, "見にゆかん"}};
const std::vector<Expected> kTraditionalLines{
    {1000, "你問我愛你有多深"}, {5000, "我愛你有幾分"},  {9000, "我的情也真"},     {13000, "我的愛也真"},
    {17000, "月亮代表我的心"},  {21000, "輕輕的一個吻"}, {25000, "已經打動我的心"}};
const std::vector<Expected> kKoreanLines{{1000, "사랑해요 당신을 정말로 사랑해요"},
                                         {5000, "당신의 목소리가 들려요"},
                                         {9000, "우리 함께 노래해요 오늘 밤에"},
                                         {13000, "별빛이 내리는 거리에서"}};
const std::vector<Expected> kRussianLines{{1000, "Расцветали яблони и груши"},
                                          {5000, "Поплыли туманы над рекой"},
                                          {9000, "Выходила на берег Катюша"},
                                          {13000, "На высокий берег на крутой"}};
// Also what the two cut texts must give: they append [00:20.00] with a single character and lose
// that character's last byte, which leaves a stamp with no word and so no sixth line.
const std::vector<Expected> kSimplifiedLines{{1000, "你问我爱你有多深"},
                                             {5000, "我爱你有几分"},
                                             {9000, "我的情也真"},
                                             {13000, "我的爱也真"},
                                             {17000, "月亮代表我的心"}};

// Karaoke starts are #GAP plus beats of 15000 / BPM ms: at 300 a beat lasts 50 ms, so beat 12
// starts at 600. In the tempo change, beat 8 starts at 1000 + 8 * 50 = 1400, and beat 24 comes 16
// beats of 100 ms later, at 3000.
INSTANTIATE_TEST_SUITE_P(
    Defects, ReadsWhatIsReadable,
    ::testing::Values(
        // [offset:] that is no whole number of milliseconds is ignored, as players do.
        ReadableCase{"an empty offset",
                     Bytes("[offset:]\n[00:02.00]a\n[00:04.00]b\n"),
                     {{2000, "a"}, {4000, "b"}},
                     "第 1 行的偏移“”"},
        ReadableCase{"an offset with a fraction",
                     Bytes("[ti:x]\n[offset:500.0]\n[00:02.00]a\n"),
                     {{2000, "a"}},
                     "第 2 行的偏移“500.0”"},
        ReadableCase{"an offset of words", Bytes("[00:02.00]a\n[offset:soon]\n"), {{2000, "a"}}, "偏移“soon”"},
        ReadableCase{"an offset beyond the song",
                     Bytes("[offset:-99999999999]\n[00:02.00]a\n"),
                     {{kLatestMs, "a"}},
                     "超出了歌曲的长度"},
        // One zero byte (or a few) at the end is padding, not a sign of a binary file.
        ReadableCase{"a trailing zero byte",
                     Encoded("UTF-8", QStringLiteral("[00:01.00]这是文本\n")) + '\0',
                     {{1000, "这是文本"}}},
        ReadableCase{"trailing zero bytes in GB18030", Encoded("GB18030", kSimplified) + QByteArray(3, '\0'),
                     kSimplifiedLines},
        // Karaoke files: a pitch the words do not need does not cost the song.
        ReadableCase{"a pitch beyond the range",
                     Bytes("#TITLE:x\n#BPM:300\n#GAP:0\n: 0 4 0 la\n: 4 4 68 la\n- 10\n: 12 4 -3 li\n"),
                     {{0, "lala"}, {600, "li"}},
                     "第 5 行的音高“68”"},
        // "B beat BPM": from beat 8 a beat lasts 100 ms instead of 50.
        ReadableCase{"a tempo change",
                     Bytes("#BPM:300\n#GAP:1000\n: 0 4 0 a\n- 6\nB 8 150\n: 8 4 0 b\n: 12 4 0 c\n- 20\n: 24 2 0 d\n"),
                     {{1000, "a"}, {1400, "bc"}, {1400 + 16 * 100, "d"}}},
        ReadableCase{"a tempo change that is none",
                     Bytes("#BPM:300\n#GAP:0\n: 0 4 0 a\nB 8 0\n: 8 4 0 b\n"),
                     {{0, "ab"}},
                     "第 4 行的变速“8 0”"},
        // Held vowels are sung, not shown; a syllable's blank after its word ends no line.
        ReadableCase{"tildes", Bytes("#BPM:300\n: 0 4 0 she~\n: 4 4 0 ~d \n: 8 4 0 ~\n"), {{0, "shed"}}},
        ReadableCase{"syllables with their spaces",
                     Bytes("#BPM:300\n: 0 4 0 Hello \n: 4 4 0 world \n- 10\n: 12 4 0 again \n: 16 4 0 ~ \n"),
                     {{0, "Hello world"}, {600, "again"}}},
        ReadableCase{"a word-timed LRC line ending in a blank",
                     Bytes("[00:01.00]<00:01.00>one <00:01.50>two <00:02.00>\n"),
                     {{1000, "one two"}}}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores here, so "an empty offset" becomes
        // an_empty_offset. Names that differ only in punctuation would collide within one table.
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast matters where char is signed: isalnum is undefined for negative values
            // other than EOF.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// The reader is given bytes and a file name, never the encoding used, so each case tests the
// finding of it. The mark FF FE 00 00 begins with UTF-16LE's own mark FF FE, so that case fails if
// the shorter one is accepted first. In the CP865 case the encoder's name, IBM865, and the file's
// are two names of one code page.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ReadsWhatIsReadable,
    ::testing::Values(
        ReadableCase{"Shift_JIS", Encoded("Shift_JIS", kJapanese), kJapaneseLines},
        ReadableCase{"Big5", Encoded("Big5", kTraditional), kTraditionalLines},
        ReadableCase{"EUC-KR", Encoded("EUC-KR", kKorean), kKoreanLines},
        // Russian in a Windows code page is told apart from the others, but ICU is not sure of short texts.
        ReadableCase{"Windows-1251", Encoded("windows-1251", kRussian), kRussianLines, "按 windows-1251 读取"},
        ReadableCase{"GB18030 cut in its last character",
                     Encoded("GB18030", kSimplified + QStringLiteral("[00:20.00]心")).chopped(1), kSimplifiedLines},
        ReadableCase{"UTF-8 cut in its last character",
                     Encoded("UTF-8", kSimplified + QStringLiteral("[00:20.00]心")).chopped(1), kSimplifiedLines,
                     "最后一个字不完整"},
        ReadableCase{"UTF-32LE with BOM", Encoded("UTF-32LE", kJapanese, Bytes("\xFF\xFE\x00\x00")), kJapaneseLines},
        ReadableCase{"UTF-32BE with BOM", Encoded("UTF-32BE", kKorean, Bytes("\x00\x00\xFE\xFF")), kKoreanLines},
        ReadableCase{"UTF-32LE without BOM", Encoded("UTF-32LE", kSimplified), kSimplifiedLines},
        ReadableCase{"UTF-32BE without BOM", Encoded("UTF-32BE", kRussian), kRussianLines},
        ReadableCase{"UTF-16BE without BOM", Encoded("UTF-16BE", kTraditional), kTraditionalLines},
        // #ENCODING names any code page the converter knows; Norwegian DOS text says CP865.
        ReadableCase{"ENCODING CP865",
                     Encoded("IBM865", QStringLiteral("#TITLE:Sang\n#ENCODING:CP865\n#BPM:300\n: 0 4 0 Blå \n"
                                                      ": 4 4 0 bær \n: 8 4 0 på \n: 12 4 0 ø\n")),
                     {{0, "Blå bær på ø"}}},
        ReadableCase{"ENCODING of a name nobody knows",
                     Encoded("windows-1252", QStringLiteral("#TITLE:x\n#ENCODING:Klingon\n#BPM:300\n: 0 4 0 Caf\n"
                                                            ": 4 4 0 é au lait, naïve\n")),
                     {{0, "Café au lait, naïve"}},
                     "“Klingon”不认识"},
        // A few accented letters could be several code pages: the reader says which it took.
        ReadableCase{"a weak guess", Bytes("[00:01.00]na\xefve\n"), {{1000, "naïve"}}, "编码猜不准"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// A clip starting inside a line of syllables that carry their spaces keeps the spaces between its words.
struct ClipCase {
    const char* name;
    int32_t startMs;
    int32_t endMs;
    // Words the clip cuts into are expected whole: 250 to 550 starts inside "world " and ends
    // inside "is ", and gives "world is".
    const char* text;
};

class ClipKeepsWordsApart : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipKeepsWordsApart, BetweenTheWordsItCuts) {
    // 50 ms a beat: "Hello " 0-200, "world " 200-400, "is " 400-600, "fine" 600-800.
    const Lyrics song = ParseKaraokeText(
        QStringLiteral("#BPM:300\n#GAP:0\n: 0 4 0 Hello \n: 4 4 0 world \n: 8 4 0 is \n: 12 4 0 fine\n"),
        QStringLiteral("song.txt"));
    const ClipCase& c = GetParam();
    const Lyrics clip = ClipTo(song, c.startMs, c.endMs);
    // Guards the indexing of lines[0] below.
    ASSERT_EQ(clip.lines.size(), 1u);
    EXPECT_EQ(clip.lines[0].text, QString::fromUtf8(c.text));
    // The last kept syllable may have carried a blank, as "is " does, while the expected text ends
    // without one. The syllables must lose it too, or they no longer spell the line.
    QString spelt;
    for (const Syllable& s : clip.lines[0].syllables) spelt += s.text;
    EXPECT_EQ(spelt, clip.lines[0].text);
    // Written as LRC and read back, the words stay apart.
    const Lyrics back = ParseLrc(ToLrc(clip), QStringLiteral("back.lrc"));
    ASSERT_FALSE(back.lines.empty());
    EXPECT_EQ(back.lines[0].text, QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipKeepsWordsApart,
                         ::testing::Values(ClipCase{"whole", 0, 800, "Hello world is fine"},
                                           ClipCase{"from inside the second word", 300, 800, "world is fine"},
                                           ClipCase{"two middle words", 250, 550, "world is"},
                                           ClipCase{"to inside the last", 0, 700, "Hello world is fine"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// What a saved MP3 carries: a translation beside its line in SYLT, no lyrics frame for a clip without words.
class SavedTags : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one gets its own folder and an MP3
    // that no other test has tagged.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        mp3_ = dir_.filePath(QStringLiteral("mix.mp3"));
        PcmBuffer pcm;
        // One second of stereo silence at 44100 Hz. The stamps used below run past it, up to a
        // minute, and are still expected in the tag.
        pcm.samples.assign(size_t(44100) * 2, 0);
        EncodeFile(mp3_.toStdString(), pcm, 0, pcm.frames(), FileFormat::Mp3, SaveOptions{});
    }
    // Passing true creates an empty tag in memory when the file has none, so the result can be
    // asked for frames either way. The tag belongs to file and must not be used after it is gone.
    TagLib::ID3v2::Tag* Tag(TagLib::MPEG::File& file) {
        EXPECT_TRUE(file.isValid());
        return file.ID3v2Tag(true);
    }
    QTemporaryDir dir_;
    QString mp3_;
};

TEST_F(SavedTags, TranslationsReachTheSyltAndReadBackAsTranslations) {
    // A second line with the same stamp is taken as the translation of the first, so these four
    // lines make two.
    const Lyrics lyrics = ParseLrc(QStringLiteral("[00:01.00]Hello\n[00:01.00]你好\n[00:03.00]Bye\n[00:03.00]再见\n"),
                                   QStringLiteral("a.lrc"));
    WriteTagLyrics(mp3_, lyrics);
    // Opened only after the write, since TagLib reads the tag when the file object is built.
    TagLib::MPEG::File file(QFile::encodeName(mp3_).constData());
    // frameList holds pointers to the base class; the cast gives null for a frame that is not
    // synchronized lyrics, which the next check catches.
    const auto* synced = dynamic_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(Tag(file)->frameList("SYLT").front());
    ASSERT_NE(synced, nullptr);
    // Two lines with a translation each make four entries, in the order Hello, 你好, Bye, 再见. Entry
    // 1 is thus the first translation, and it carries its line's own time.
    ASSERT_EQ(synced->synchedText().size(), 4u);
    EXPECT_EQ(synced->synchedText()[1].time, 1000u);
    const std::optional<Lyrics> back = ReadTagLyrics(mp3_);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->lines.size(), 2u);
    EXPECT_EQ(back->lines[0].translation, QStringLiteral("你好"));
    EXPECT_EQ(back->lines[1].translation, QStringLiteral("再见"));
}

TEST_F(SavedTags, AClipWithoutWordsWritesNoLyricsFrames) {
    const Lyrics lyrics = ParseLrc(QStringLiteral("[00:01.00]early\n[01:00.00]late\n"), QStringLiteral("a.lrc"));
    WriteTagLyrics(mp3_, lyrics);
    // The earlier write put lyrics in the tag, so this one has to remove them. Without that first
    // write the test would pass even if old frames were left behind.
    WriteTagLyrics(mp3_, ClipTo(lyrics, 10000, 20000));
    TagLib::MPEG::File file(QFile::encodeName(mp3_).constData());
    EXPECT_TRUE(Tag(file)->frameList("USLT").isEmpty());
    EXPECT_TRUE(Tag(file)->frameList("SYLT").isEmpty());
}

TEST(ReadsTagTimes, ASyltTimePastTheLatestIsHeldWithANotice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mp3 = dir.filePath(QStringLiteral("song.mp3"));
    PcmBuffer pcm;
    pcm.samples.assign(size_t(22050) * 2, 0);
    EncodeFile(mp3.toStdString(), pcm, 0, pcm.frames(), FileFormat::Mp3, SaveOptions{});
    {
        // The block ends the file object's life, so the MP3 is saved and closed before
        // ReadTagLyrics opens it.
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        auto* synced = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
        synced->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList entries;
        entries.append({1000, TagLib::String("first")});
        // 10000 minutes of 60000 ms, just past the last time an LRC stamp with four minute digits
        // can say. It is still below 2^31, so this tests the limit on times and not a 32-bit
        // overflow.
        entries.append({600000000u, TagLib::String("ten thousand minutes")});
        synced->setSynchedText(entries);
        // The tag takes ownership of the frame, which is why nothing here deletes it.
        file.ID3v2Tag(true)->addFrame(synced);
        ASSERT_TRUE(file.save());
    }
    const std::optional<Lyrics> read = ReadTagLyrics(mp3);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->lines.size(), 2u);
    EXPECT_EQ(read->lines[0].startMs, 1000);
    EXPECT_EQ(read->lines[1].text, QStringLiteral("ten thousand minutes"));
    // Exactly one: the entry at 1000 must cause no notice.
    ASSERT_EQ(read->notices.size(), 1);
    EXPECT_TRUE(read->notices.front().contains(QStringLiteral("超出了歌曲的长度")));
}

// An ID3v2.4 tag of one compressed USLT frame whose words inflate to inflatedBytes, before an MP3's audio.
QByteArray CompressedLyricsTag(qsizetype inflatedBytes) {
    // The literal is split because a hex escape takes every hex digit that follows: "\x03eng"
    // would swallow the e. The length 5 keeps the closing zero byte.
    QByteArray words = QByteArray(
        "\x03"
        "eng"
        "\x00",
        5);  // UTF-8, language, empty description
    // The words are one timed line, so a reader that inflates the frame finds a single line of
    // inflatedBytes letters.
    words += QByteArray("[00:01.00]") + QByteArray(inflatedBytes, 'a');
    const QByteArray packed = qCompress(words).mid(4);  // zlib data, without Qt's length prefix
    QByteArray body;
    const auto inflated = quint32(words.size());
    // Counts the bytes before compression, 7 bits to a byte. For 1000 letters that is 5 + 10 +
    // 1000 = 1015, or 7 * 128 + 119, written 00 00 07 77.
    for (int shift : {21, 14, 7, 0}) body += char((inflated >> shift) & 0x7F);  // the data length indicator
    body += packed;
    // ID3v2.4 sizes keep the top bit of every byte clear, so four bytes hold 28 bits. Anything
    // from 2^28 up would lose its high bits.
    auto syncSafe = [](quint32 n) {
        QByteArray b;
        for (int shift : {21, 14, 7, 0}) b += char((n >> shift) & 0x7F);
        return b;
    };
    // The second flag byte, 0x09, is 0x08 for compression plus 0x01 for the data length indicator.
    // The frame size covers the body, with the indicator's four bytes, but not the ten bytes of
    // frame header.
    const QByteArray frame = QByteArray("USLT") + syncSafe(quint32(body.size())) + QByteArray("\x00\x09", 2) + body;
    // The length 6 is needed because the version and flag bytes contain zeros. As with the frame,
    // the size leaves out the tag's own ten-byte header.
    return QByteArray("ID3\x04\x00\x00", 6) + syncSafe(quint32(frame.size())) + frame;
}

// Words in a compressed frame are read; a frame that would inflate past what lyrics can need is not inflated.
TEST(ReadsTagTimes, ACompressedFrameIsInflatedOnlyWithinBounds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.mp3"));
    PcmBuffer pcm;
    pcm.samples.assign(size_t(22050) * 2, 0);
    EncodeFile(plain.toStdString(), pcm, 0, pcm.frames(), FileFormat::Mp3, SaveOptions{});
    QFile audio(plain);
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    QByteArray frames = audio.readAll();
    // The encoder's own tag goes: the song starts with the one made here.
    if (frames.startsWith("ID3")) {
        const QByteArray h = frames.left(10);
        // Undoes the 7-bit packing: bytes 00 00 02 01 give 2 * 128 + 1 = 257.
        const qsizetype size = (h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F);
        // The size read does not include the ten-byte header, so both are skipped.
        frames = frames.mid(10 + size);
    }
    for (const auto& [name, inflatedBytes, read] : std::vector<std::tuple<const char*, qsizetype, bool>>{
             {"small.mp3", 1000, true}, {"bomb.mp3", 20 << 20, false}}) {
        // Both songs share the same audio and differ only in how far their words inflate: 1000
        // letters, or 20 MiB of them, which pack into a small fraction of that.
        const QString song = dir.filePath(QString::fromLatin1(name));
        QFile out(song);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(CompressedLyricsTag(inflatedBytes) + frames);
        // Flushes what QFile still buffers; otherwise ReadTagLyrics could find a shortened file.
        out.close();
        const std::optional<Lyrics> lyrics = ReadTagLyrics(song);
        // A frame left compressed must look like a tag without lyrics, an empty optional. An
        // exception would fail the test.
        EXPECT_EQ(lyrics.has_value(), read) << name;
        if (lyrics) {
            ASSERT_EQ(lyrics->lines.size(), 1u);
            // Each letter a is one byte in UTF-8 and one QChar, so the two counts can be compared
            // directly; the stamp is not part of the text.
            EXPECT_EQ(lyrics->lines[0].text.size(), inflatedBytes);
        }
    }
}

}  // namespace
}  // namespace sonavel::lyrics
