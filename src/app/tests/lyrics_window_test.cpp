// Lyrics in the window: found beside the song or in its tags, the strip under the rows following the music
// (alone, along a take, in the mix), the menu's 歌词 items, and the saved MP3 carrying the clip's words.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QStringEncoder>
#include <cmath>

#include "app/LyricsControl.h"
#include "app/LyricsStrip.h"
#include "app/StudioMenu.h"
#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"
#include "rows/StudioModel.h"
#include "rows/tests/RowTestSupport.h"
#include "skin/SkinTable.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using guitest::WindowOptions;

constexpr int64_t kSongFrames = int64_t(80) * rowtest::kRate;  // 80 s

// The words of the test song: a line at 01:00 and one timed per character after it.
const char* const kSongLrc =
    "[ti:测试歌]\r\n[00:02.00]第一句\r\n[01:00.00]第二段开始\r\n[01:02.00]<01:02.00>一<01:02.50>二<01:03.00>\r\n"
    "[01:20.00]最后\r\n";

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray Gbk(const char* utf8) { return QStringEncoder("GBK").encode(QString::fromUtf8(utf8)); }

// An item of the 歌词 menu, its states as the menu shows them.
QAction* LyricsItem(WindowFixture& w, const QString& text) {
    QMenu* menu = w.Window().Menu().Submenu(QStringLiteral("歌词"));
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
}

class LyricsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&w.Model(), &StudioModel::notice, [this](const QString& text) { notices << text; });
    }

    // A silent 80 s song, with lyrics bytes beside it (none when empty).
    QString Song(const QString& name, const QByteArray& lrc) {
        const QString path = w.WorkDir() + "/" + name + ".wav";
        PcmBuffer pcm;
        pcm.samples.assign(size_t(kSongFrames) * 2, 0);
        rowtest::WriteSong(path, pcm);
        if (!lrc.isEmpty()) WriteFile(w.WorkDir() + "/" + name + ".lrc", lrc);
        return path;
    }

    LyricsStrip& Strip() { return w.Window().LyricsView(); }
    LyricsControl& Lyrics() { return w.Window().Lyrics(); }

    // The clip's start moved to about 01:00 of the 80 s song by dragging its knob.
    int32_t ClipFromAMinute() {
        const int travel = w.Music().Track()->width() - w.Music().StartKnob()->width();
        w.Drag(w.Music().StartKnob(), int(std::lround(travel * 60.0 / 80.0)) + 1);
        const int32_t start = w.Model().GetClip().startMs;
        EXPECT_GE(start, 60000);
        EXPECT_LT(start, 61000);
        return start;
    }

    WindowFixture w;
    QStringList notices;
};

TEST_F(LyricsWindowTest, TheStripAppearsUnderTheRowsOnlyWhileTheSongHasLyrics) {
    const QRect openButton = w.Music().OpenButton()->geometry();
    rowtest::OpenSong(w, Song(QStringLiteral("plain"), {}));
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_EQ(w.Window().size(), skin::kWindowSize);
    EXPECT_EQ(Lyrics().Current(), nullptr);

    rowtest::OpenSong(w, Song(QStringLiteral("歌"), Gbk(kSongLrc)));
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    ASSERT_NE(Lyrics().Current(), nullptr);
    EXPECT_TRUE(Strip().isVisible());
    // The window grows by the strip; everything above stays where it was.
    EXPECT_EQ(w.Window().size(), QSize(540, 425));
    EXPECT_EQ(w.Music().OpenButton()->geometry(), openButton);
    EXPECT_EQ(Strip().geometry(), QRect(0, 353, 540, 72));
    EXPECT_EQ(Lyrics().SourceFile(), w.WorkDir() + "/歌.lrc");
    EXPECT_EQ(Lyrics().Current()->title, QStringLiteral("测试歌"));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices.last().contains(QStringLiteral("“歌.lrc”"))) << notices.last().toStdString();
    // The strip is drawn (its pixels belong to the window's shape), its corners are see-through.
    w.ProcessEvents();
    const QRegion shape = w.Window().ColourKeyRegion();
    EXPECT_TRUE(shape.contains(QPoint(270, 400)));
    EXPECT_TRUE(shape.contains(QPoint(2, 360)));  // the window's old corner is covered by the strip
    EXPECT_FALSE(shape.contains(QPoint(1, 423)));

    // Hidden from the menu, the window takes its own size again; shown again, it grows.
    QAction* hide = LyricsItem(w, QStringLiteral("隐藏歌词"));
    ASSERT_TRUE(hide->isEnabled());
    hide->trigger();
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_EQ(w.Window().size(), skin::kWindowSize);
    LyricsItem(w, QStringLiteral("隐藏歌词"))->trigger();
    EXPECT_TRUE(Strip().isVisible());
    EXPECT_EQ(w.Window().size(), QSize(540, 425));

    // The same song opened again reads its lyrics again.
    WriteFile(w.WorkDir() + "/歌.lrc", "[00:01.00]changed\n");
    rowtest::OpenSong(w, w.WorkDir() + "/歌.wav");
    ASSERT_NE(Lyrics().Current(), nullptr);
    EXPECT_EQ(Lyrics().Current()->lines.front().text, QStringLiteral("changed"));
    // A take leaves them as they are.
    rowtest::RecordTake(w, 300);
    w.Run(100);
    EXPECT_EQ(Lyrics().Current()->lines.front().text, QStringLiteral("changed"));

    // Another song without lyrics takes the strip away.
    rowtest::OpenSong(w, Song(QStringLiteral("plain2"), {}));
    EXPECT_FALSE(Strip().isVisible());
    EXPECT_EQ(w.Window().size(), skin::kWindowSize);
}

TEST_F(LyricsWindowTest, TheStripFollowsTheMusicFromTheClipsStart) {
    rowtest::OpenSong(w, Song(QStringLiteral("歌"), Gbk(kSongLrc)));
    // Before the clip is moved: the first line waits at the song's start.
    EXPECT_EQ(Strip().CurrentText(), QString());
    EXPECT_EQ(Strip().SecondText(), QStringLiteral("第一句"));

    const int32_t start = ClipFromAMinute();
    // A clip from 01:00 starts on the 01:00 line, with the next under it.
    EXPECT_EQ(Strip().CurrentText(), QStringLiteral("第二段开始"));
    EXPECT_EQ(Strip().SecondText(), QStringLiteral("一二"));

    // Played alone: the position of the music in the song.
    w.Click(w.Music().PlayButton());
    w.Run(2200);
    w.Click(w.Music().PauseButton());
    w.Run(50);
    const int32_t played = w.Music().CurrentProgress().elapsedMs;
    EXPECT_NEAR(Strip().ShownMs(), start + played, 40);
    EXPECT_EQ(Strip().CurrentText(), QStringLiteral("一二"));
    // Timed per character: the first is being sung or sung, the second not yet.
    EXPECT_GT(Strip().Moment().sungChars, 0.0);
    EXPECT_LT(Strip().Moment().sungChars, 2.0);

    // 歌词提前 shows the words 0.1 s earlier at the same music; 推后 takes it back.
    const int32_t shown = Strip().ShownMs();
    LyricsItem(w, QStringLiteral("歌词提前 0.1 秒"))->trigger();
    EXPECT_EQ(Strip().ShownMs(), shown + 100);
    EXPECT_EQ(Lyrics().AdvanceMs(), 100);
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), QStringLiteral("歌词提前 0.1 秒显示"));
    LyricsItem(w, QStringLiteral("歌词推后 0.1 秒"))->trigger();
    LyricsItem(w, QStringLiteral("歌词推后 0.1 秒"))->trigger();
    EXPECT_EQ(Strip().ShownMs(), shown - 100);
    w.Click(w.Music().StopButton());
    w.Run(50);
    // Stopped: back at the clip's start.
    EXPECT_EQ(Strip().ShownMs(), start - 100);

    // Along a take the music is followed as well; in the mix, the clip's start plus the time played.
    w.Device().SetCapture(rowtest::ToneSamples(440, 3000));
    w.Click(w.Voice().RecordButton());
    w.Run(1500);
    EXPECT_GT(Strip().ShownMs(), start + 500);
    w.Click(w.Voice().RecordButton());
    w.Run(100);
    w.Click(w.Mix().PlayButton());
    w.Run(1000);
    w.Click(w.Mix().PauseButton());
    w.Run(50);
    ASSERT_EQ(w.Mix().State(), RowState::kPaused) << w.ErrorText();
    const AudioEditor& mix = w.Mix().Editor();
    EXPECT_NEAR(Strip().ShownMs(), start - 100 + mix.Position.SamplesToMs(mix.Position.PlayPosition()), 40);
    EXPECT_GT(Strip().ShownMs(), start + 500);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// Two studios one after the other, with the settings kept between them.
TEST(LyricsMemory, TheOffsetAndTheChosenFileAreRememberedForTheSong) {
    QTemporaryDir config;
    QTemporaryDir music;
    const QString song = music.filePath(QStringLiteral("歌.wav"));
    PcmBuffer pcm;
    pcm.samples.assign(size_t(10 * rowtest::kRate) * 2, 0);
    rowtest::WriteSong(song, pcm);
    WriteFile(music.filePath(QStringLiteral("歌.lrc")), Gbk(kSongLrc));
    // A karaoke file chosen by hand, and a damaged one that changes nothing.
    const QString karaoke = music.filePath(QStringLiteral("notes.txt"));
    WriteFile(karaoke, "#TITLE:Notes\n#BPM:300\n#GAP:1000\n: 0 4 0 Sing\n: 4 4 2 ing\nE\n");
    const QString damaged = music.filePath(QStringLiteral("broken.lrc"));
    WriteFile(damaged, "[00:01.00]a\n[00:61.00]b\n");
    {
        WindowFixture first(WindowOptions().ConfigIn(config.path()));
        rowtest::OpenSong(first, song);
        first.Dialogs().AnswerOpen(damaged);
        LyricsItem(first, QStringLiteral("打开歌词…"))->trigger();
        ASSERT_EQ(first.Errors().size(), 1);
        EXPECT_TRUE(first.Errors().first().contains(QStringLiteral("“broken.lrc”第 2 行"))) << first.ErrorText();
        EXPECT_EQ(first.Window().Lyrics().SourceFile(), music.filePath(QStringLiteral("歌.lrc")));
        first.Errors().clear();

        first.Dialogs().AnswerOpen(karaoke);
        LyricsItem(first, QStringLiteral("打开歌词…"))->trigger();
        ASSERT_TRUE(first.Errors().isEmpty()) << first.ErrorText();
        ASSERT_NE(first.Window().Lyrics().Current(), nullptr);
        EXPECT_EQ(first.Window().Lyrics().Current()->lines.front().text, QStringLiteral("Singing"));
        // The open dialog offered lyrics files.
        EXPECT_EQ(first.Dialogs().Offered().back().filter, QStringLiteral("歌词|*.lrc;*.txt|所有文件|*"));
        for (int i = 0; i < 3; ++i) LyricsItem(first, QStringLiteral("歌词推后 0.1 秒"))->trigger();
    }
    WindowFixture second(WindowOptions().ConfigIn(config.path()));
    rowtest::OpenSong(second, song);
    EXPECT_EQ(second.Window().Lyrics().SourceFile(), QFileInfo(karaoke).absoluteFilePath());
    EXPECT_EQ(second.Window().Lyrics().AdvanceMs(), -300);
}

TEST_F(LyricsWindowTest, TheSavedMp3AndTheExportedLrcCarryTheClipsWords) {
    rowtest::OpenSong(w, Song(QStringLiteral("歌"), Gbk(kSongLrc)));
    const int32_t start = ClipFromAMinute();
    rowtest::RecordTake(w, 800);
    w.Run(100);
    const QString saved = w.WorkDir() + "/我的演唱.mp3";
    w.Dialogs().AnswerSave(saved, 1);
    w.Click(w.Mix().SaveButton());
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    ASSERT_TRUE(QFileInfo(saved).isFile());

    // Read back with TagLib's own frames: the clip's lines, timed from the clip's start.
    TagLib::MPEG::File file(QFile::encodeName(saved).constData());
    ASSERT_TRUE(file.hasID3v2Tag());
    ASSERT_EQ(file.ID3v2Tag()->frameList("SYLT").size(), 1u);
    const auto* synced =
        dynamic_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(file.ID3v2Tag()->frameList("SYLT").front());
    ASSERT_NE(synced, nullptr);
    const auto entries = synced->synchedText();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].time, 0u);
    EXPECT_EQ(QString::fromStdWString(entries[0].text.toWString()), QStringLiteral("第二段开始"));
    EXPECT_NEAR(double(entries[1].time), double(62000 - start), 1.0);
    EXPECT_EQ(QString::fromStdWString(entries[1].text.toWString()), QStringLiteral("一二"));
    EXPECT_EQ(file.ID3v2Tag()->frameList("USLT").size(), 1u);

    // 导出歌词 offers an LRC beside the saved mix; it reads back as the same clip.
    const QString lrc = w.WorkDir() + "/我的演唱.lrc";
    w.Dialogs().AnswerSave(lrc, 1);
    LyricsItem(w, QStringLiteral("导出歌词…"))->trigger();
    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_EQ(w.Dialogs().Offered().back().fileName, lrc);
    QFile exported(lrc);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("\r\n"));
    const lyrics::Lyrics back = lyrics::ParseLyricsBytes(bytes, lrc);
    ASSERT_EQ(back.lines.size(), 2u);
    EXPECT_EQ(back.lines[1].syllables.size(), 2u);
    EXPECT_NEAR(back.lines[1].startMs, 62000 - start, 10);
}

TEST_F(LyricsWindowTest, TheSongsOwnTagsAreReadWhenNoFileIsBesideIt) {
    const QString song = w.WorkDir() + "/tagged.mp3";
    PcmBuffer pcm;
    pcm.samples.assign(size_t(5 * rowtest::kRate) * 2, 0);
    rowtest::WriteSong(song, pcm, FileFormat::Mp3);
    lyrics::WriteTagLyrics(song, lyrics::ParseLrc(QStringLiteral("[00:01.00]标签里的歌词\n"), QStringLiteral("a.lrc")));
    // A damaged file beside the song is told, and the tags used instead.
    WriteFile(w.WorkDir() + "/tagged.txt", "#TITLE:x\n#BPM:300\n: 0 4 0 la\n: 4 x 0 la\n");
    rowtest::OpenSong(w, song);
    ASSERT_NE(Lyrics().Current(), nullptr);
    EXPECT_EQ(Lyrics().SourceFile(), QString());
    EXPECT_TRUE(Strip().isVisible());
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices.last().contains(QStringLiteral("“tagged.txt”第 4 行"))) << notices.last().toStdString();
    EXPECT_TRUE(notices.last().contains(QStringLiteral("歌曲的标签"))) << notices.last().toStdString();
    w.Run(100);
    EXPECT_EQ(Strip().SecondText(), QStringLiteral("标签里的歌词"));
}

// The strip as drawn: the sung part of the line in the studio's amber, the rest in the light text colour, the
// characters at least 16 px tall, sharp at twice the density.
TEST_F(LyricsWindowTest, TheSungPartIsFilledWhereTheWordsAre) {
    rowtest::OpenSong(w, Song(QStringLiteral("歌"), Gbk(kSongLrc)));
    Strip().ShowAt(60500);  // a quarter of the line's time: a character and a quarter
    ASSERT_EQ(Strip().CurrentText(), QStringLiteral("第二段开始"));
    ASSERT_NEAR(Strip().Moment().sungChars, 1.25, 1e-9);
    const double edge = Strip().FillEdge();
    const qreal ratio = w.Window().devicePixelRatioF();
    const QImage image = Strip().grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    auto amber = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 120 && qGreen(c) < 210 && qBlue(c) < 120; };
    auto light = [](QRgb c) { return qRed(c) > 170 && qGreen(c) > 180 && qBlue(c) > 190; };
    int amberLeft = 0;
    int amberRight = 0;
    int lightRight = 0;
    int top = image.height();
    int bottom = -1;
    // The current line's row of the lane.
    for (int y = int(11 * ratio); y < int(40 * ratio); ++y) {
        for (int x = int(70 * ratio); x < image.width() - int(14 * ratio); ++x) {
            const QRgb c = image.pixel(x, y);
            const bool left = x / ratio < edge;
            if (amber(c)) {
                (left ? amberLeft : amberRight) += 1;
            } else if (light(c) && !left) {
                ++lightRight;
            }
            if (amber(c) || light(c)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_GT(amberLeft, 20 * ratio * ratio);
    EXPECT_LT(amberRight, 3 * ratio * ratio);
    EXPECT_GT(lightRight, 20 * ratio * ratio);
    EXPECT_GE((bottom - top + 1) / ratio, 16.0);
}

}  // namespace
}  // namespace sonavel
