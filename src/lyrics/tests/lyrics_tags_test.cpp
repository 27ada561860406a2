// Lyrics in MP3 tags: written into a file the engine saved, read back by TagLib's own frames and by our
// reader; lyrics other writers put in tags (LRC in USLT, syllables in SYLT) read as they meant them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <QFile>
#include <QTemporaryDir>

#include "codec/Codec.h"
#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"

namespace sonavel::lyrics {
namespace {

// Goes through wide strings so that Chinese text survives the step from TagLib to Qt and can be
// compared as a QString.
QString FromTag(const TagLib::String& text) { return QString::fromStdWString(text.toWString()); }

// Gives each test its own temporary directory with a freshly encoded MP3 that already has a title
// and an artist. A test may therefore rewrite or damage the file without affecting the others.
class TagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // usable directory.
        ASSERT_TRUE(dir_.isValid());
        mp3_ = dir_.filePath(QStringLiteral("混音.mp3"));
        PcmBuffer pcm;
        // 44100 frames × 2 channels × 2 seconds = 176400 samples. The length check in the first
        // test relies on this.
        pcm.samples.assign(size_t(44100) * 2 * 2, 0);  // two seconds of silence
        SaveOptions options;
        options.tags = {"我的演唱", "歌手", {}};
        EncodeFile(mp3_.toStdString(), pcm, 0, pcm.frames(), FileFormat::Mp3, options);
    }

    // Owns the directory on disk and removes it, with the files in it, when the fixture is
    // destroyed.
    QTemporaryDir dir_;
    QString mp3_;
};

TEST_F(TagsTest, TheSavedMp3CarriesTheWordsAndTheirTimes) {
    const Lyrics lyrics =
        ParseLrc(QStringLiteral("[00:00.50]第一句\n[00:01.25]second line\n"), QStringLiteral("a.lrc"));
    // Has to come before TagLib opens the file below, since a TagLib file object shows the tag as
    // it was when it was opened.
    WriteTagLyrics(mp3_, lyrics);

    // As TagLib finds the frames: one USLT with every line, one SYLT in milliseconds, a line each.
    TagLib::MPEG::File file(QFile::encodeName(mp3_).constData());
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(file.hasID3v2Tag());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    // Title and artist were put there by the encoder, so these two checks show that adding lyrics
    // keeps the frames already in the tag.
    EXPECT_EQ(FromTag(tag->title()), QStringLiteral("我的演唱"));
    EXPECT_EQ(FromTag(tag->artist()), QStringLiteral("歌手"));
    ASSERT_EQ(tag->frameList("USLT").size(), 1u);
    // The frame belongs to the tag, and the tag to `file`, so the pointer is good for as long as
    // `file` lives. The cast gives null if TagLib parsed the frame as some other type.
    const auto* plain = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(tag->frameList("USLT").front());
    ASSERT_NE(plain, nullptr);
    // The lines are joined by a line feed with none after the last, although the LRC ended with
    // one.
    EXPECT_EQ(FromTag(plain->text()), QStringLiteral("第一句\nsecond line"));
    EXPECT_EQ(plain->language(), TagLib::ByteVector("chi"));
    ASSERT_EQ(tag->frameList("SYLT").size(), 1u);
    const auto* synced = dynamic_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(tag->frameList("SYLT").front());
    ASSERT_NE(synced, nullptr);
    // SYLT can also count in MPEG frames. The numbers below mean milliseconds only under this
    // format.
    EXPECT_EQ(synced->timestampFormat(), TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
    const auto entries = synced->synchedText();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].time, 500u);
    EXPECT_EQ(FromTag(entries[0].text), QStringLiteral("第一句"));
    EXPECT_EQ(entries[1].time, 1250u);
    // The audio is still there.
    ASSERT_NE(file.audioProperties(), nullptr);
    // MP3 encoding works in whole frames and may pad the ends, so the length is compared with a
    // margin of 100 ms.
    EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), 2000, 100);

    // Our own reader finds the timed lines; writing again replaces, not adds.
    const std::optional<Lyrics> back = ReadTagLyrics(mp3_);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->lines.size(), 2u);
    EXPECT_EQ(back->lines[1].startMs, 1250);
    EXPECT_EQ(back->lines[1].text, QStringLiteral("second line"));
    WriteTagLyrics(mp3_, lyrics);
    // Opened anew because `file` still holds the tag as parsed before the second write.
    TagLib::MPEG::File again(QFile::encodeName(mp3_).constData());
    EXPECT_EQ(again.ID3v2Tag()->frameList("SYLT").size(), 1u);
    EXPECT_EQ(again.ID3v2Tag()->frameList("USLT").size(), 1u);
}

TEST_F(TagsTest, ALinkLeadsToTheFileWhichKeepsItsPermissions) {
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a writer that
    // put a new file in place without copying the mode would be noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(mp3_).constData(), 0640), 0);
    const QString link = dir_.filePath(QStringLiteral("link.mp3"));
    ASSERT_TRUE(QFile::link(mp3_, link));
    WriteTagLyrics(link, ParseLrc(QStringLiteral("[00:01.00]la"), QStringLiteral("a.lrc")));
    // Fails if the writer put a regular file where the link was. The next check reads through the
    // real path, to see that the words reached the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(ReadTagLyrics(mp3_).has_value());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(mp3_).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries: 0100640 & 0777 is 0640.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(TagsTest, AFileThatIsNoMp3IsRefusedAndLeftAsItWas) {
    // The name ends in .mp3 but the content is plain text, so the extension alone must not be
    // enough to get a file tagged.
    const QString text = dir_.filePath(QStringLiteral("notes.mp3"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are the lyrics, not a song\n");
    file.close();
    try {
        WriteTagLyrics(text, ParseLrc(QStringLiteral("[00:01.00]la"), QStringLiteral("a.lrc")));
        // Non-fatal, unlike FAIL, so the comparison of the file's bytes below still runs.
        ADD_FAILURE() << "tagged a text file";
    } catch (const LyricsError& error) {
        EXPECT_TRUE(error.Sentence().contains(QStringLiteral("“notes.mp3”"))) << error.what();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("these are the lyrics, not a song\n"));
}

// Frames as other writers leave them: an LRC in the unsynchronised text, syllables marked by line feeds.
TEST_F(TagsTest, OtherWritersLyricsReadAsTheyMeantThem) {
    {
        // The inner block closes this TagLib file before ReadTagLyrics opens the same path.
        TagLib::MPEG::File file(QFile::encodeName(mp3_).constData());
        auto* plain = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        // The encoding is named because TagLib otherwise takes the bytes of a char string as
        // Latin-1. The frame goes to the tag in addFrame, which deletes it later, so there is no
        // delete here.
        plain->setText(TagLib::String("[00:01.00]一\n[00:02.00]二\n", TagLib::String::UTF8));
        file.ID3v2Tag(true)->addFrame(plain);
        ASSERT_TRUE(file.save());
    }
    std::optional<Lyrics> lrc = ReadTagLyrics(mp3_);
    ASSERT_TRUE(lrc.has_value());
    EXPECT_TRUE(lrc->timed);
    ASSERT_EQ(lrc->lines.size(), 2u);
    EXPECT_EQ(lrc->lines[1].startMs, 2000);

    {
        TagLib::MPEG::File file(QFile::encodeName(mp3_).constData());
        auto* synced = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF16);
        synced->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList entries;
        // A leading line feed opens a new line and an entry without one continues the line before.
        // "\nHel", "lo " and "you" thus make "Hello you" with three syllables, and "\nBye" starts
        // the second line at 3000.
        for (const auto& [ms, text] : std::vector<std::pair<unsigned, const char*>>{
                 {1000, "\nHel"}, {1300, "lo "}, {1600, "you"}, {3000, "\nBye"}}) {
            entries.append({ms, TagLib::String(text)});
        }
        synced->setSynchedText(entries);
        file.ID3v2Tag(true)->addFrame(synced);
        ASSERT_TRUE(file.save());
    }
    std::optional<Lyrics> words = ReadTagLyrics(mp3_);
    ASSERT_TRUE(words.has_value());
    ASSERT_EQ(words->lines.size(), 2u);
    // The USLT frame from the first step is still in the tag with other words, so this text also
    // shows that the reader prefers SYLT to USLT.
    EXPECT_EQ(words->lines[0].text, QStringLiteral("Hello you"));
    ASSERT_EQ(words->lines[0].syllables.size(), 3u);
    EXPECT_EQ(words->lines[0].syllables[1].startMs, 1300);
    EXPECT_EQ(words->lines[1].startMs, 3000);

    // Plain words without times are kept, as words without times.
    {
        TagLib::MPEG::File file(QFile::encodeName(mp3_).constData());
        // Both kinds must go first, or the timed lyrics from the steps above would still be in the
        // tag beside the plain ones.
        file.ID3v2Tag()->removeFrames("SYLT");
        file.ID3v2Tag()->removeFrames("USLT");
        auto* plain = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        plain->setText(TagLib::String("Line one\r\n\r\nLine two", TagLib::String::UTF8));
        file.ID3v2Tag()->addFrame(plain);
        ASSERT_TRUE(file.save());
    }
    std::optional<Lyrics> untimed = ReadTagLyrics(mp3_);
    ASSERT_TRUE(untimed.has_value());
    EXPECT_FALSE(untimed->timed);
    // The text has three lines by its CRLF ends, but the blank one in the middle is dropped.
    ASSERT_EQ(untimed->lines.size(), 2u);
    EXPECT_EQ(untimed->lines[1].text, QStringLiteral("Line two"));
}

}  // namespace
}  // namespace sonavel::lyrics
