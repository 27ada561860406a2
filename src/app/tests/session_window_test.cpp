// The session on the real window: written as the rows change, brought back at the next start with a notice, a
// moved song reported with its takes kept, damaged and future files refused with the studio starting empty,
// and 新的开始.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/Banner.h"
#include "app/LyricsControl.h"
#include "app/PitchControl.h"
#include "app/SessionKeeper.h"
#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "rows/TakeList.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using guitest::WindowOptions;

// A stereo tone song of seconds at 44.1 kHz.
void WriteSong(const QString& path, int seconds) {
    PcmBuffer pcm;
    for (int64_t i = 0; i < int64_t(seconds) * 44100; ++i) {
        const auto v = int16_t(8000 * std::sin(double(i) * 0.05));
        pcm.samples.push_back(v);
        pcm.samples.push_back(v);
    }
    EncodeFile(path.toStdString(), pcm, 0, pcm.frames(), FileFormat::Wav);
}

void Record(WindowFixture& w, int ms) {
    std::vector<float> tone;
    for (int64_t i = 0; i < int64_t(ms + 1000) * 44100 / 1000; ++i) {
        tone.push_back(float(0.4 * std::sin(double(i) * 0.06)));
        tone.push_back(tone.back());
    }
    w.Device().SetCapture(std::move(tone));
    w.Click(w.Voice().RecordButton());
    w.Run(ms);
    w.Click(w.Voice().RecordButton());
    w.Run(50);
}

QAction* TakeMenuItem(WindowFixture& w, const QString& text) {
    for (QAction* a : w.Window().Menu().Menu()->actions()) {
        if (a->menu() == nullptr || a->text() != "录音") continue;
        for (QAction* item : a->menu()->actions()) {
            if (item->text() == text) return item;
        }
    }
    return nullptr;
}

// Closes the window as its close button would, not saving the mix.
void CloseDiscarding(WindowFixture& w) {
    w.Dialogs().AnswerClose(CloseAnswer::kDiscard);
    w.CloseWindow();
}

struct Sessions : ::testing::Test {
    QTemporaryDir data;   // the workspace's data home, kept from one window to the next
    QTemporaryDir songs;  // where the songs lie
    WindowOptions Options() { return WindowOptions().DataIn(data.path()); }
    QString SessionPath() const { return data.filePath("Sonavel/Session.json"); }
};

TEST_F(Sessions, WrittenAsThingsChangeAndBroughtBackAtTheNextStart) {
    const QString song = songs.filePath("歌.wav");
    WriteSong(song, 6);
    SessionData written;
    int32_t firstMs = 0;
    {
        WindowFixture w(Options());
        w.Dialogs().AnswerOpen(song);
        w.Click(w.Music().OpenButton());
        ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();
        w.Drag(w.Music().EndKnob(), -100);
        w.Music().SetKey(2);
        w.Click(w.Voice().Volume().MuteButton());
        w.Drag(w.Music().Volume().Knob(), -20);
        Record(w, 800);
        firstMs = w.Voice().Editor().Position.SamplesToMs(w.Voice().Editor().Position.Length());
        Record(w, 500);
        w.Window().Takes().Open();
        w.Window().Takes().Choose(1);
        w.Settle();  // the take loads by a job, as after a click on 选用
        w.Window().Takes().Close();
        // On disk a moment after the last change, before any close.
        QTest::qWait(SessionKeeper::kWriteDelayMs + 200);
        const SessionRead onDisk = SessionFile::Decode([&] {
            QFile f(SessionPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        ASSERT_EQ(onDisk.status, SessionRead::Status::kRead) << onDisk.problem.toStdString();
        written = w.Window().Session().Current();
        EXPECT_EQ(onDisk.data, written);
        EXPECT_EQ(written.song, song);
        EXPECT_EQ(written.keySemitones, 2);
        EXPECT_FALSE(written.voiceOn);
        EXPECT_LT(written.musicVolume, 65535);
        EXPECT_LT(written.clipEndFrames, 6 * 44100);
        EXPECT_EQ(written.chosenTake, 1);
        CloseDiscarding(w);
    }
    WindowFixture w(Options());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_EQ(w.Window().Session().Current(), written);
    EXPECT_EQ(w.Music().State(), RowState::kReady);
    EXPECT_EQ(w.Model().GetClip().endFrames, written.clipEndFrames);
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 2);
    EXPECT_FALSE(w.Model().GetLevel(Source::kVoice).soundOn);
    EXPECT_EQ(w.Voice().Volume().MuteButton()->ShownName(), "MVolumeClose1.bmp");
    EXPECT_EQ(w.Voice().State(), RowState::kReady);
    EXPECT_EQ(w.Window().Takes().Chosen(), 1);
    EXPECT_EQ(w.Voice().Editor().Position.SamplesToMs(w.Voice().Editor().Position.Length()), firstMs);
    const QString notice = w.Window().Banner().Notice()->text();
    EXPECT_TRUE(notice.startsWith("已恢复上次的工作")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("第 1 遍")) << notice.toStdString();
}

// The menu's monitoring choices: 监听, its reverb and the mix's reverb are written as they change and come back
// in a fresh window; a session written before they were kept brings back the rest, monitoring off and dry.
QAction* MenuItem(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text || action->text().startsWith(text + QStringLiteral("（"))) return action;
    }
    return nullptr;
}

TEST_F(Sessions, MonitoringAndReverbComeBack) {
    const QString song = songs.filePath("歌.wav");
    WriteSong(song, 3);
    {
        WindowFixture w(Options());
        w.Dialogs().AnswerOpen(song);
        w.Click(w.Music().OpenButton());
        QMenu* menu = w.Window().Menu().Menu();
        MenuItem(menu, "监听")->trigger();
        MenuItem(MenuItem(menu, "监听混响")->menu(), "小房间")->trigger();
        MenuItem(MenuItem(menu, "合成")->menu(), "人声混响")->trigger();
        ASSERT_TRUE(w.Hub().Monitoring());
        ASSERT_EQ(w.Model().VoiceReverb(), ReverbAmount::kSmallRoom);
        // Written by itself a moment after the change, before any close.
        QTest::qWait(SessionKeeper::kWriteDelayMs + 200);
        QFile f(SessionPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const SessionRead onDisk = SessionFile::Decode(f.readAll());
        EXPECT_TRUE(onDisk.data.monitoring);
        EXPECT_EQ(onDisk.data.monitorReverb, int(ReverbAmount::kSmallRoom));
        EXPECT_EQ(onDisk.data.voiceReverb, int(ReverbAmount::kSmallRoom));
        // Monitoring off and the hall for the ear: the mix keeps its small room.
        MenuItem(menu, "监听")->trigger();
        MenuItem(MenuItem(menu, "监听混响")->menu(), "大厅")->trigger();
        CloseDiscarding(w);
    }
    {
        WindowFixture w(Options());
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        EXPECT_FALSE(w.Hub().Monitoring());
        EXPECT_EQ(w.Hub().MonitorReverb(), ReverbAmount::kHall);
        EXPECT_EQ(w.Model().VoiceReverb(), ReverbAmount::kSmallRoom);
        MenuItem(w.Window().Menu().Menu(), "监听")->trigger();
        CloseDiscarding(w);
    }
    // The singer's settings kept from one start to the next, as a real studio keeps them.
    QTemporaryDir settings;
    {
        // Left on, it still starts off: the microphone never reaches the speakers before the singer asks.
        WindowFixture w(Options().ConfigIn(settings.path()));
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        EXPECT_FALSE(w.Hub().Monitoring()) << "off at every start";
        EXPECT_FALSE(w.Device().OpenWithInput());
        QMenu* menu = w.Window().Menu().Menu();
        EXPECT_FALSE(MenuItem(menu, "监听")->isChecked());
        EXPECT_EQ(w.Hub().MonitorReverb(), ReverbAmount::kHall) << "the reverb is kept";
        // The singer says the headphones are always on, and leaves monitoring on.
        QAction* always = MenuItem(MenuItem(menu, "监听混响")->menu(), "总是戴耳机");
        ASSERT_NE(always, nullptr);
        EXPECT_FALSE(always->isChecked());
        always->trigger();
        MenuItem(menu, "监听")->trigger();
        ASSERT_TRUE(w.Hub().Monitoring());
        CloseDiscarding(w);
    }
    {
        WindowFixture w(Options().ConfigIn(settings.path()));
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        EXPECT_TRUE(w.Hub().Monitoring()) << "on again, as it was left, with the headphones said to be always on";
        EXPECT_TRUE(w.Device().OpenWithInput());
        QMenu* menu = w.Window().Menu().Menu();
        EXPECT_TRUE(MenuItem(menu, "监听")->isChecked());
        EXPECT_TRUE(MenuItem(MenuItem(menu, "监听混响")->menu(), "总是戴耳机")->isChecked());
        EXPECT_EQ(w.Hub().MonitorReverb(), ReverbAmount::kHall);
        EXPECT_TRUE(w.Window().Banner().Notice()->text().contains("总是戴耳机"))
            << w.Window().Banner().Notice()->text().toStdString();
        // Taken back: monitoring left on starts off again.
        MenuItem(MenuItem(menu, "监听混响")->menu(), "总是戴耳机")->trigger();
        CloseDiscarding(w);
    }
    {
        WindowFixture w(Options().ConfigIn(settings.path()));
        EXPECT_FALSE(w.Hub().Monitoring());
        CloseDiscarding(w);
    }
    // The same session as a version 1 file of before: the song and its key come back; monitoring stays off.
    QFile f(SessionPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject older = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    older.remove("monitor");
    older.remove("voiceReverb");
    older.insert("key", -1);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(older).toJson());
    f.close();
    WindowFixture w(Options());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_EQ(w.Music().State(), RowState::kReady);
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, -1);
    EXPECT_FALSE(w.Hub().Monitoring());
    EXPECT_EQ(w.Hub().MonitorReverb(), ReverbAmount::kDry);
    EXPECT_EQ(w.Model().VoiceReverb(), ReverbAmount::kDry);
    EXPECT_TRUE(w.Window().Banner().Notice()->text().startsWith("已恢复上次的工作"))
        << w.Window().Banner().Notice()->text().toStdString();
}

TEST_F(Sessions, AMovedSongIsReportedAndItsTakesStay) {
    const QString song = songs.filePath("moved.wav");
    WriteSong(song, 3);
    {
        WindowFixture w(Options());
        w.Dialogs().AnswerOpen(song);
        w.Click(w.Music().OpenButton());
        Record(w, 600);
        w.Window().Session().WriteNow();
        CloseDiscarding(w);
    }
    ASSERT_TRUE(QFile::rename(song, songs.filePath("elsewhere.wav")));
    WindowFixture w(Options());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_EQ(w.Music().State(), RowState::kEmpty);
    const QString notice = w.Window().Banner().Notice()->text();
    EXPECT_TRUE(notice.contains("“moved.wav”已移动或删除，它的录音仍然保留")) << notice.toStdString();
    EXPECT_EQ(w.Voice().State(), RowState::kReady) << "its chosen take comes back";
    EXPECT_EQ(w.Window().Takes().Store().Read(song).takes.size(), 1u);
}

TEST_F(Sessions, DamagedOrFutureFilesAreRefusedAndTheStudioStartsEmpty) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"damaged", QByteArray("{\"format\":\"sonavel-session\",\"version\":1,\"song\":{\"fi"), "已损坏"},
        {"future", QByteArray("{\"format\":\"sonavel-session\",\"version\":99}"), "更新版本"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        WindowOptions options = WindowOptions().DataIn(home.path()).Prepare([&c](const QString& root) {
            QDir().mkpath(root);
            QFile f(QDir(root).filePath("Session.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        });
        WindowFixture w(options);
        ASSERT_EQ(w.Errors().size(), 1);
        EXPECT_TRUE(w.Errors()[0].contains(QString::fromUtf8(c.says))) << w.ErrorText();
        EXPECT_TRUE(w.Errors()[0].contains("从空白开始")) << w.ErrorText();
        EXPECT_EQ(w.Enables(), "10000 100000 0000") << "empty";
        QFile aside(home.filePath("Sonavel/Session.json.refused"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.bytes) << "kept aside whole";
    }
}

TEST_F(Sessions, AFreshStartForgetsTheSessionAndKeepsTheTakes) {
    const QString song = songs.filePath("song.wav");
    WriteSong(song, 3);
    {
        WindowFixture w(Options());
        w.Dialogs().AnswerOpen(song);
        w.Click(w.Music().OpenButton());
        Record(w, 500);
        w.Window().Session().WriteNow();
        ASSERT_TRUE(QFile::exists(SessionPath()));
        QSignalSpy asked(&w.Window(), &StudioWindow::freshStartRequested);
        QAction* fresh = TakeMenuItem(w, "新的开始");
        ASSERT_NE(fresh, nullptr);
        fresh->trigger();
        EXPECT_EQ(asked.count(), 1);
        EXPECT_FALSE(QFile::exists(SessionPath()));
        QTest::qWait(SessionKeeper::kWriteDelayMs + 200);
        w.Window().Session().WriteNow();
        EXPECT_FALSE(QFile::exists(SessionPath())) << "nothing more is written";
        w.Window().LeaveForFreshStart();
    }
    WindowFixture w(Options());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_EQ(w.Enables(), "10000 100000 0000");
    EXPECT_EQ(w.Window().Takes().Store().Read(song).takes.size(), 1u) << "the takes stay";
}

// `sonavel SONG` (and the file manager's Open With): the song named opens once the session came back, with its
// lyrics and notes found beside it; one that cannot be opened is told and the studio stays as it was.
TEST_F(Sessions, ASongGivenAtStartOpensWithTheWordsAndNotesBesideIt) {
    const QString before = songs.filePath("上次.wav");
    const QString song = songs.filePath("新歌.wav");
    WriteSong(before, 6);
    WriteSong(song, 6);
    {
        QFile notes(songs.filePath("新歌.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("#TITLE:New\n#BPM:300\n#GAP:1000\n: 0 8 5 la \n: 8 8 7 li\n- 20\n: 24 8 0 lo\nE\n");
    }
    {
        WindowFixture w(Options());
        w.Dialogs().AnswerOpen(before);
        w.Click(w.Music().OpenButton());
        ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();
        CloseDiscarding(w);
    }
    for (const bool withSession : {true, false}) {
        SCOPED_TRACE(withSession ? "after the session's own song" : "into an empty studio");
        WindowFixture w(withSession ? Options().SongAtStart(song) : WindowOptions().SongAtStart(song));
        ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        ASSERT_TRUE(w.Model().HasSong());
        EXPECT_EQ(w.Model().Song().file, song);
        EXPECT_EQ(w.Music().State(), RowState::kReady);
        const lyrics::Lyrics* words = w.Window().Lyrics().Current().get();
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(w.Window().Lyrics().SourceFile(), songs.filePath("新歌.txt"));
        ASSERT_EQ(words->lines.size(), 2u);
        EXPECT_EQ(words->lines[0].text, QStringLiteral("la li"));
        EXPECT_EQ(w.Window().Pitch().NotesForTake(0, 0).size(), 3u);
        // What the studio keeps from now on is this song.
        EXPECT_EQ(w.Window().Session().Current().song, song);
        CloseDiscarding(w);
    }
    WindowFixture w(Options().SongAtStart(songs.filePath("不在.mp3")));
    ASSERT_EQ(w.Errors().size(), 1);
    EXPECT_TRUE(w.Errors().front().contains(QStringLiteral("不在.mp3"))) << w.ErrorText();
    // The session's song stays.
    ASSERT_TRUE(w.Model().HasSong());
    EXPECT_EQ(w.Model().Song().file, song);
}

// A whole evening's walk over two songs: each song comes back with its own clip, key, 消除原唱 and lyrics offset
// when opened again after another, and choosing an older take sung over other music asks, then brings that music
// back with it (or chooses nothing), so that the mix pairs the take with what it was sung to.
TEST_F(Sessions, EachSongAndEachTakeKeepTheirMusic) {
    const QString songA = songs.filePath("A.wav");
    const QString songB = songs.filePath("B.wav");
    WriteSong(songA, 16);
    WriteSong(songB, 8);
    QFile lrc(songs.filePath("A.lrc"));
    ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
    lrc.write("[00:01.00]first line\n[00:05.00]second line\n[00:11.00]third line\n");
    lrc.close();
    WindowFixture w(Options());
    auto open = [&w](const QString& song) {
        w.Dialogs().AnswerOpen(song);
        w.Click(w.Music().OpenButton());
        w.Settle();
        ASSERT_EQ(w.Model().Song().file, song) << w.ErrorText();
    };
    auto key = [&w](int k) {
        QTest::keyClick(&w.Window(), Qt::Key(k));
        w.Settle();
    };
    auto lyricsItem = [&w](const QString& text) {
        QMenu* menu = w.Window().Menu().Menu();
        return MenuItem(MenuItem(menu, "歌词")->menu(), text);
    };
    auto* lyricsControl = w.Window().findChild<LyricsControl*>();
    ASSERT_NE(lyricsControl, nullptr);
    struct Music {
        int32_t startMs, lengthMs;
        int key;
        bool vocals;
        int32_t advanceMs;
    };
    auto now = [&w, lyricsControl] {
        const Clip& clip = w.Model().GetClip();
        return Music{clip.startMs, clip.lengthMs, w.Model().GetClipSound().keySemitones,
                     w.Model().GetClipSound().reduceVocals, lyricsControl->AdvanceMs()};
    };
    auto expect = [&now](const Music& m) {
        const Music n = now();
        EXPECT_EQ(n.startMs, m.startMs);
        EXPECT_EQ(n.lengthMs, m.lengthMs);
        EXPECT_EQ(n.key, m.key);
        EXPECT_EQ(n.vocals, m.vocals);
        EXPECT_EQ(n.advanceMs, m.advanceMs);
    };

    // Song A at +2 without its voice, from 0:10, its words 0.2 s later.
    open(songA);
    w.Click(w.Music().KeyUpButton());
    w.Click(w.Music().KeyUpButton());
    w.Click(w.Music().VocalsSwitch());
    w.Click(w.Music().StartKnob());
    for (int i = 0; i < 10; ++i) key(Qt::Key_Right);
    lyricsItem("歌词推后 0.1 秒")->trigger();
    lyricsItem("歌词推后 0.1 秒")->trigger();
    const Music a{10000, 6000, 2, true, -200};
    {
        SCOPED_TRACE("song A as set");
        expect(a);
    }
    open(songB);
    {
        SCOPED_TRACE("song B as recorded, the whole song");
        expect({0, 8000, 0, false, 0});
    }
    w.Click(w.Music().KeyDownButton());
    open(songA);
    {
        SCOPED_TRACE("song A again");
        expect(a);
        EXPECT_EQ(w.Music().KeyLabel()->text(), "+2");
    }
    open(songB);
    {
        SCOPED_TRACE("song B again, at −1");
        expect({0, 8000, -1, false, 0});
    }
    open(songA);

    // Take 1 over 0:10–0:16 at +1 with the voice taken out; take 2 over the whole song at 原调 with its voice.
    w.Click(w.Music().KeyDownButton());
    Record(w, 800);
    ASSERT_EQ(w.Window().Takes().Chosen(), 1) << w.ErrorText();
    w.Click(w.Music().KeyDownButton());
    w.Click(w.Music().VocalsSwitch());
    for (int i = 0; i < 10; ++i) key(Qt::Key_Left);
    const Music plain{0, 16000, 0, false, -200};
    {
        SCOPED_TRACE("song A at 原调, the whole song");
        expect(plain);
    }
    Record(w, 800);
    ASSERT_EQ(w.Window().Takes().Chosen(), 2) << w.ErrorText();

    // 选用 take 1 from the list: asked, answered no, nothing changes; asked again, answered yes, its music is back.
    TakeList& takes = w.Window().Takes();
    QWidget* track = w.Voice().Track();
    w.PressRelease(track, Qt::RightButton);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, track->rect().center(),
                                track->mapToGlobal(track->rect().center()));
    QCoreApplication::sendEvent(track, &menuEvent);
    w.ProcessEvents();
    ASSERT_TRUE(takes.Panel()->isVisible());
    QListWidget* list = takes.List();
    ASSERT_EQ(list->count(), 2);
    // Newest first: take 1 is the second line.
    w.Click(list->viewport(), list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(list->currentItem()->data(Qt::UserRole).toInt(), 1);
    w.Dialogs().AnswerConfirm(false);
    w.Click(takes.ChooseButton());
    w.Settle();
    ASSERT_EQ(w.Dialogs().ConfirmAsked().size(), 1);
    const QString asked = w.Dialogs().ConfirmAsked()[0];
    EXPECT_TRUE(asked.contains("第 1 遍") && asked.contains("00:10.0–00:16.0") && asked.contains("升 1") &&
                asked.contains("消除原唱") && asked.contains("原调"))
        << asked.toStdString();
    EXPECT_EQ(takes.Chosen(), 2) << "answered no: nothing chosen";
    {
        SCOPED_TRACE("answered no");
        expect(plain);
    }
    w.Dialogs().AnswerConfirm(true);
    w.Click(takes.ChooseButton());
    w.Settle();
    EXPECT_EQ(w.Dialogs().ConfirmAsked().size(), 2);
    EXPECT_EQ(takes.Chosen(), 1);
    {
        SCOPED_TRACE("take 1 chosen with its music");
        expect({10000, 6000, 1, true, -200});
    }
    // Its music is now the song's own: chosen again, nothing is asked; and the song comes back so next time.
    w.Click(takes.ChooseButton());
    w.Settle();
    EXPECT_EQ(w.Dialogs().ConfirmAsked().size(), 2);
    w.Click(takes.CloseButton());
    open(songB);
    open(songA);
    {
        SCOPED_TRACE("song A again after the take's music came back");
        expect({10000, 6000, 1, true, -200});
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    CloseDiscarding(w);
}

// What a studio killed mid-take leaves: the take file (its header as the kill left it) and the mark of a take
// under way. The next start keeps it as a recovered take of its song, its header repaired, and says so.
TEST_F(Sessions, ATakeInterruptedByACrashIsFoundAtTheNextStart) {
    const QString song = songs.filePath("歌.wav");
    WriteSong(song, 6);
    constexpr int kTakeMs = 2500;
    constexpr int64_t kTakeFrames = int64_t(kTakeMs) * 44100 / 1000;
    // The kill's take: a tone of kTakeMs, its sizes at byte 4 and 40 of the header.
    auto writeTake = [](const QString& path) {
        PcmBuffer pcm;
        for (int64_t i = 0; i < kTakeFrames; ++i) {
            const auto v = int16_t(6000 * std::sin(double(i) * 0.06));
            pcm.samples.push_back(v);
            pcm.samples.push_back(v);
        }
        EncodeFile(path.toStdString(), pcm, 0, pcm.frames(), FileFormat::Wav);
    };
    auto setSizes = [](const QString& path, uint32_t dataBytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const uint32_t riff = 36 + dataBytes;
        f.seek(4);
        f.write(reinterpret_cast<const char*>(&riff), 4);
        f.seek(40);
        f.write(reinterpret_cast<const char*>(&dataBytes), 4);
    };
    const struct {
        const char* name;
        std::function<void(const QString& wav)> damage;
        bool marked;
        bool repaired;
    } cases[] = {
        {"the header as the last refresh left it", [](const QString&) {}, true, false},
        {"samples written after the header's last rewrite",
         [&setSizes](const QString& wav) { setSizes(wav, 44100 * 4); }, true, true},
        {"an empty header and half a frame at the end",
         [&setSizes](const QString& wav) {
             setSizes(wav, 0);
             QFile f(wav);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("\x01\x02", 2);
         },
         true, true},
        {"no mark: the last take ended as it should", [](const QString&) {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        auto options = WindowOptions().DataIn(home.path()).Prepare([&](const QString& root) {
            ASSERT_TRUE(QDir().mkpath(root));
            const QString wav = root + "/AudioRecorder.wav";
            writeTake(wav);
            c.damage(wav);
            if (!c.marked) return;
            QFile mark(wav + ".recording");
            ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
            const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-5);
            mark.write(QJsonDocument(QJsonObject{{"song", song},
                                                 {"made", made.toString(Qt::ISODateWithMs)},
                                                 {"clipStartMs", 1000},
                                                 {"clipLengthMs", 4000},
                                                 {"key", 1},
                                                 {"reduceVocals", true}})
                           .toJson());
        });
        WindowFixture w(options);
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        TakeList& takes = w.Window().Takes();
        const SongTakes kept = takes.Store().Read(song);
        EXPECT_FALSE(QFile::exists(w.Root() + "AudioRecorder.wav.recording")) << "the mark is gone";
        const QString notice = w.Window().Banner().Notice()->text();
        if (!c.marked) {
            EXPECT_TRUE(kept.takes.empty());
            EXPECT_FALSE(notice.contains("找回")) << notice.toStdString();
            continue;
        }
        ASSERT_EQ(kept.takes.size(), 1u);
        const TakeInfo& take = kept.takes[0];
        EXPECT_TRUE(take.recovered);
        EXPECT_EQ(take.lengthMs, kTakeMs);
        EXPECT_EQ(take.clipStartMs, 1000);
        EXPECT_EQ(take.clipLengthMs, 4000);
        EXPECT_EQ(take.keySemitones, 1);
        EXPECT_TRUE(take.reduceVocals);
        EXPECT_TRUE(notice.contains("找回") && notice.contains("2.5 秒") && notice.contains("第 1 遍"))
            << notice.toStdString();
        EXPECT_EQ(notice.contains("修复"), c.repaired) << notice.toStdString();
        // Every sample the kill left is in the kept take, read as any take.
        const PcmBuffer read = DecodeFile(takes.Store().PathOf(song, take).toStdString());
        EXPECT_EQ(read.frames(), kTakeFrames);
        EXPECT_TRUE(TakeLine(take, false).contains("找回")) << TakeLine(take, false).toStdString();

        // With its song open, the list shows it; 选用 brings it and the music it was sung over back.
        w.Dialogs().AnswerOpen(song);
        w.Click(w.Music().OpenButton());
        w.Settle();
        QWidget* track = w.Voice().Track();
        w.PressRelease(track, Qt::RightButton);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, track->rect().center(),
                                    track->mapToGlobal(track->rect().center()));
        QCoreApplication::sendEvent(track, &menuEvent);
        w.ProcessEvents();
        ASSERT_EQ(takes.List()->count(), 1);
        EXPECT_TRUE(takes.List()->item(0)->text().contains("找回")) << takes.List()->item(0)->text().toStdString();
        w.Click(takes.List()->viewport(), takes.List()->visualItemRect(takes.List()->item(0)).center());
        w.Dialogs().AnswerConfirm(true);
        w.Click(takes.ChooseButton());
        w.Settle();
        EXPECT_EQ(takes.Chosen(), 1);
        EXPECT_EQ(w.Voice().Editor().Position.Length(), kTakeFrames);
        EXPECT_EQ(w.Model().GetClipSound().keySemitones, 1);
        EXPECT_EQ(w.Model().GetClip().startMs, 1000);
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        CloseDiscarding(w);
    }
}

}  // namespace
}  // namespace sonavel
