// The small things a singer meets on the real window: the open dialog's folder kept across runs, the microphone
// test's verdict, a new song at its own key, and the singer's name and the original artist in the saved tags.
#include <gtest/gtest.h>
#include <taglib/asffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "app/Banner.h"
#include "app/MicVerdict.h"
#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::Tone;
using guitest::WindowFixture;
using guitest::WindowOptions;

// A song of seconds, tagged as given when it is an MP3.
void WriteSong(const QString& path, int seconds, const SongTags& tags = {}) {
    // Tone takes milliseconds, hence seconds * 1000. Amplitude 0.3 becomes a 16-bit peak of about
    // 9830 (0.3 * 32767), well below clipping. Every path that doesn't end in exactly ".mp3" is
    // written as WAV.
    PcmBuffer pcm;
    for (float v : Tone(0.3, seconds * 1000)) pcm.samples.push_back(int16_t(std::lround(v * 32767)));
    SaveOptions options;
    options.tags = tags;
    EncodeFile(path.toStdString(), pcm, 0, pcm.frames(), path.endsWith(".mp3") ? FileFormat::Mp3 : FileFormat::Wav,
               options);
}

// The answer is queued before the click because the click is what opens the dialog. A failed
// ASSERT_EQ leaves only this helper, so the calling test runs on; the window's error text is
// printed to show why the song was not ready.
void Open(WindowFixture& w, const QString& song) {
    w.Dialogs().AnswerOpen(song);
    w.Click(w.Music().OpenButton());
    ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();
}

// Emitting aboutToShow gives the menu the chance to refresh its entries, as a real opening would,
// so text, enabled and checked states are current when read. An entry matches by its whole text or
// by the text followed by a full-width bracket: "我的名字" also finds "我的名字（小明）". Gives null when
// nothing matches.
QAction* Item(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text || action->text().startsWith(text + QStringLiteral("（"))) return action;
    }
    return nullptr;
}

// An empty string means that no open dialog has been offered yet; back() must not be called on an
// empty list.
QString LastOfferedFolder(WindowFixture& w) {
    const auto& offered = w.Dialogs().Offered();
    return offered.empty() ? QString() : offered.back().folder;
}

// ---- the open dialog's folder ----

TEST(OpenFolder, TheMusicFolderFirstThenTheLastFolderUsedAlsoInTheNextRun) {
    // The config folder is declared outside the scopes below, so it outlives each window and
    // carries the settings from one run to the next.
    QTemporaryDir config;
    QTemporaryDir songs;
    const QString album = songs.filePath("专辑");
    ASSERT_TRUE(QDir().mkpath(album));
    WriteSong(album + "/歌.wav", 1);
    QString music;
    {
        WindowFixture w(WindowOptions().ConfigIn(config.path()));
        music = w.Home() + "/Music";
        ASSERT_TRUE(QFileInfo(music).isDir());
        w.Dialogs().CancelOpen();
        w.Click(w.Music().OpenButton());
        EXPECT_EQ(LastOfferedFolder(w), music) << "the Music folder before any song was chosen";
        w.Dialogs().CancelOpen();
        w.Click(w.Music().OpenButton());
        EXPECT_EQ(LastOfferedFolder(w), music) << "a cancelled dialog remembers nothing";
        Open(w, album + "/歌.wav");
        w.Dialogs().CancelOpen();
        w.Click(w.Music().OpenButton());
        EXPECT_EQ(LastOfferedFolder(w), album);
        EXPECT_TRUE(w.Dialogs().Offered().back().fileName.isEmpty()) << "the folder decides where it opens";
    }
    {
        // No song is opened in this run, so the album can only come from what the first run left
        // in the shared config folder.
        WindowFixture w(WindowOptions().ConfigIn(config.path()));
        w.Dialogs().CancelOpen();
        w.Click(w.Music().OpenButton());
        EXPECT_EQ(LastOfferedFolder(w), album) << "remembered across runs";
    }
    // The remembered folder is gone: the Music folder; no Music folder either: home.
    ASSERT_TRUE(QDir(album).removeRecursively());
    // Built after the album was deleted, so this run starts with a remembered path that no longer
    // exists.
    WindowFixture w(WindowOptions().ConfigIn(config.path()));
    w.Dialogs().CancelOpen();
    w.Click(w.Music().OpenButton());
    EXPECT_EQ(LastOfferedFolder(w), w.Home() + "/Music");
    // Removed while the window is open: the same window offered this folder one click earlier, so
    // the fallback has to be worked out afresh at each click.
    ASSERT_TRUE(QDir(w.Home() + "/Music").removeRecursively());
    w.Dialogs().CancelOpen();
    w.Click(w.Music().OpenButton());
    EXPECT_EQ(LastOfferedFolder(w), QDir::homePath());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// ---- the microphone test's verdict ----

TEST(MicVerdict, PeaksAreJudgedAtTheirThresholds) {
    // Each threshold belongs to the louder level: -60.01 is silent but -60.0 is quiet, and
    // likewise at -30, -3 and -0.1. The last two cases override the peak: the clipped flag makes
    // -6 dB clipping, and zero frames make -12 dB silent.
    const struct {
        InputCheckResult heard;
        MicLevel level = MicLevel::kGood;
    } cases[] = {
        {{kSilenceDb, false, 44100}, MicLevel::kSilent}, {{-60.01, false, 44100}, MicLevel::kSilent},
        {{-60.0, false, 44100}, MicLevel::kQuiet},       {{-30.01, false, 44100}, MicLevel::kQuiet},
        {{-30.0, false, 44100}, MicLevel::kGood},        {{-3.01, false, 44100}, MicLevel::kGood},
        {{-3.0, false, 44100}, MicLevel::kLoud},         {{-1.4, false, 44100}, MicLevel::kLoud},
        {{-0.11, false, 44100}, MicLevel::kLoud},        {{-0.1, false, 44100}, MicLevel::kClipping},
        {{-6.0, true, 44100}, MicLevel::kClipping},      {{-12.0, false, 0}, MicLevel::kSilent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heard.peakDb << " dBFS, clipped " << c.heard.clipped << ", frames "
                                        << c.heard.frames);
        EXPECT_EQ(JudgeMic(c.heard), c.level);
    }
}

TEST(MicVerdict, TheTestEndsWithTheVerdictAndThePeakInTheBanner) {
    // The peak is 20 * log10(amplitude), shown to one decimal: 0.01 gives -40.0 and 0.25 gives
    // -12.04, shown as -12.0. At -0.05 dB the tone is past the -0.1 threshold, so it counts as
    // clipping though it stays below full scale.
    const struct {
        const char* name;
        double amplitude;  // 0: nothing captured
        const char* says;
    } cases[] = {
        {"nothing plugged in", 0.0, "麦克风测试：没有声音，峰值 -100.0 dBFS"},
        {"noise floor", std::pow(10.0, -70.0 / 20), "麦克风测试：没有声音，峰值 -70.0 dBFS"},
        {"far from the microphone", 0.01, "麦克风测试：太小，峰值 -40.0 dBFS"},
        {"a voice", 0.25, "麦克风测试：听得到，峰值 -12.0 dBFS"},
        {"too close", std::pow(10.0, -1.4 / 20), "麦克风测试：太大，峰值 -1.4 dBFS"},
        {"just under full scale", std::pow(10.0, -0.05 / 20), "麦克风测试：太大（削波），峰值 -0.1 dBFS"},
        {"clipped", 1.0, "麦克风测试：太大（削波），峰值 0.0 dBFS"},
    };
    WindowFixture w;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Amplitude 0 hands over an empty capture, not a run of zeros. The tone lasts 6000 ms,
        // longer than the 2000 and 3200 run below, so it cannot end before the test does.
        w.Device().SetCapture(c.amplitude > 0 ? Tone(c.amplitude, 6000) : std::vector<float>{});
        w.Click(w.Window().Banner().View());
        ASSERT_TRUE(w.Hub().InputCheckRunning());
        w.Run(2000);
        EXPECT_FALSE(w.Window().Banner().Notice()->text().startsWith("麦克风测试")) << "no verdict while it runs";
        w.Run(3200);
        ASSERT_FALSE(w.Hub().InputCheckRunning());
        const QString notice = w.Window().Banner().Notice()->text();
        EXPECT_TRUE(notice.startsWith(QString::fromUtf8(c.says))) << notice.toStdString();
        EXPECT_TRUE(w.Window().Banner().Notice()->isVisible());
        // One window serves all the cases. Without this the last verdict would still stand in the
        // banner and fail the next case's check that nothing is said while the test runs.
        w.Window().Banner().ShowNotice(QString());
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// ---- a new song's key ----

TEST(NewSong, StartsAtTheOriginalKeyWithItsOwnVoice) {
    QTemporaryDir songs;
    const QString first = songs.filePath("一.wav");
    const QString second = songs.filePath("二.wav");
    WriteSong(first, 2);
    WriteSong(second, 2);
    WindowFixture w;
    Open(w, first);
    QMenu* clip = w.Window().Menu().Submenu(QStringLiteral("伴奏"));
    Item(clip, "升调")->trigger();
    Item(clip, "升调")->trigger();
    Item(clip, "消除原唱")->trigger();
    // Makes sure the first song really left its defaults; otherwise the checks for a reset below
    // would pass without proving anything.
    ASSERT_EQ(w.Model().GetClipSound().keySemitones, 2);
    Open(w, second);
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 0);
    EXPECT_FALSE(w.Model().GetClipSound().reduceVocals);
    EXPECT_FALSE(w.Music().Rendering());
    // Lets pending Qt events run, so that the banner is read after any queued update.
    w.ProcessEvents();
    EXPECT_FALSE(w.Window().BannerShows().line2.contains("+2")) << w.Window().BannerShows().line2.toStdString();
    EXPECT_FALSE(Item(clip, "消除原唱")->isChecked());
    // The same song opened again keeps what the singer chose for it.
    Item(clip, "降调")->trigger();
    Open(w, second);
    // One step down from the second song's 0 gives -1, a value that neither a reset (0) nor the
    // first song's key (2) could produce.
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, -1);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// ---- the saved mix's tags ----

struct SavedTags {
    QString title;
    QString artist;
    QString comment;
};

// The suffix picks the parser. A file that cannot be read gives three empty strings, so an
// expected empty artist proves something only beside a title or comment that is not empty.
SavedTags ReadBack(const QString& path) {
    // TagLib is given the file name as bytes here. The array is kept in a variable because
    // constData() points into it.
    const QByteArray name = QFile::encodeName(path);
    // to8Bit(true) asks for UTF-8, which fromStdString expects; without it the Chinese text would
    // be lost.
    auto text = [](const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); };
    if (path.endsWith(".wma")) {
        TagLib::ASF::File file(name.constData());
        if (!file.isValid()) return {};
        return {text(file.tag()->title()), text(file.tag()->artist()), text(file.tag()->comment())};
    }
    TagLib::MPEG::File file(name.constData());
    // The ID3v2 tag is read directly, since the general tag() of an MP3 can also fill fields from
    // other tag kinds.
    if (!file.isValid() || file.ID3v2Tag() == nullptr) return {};
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    // One comment, where players read it, and no stray user text frame beside it.
    EXPECT_LE(tag->frameList("COMM").size(), 1u);
    EXPECT_TRUE(tag->frameList("TXXX").isEmpty());
    return {text(tag->title()), text(tag->artist()), text(tag->comment())};
}

// The first click starts the take and the second ends it. The 2000 ms tone outlasts the 600
// recorded, and the short last run gives the stop time to take effect.
void RecordTake(WindowFixture& w) {
    w.Device().SetCapture(Tone(0.3, 2000));
    w.Click(w.Voice().RecordButton());
    w.Run(600);
    w.Click(w.Voice().RecordButton());
    w.Run(50);
}

TEST(SavedTags, TheSingerIsTheArtistAndTheOriginalArtistGoesIntoTheComment) {
    QTemporaryDir config;
    QTemporaryDir out;
    const QString song = out.filePath("月亮.mp3");
    WriteSong(song, 2, {"月亮代表我的心", "邓丽君", ""});
    {
        WindowFixture w(WindowOptions().ConfigIn(config.path()));
        Open(w, song);
        RecordTake(w);
        QMenu* menu = w.Window().Menu().Menu();
        EXPECT_EQ(Item(menu, "我的名字")->text(), "我的名字") << "no name until one is given";
        w.Dialogs().AnswerSave(out.filePath("无名.mp3"), 1);
        w.Click(w.Mix().SaveButton());
        ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        SavedTags tags = ReadBack(out.filePath("无名.mp3"));
        EXPECT_EQ(tags.title, "月亮代表我的心（我的演唱）");
        EXPECT_EQ(tags.artist, "");
        EXPECT_EQ(tags.comment, "原唱：邓丽君");

        // The blanks around the name are deliberate: the menu, and the tag saved below, must show
        // it trimmed.
        w.Dialogs().AnswerText(" 小明 ");
        Item(menu, "我的名字")->trigger();
        ASSERT_EQ(w.Dialogs().TextAsked().size(), 1);
        EXPECT_TRUE(w.Dialogs().TextAsked()[0].startsWith("我的名字: ")) << w.Dialogs().TextAsked()[0].toStdString();
        EXPECT_EQ(Item(menu, "我的名字")->text(), "我的名字（小明）");
        EXPECT_TRUE(w.Window().Banner().Notice()->text().contains("小明"));
        // Saving as WMA takes ReadBack through its ASF branch, so both kinds of file are held to
        // the same tag rules.
        w.Dialogs().AnswerSave(out.filePath("小明.wma"), 2);
        w.Click(w.Mix().SaveButton());
        ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        tags = ReadBack(out.filePath("小明.wma"));
        EXPECT_EQ(tags.title, "月亮代表我的心（我的演唱）");
        EXPECT_EQ(tags.artist, "小明");
        EXPECT_EQ(tags.comment, "原唱：邓丽君");
        // Set before closing, since the close may ask about the unsaved work.
        w.Dialogs().AnswerClose(CloseAnswer::kDiscard);
        w.CloseWindow();
    }
    // The name is kept for the next run; an empty answer forgets it, a cancelled one changes nothing.
    WindowFixture w(WindowOptions().ConfigIn(config.path()));
    QMenu* menu = w.Window().Menu().Menu();
    EXPECT_EQ(Item(menu, "我的名字")->text(), "我的名字（小明）");
    Open(w, song);
    RecordTake(w);
    w.Dialogs().AnswerSave(out.filePath("again.mp3"), 1);
    w.Click(w.Mix().SaveButton());
    EXPECT_EQ(ReadBack(out.filePath("again.mp3")).artist, "小明");
    Item(menu, "我的名字")->trigger();  // cancelled
    EXPECT_EQ(Item(menu, "我的名字")->text(), "我的名字（小明）");
    EXPECT_TRUE(w.Dialogs().TextAsked().back().endsWith(": 小明")) << "the dialog offers the name kept";
    // Blanks alone are trimmed to nothing and so count as an empty answer, unlike the cancelled
    // dialog above.
    w.Dialogs().AnswerText("  ");
    Item(menu, "我的名字")->trigger();
    EXPECT_EQ(Item(menu, "我的名字")->text(), "我的名字");
    w.Dialogs().AnswerSave(out.filePath("forgotten.mp3"), 1);
    w.Click(w.Mix().SaveButton());
    const SavedTags tags = ReadBack(out.filePath("forgotten.mp3"));
    EXPECT_EQ(tags.artist, "");
    // Forgetting the singer clears only the artist; the original artist comes from the song's own
    // tags and stays in the comment.
    EXPECT_EQ(tags.comment, "原唱：邓丽君");
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
