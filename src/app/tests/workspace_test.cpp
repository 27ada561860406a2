// The workspace: prepared at start, emptied of the studio's own files at every close, closed without starting
// any program, and a close that waits for the work that writes into it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "app/Banner.h"
#include "app/StudioMenu.h"
#include "app/TitleBar.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "testing/WindowFixture.h"
#include "workspace/StudioWorkspace.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using guitest::WindowOptions;

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

TEST(Workspace, PreparedOwnerOnlyWithTheRowsFiles) {
    WindowFixture w;
    const QString root = QDir(w.DataHome()).filePath(QStringLiteral("Sonavel"));
    EXPECT_EQ(QDir::cleanPath(w.Root()), root);
    EXPECT_TRUE(QDir(root + QStringLiteral("/Temp")).exists());
    // Private to the user: takes are personal.
    for (const QString& dir : {root, root + QStringLiteral("/Temp")}) {
        EXPECT_EQ(QFile::permissions(dir) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0) << dir.toStdString();
    }
    const std::string temp = QDir::toNativeSeparators(root + QStringLiteral("/Temp/")).toStdString();
    for (const AudioEditor* editor : {&w.Voice().Editor(), &w.Music().Editor(), &w.Mix().Editor()}) {
        EXPECT_EQ(editor->TempDirectory, temp);
    }
    EXPECT_EQ(w.Voice().Editor().TempFileName, QDir::toNativeSeparators(root + "/AudioRecorder.wav").toStdString());
    EXPECT_EQ(w.Music().Editor().TempFileName, temp + "AudioPlayer.wav");
    EXPECT_EQ(w.Mix().Editor().TempFileName, temp + "AudioMixer.wav");
}

// Closing deletes the four fixed files and what the studio left beside them during the run; other programs'
// files and folders and the last take survive; and no program is started, not even one of the working folder.
TEST(Workspace, CloseKeepsForeignFilesAndStartsNoProgram) {
    WindowOptions options;
    options.prepare = [](const QString& root) {
        QDir().mkpath(root + "/Temp/other-program");
        Touch(root + "/Temp/other-program/data.wav");
        Touch(root + "/Temp/notes.txt");
        Touch(root + "/Temp/AudioPlayer.wav.bak");  // another program's, from before this run
        Touch(root + "/Temp/Temp1.wav");            // left by a run that crashed
        Touch(root + "/Temp/.AudioMixer.wav.old");  // another program's hidden file
    };
    WindowFixture w(options);
    const QString temp = w.Temp();
    for (const char* name :
         {"AudioPlayer.wav", "AudioMixer.wav", "Temp2.wav", "Temp1.wav.part", ".Temp2.wav.saving-0badf00d"}) {
        Touch(temp + QString::fromLatin1(name));
    }
    Touch(w.Root() + "AudioRecorder.wav");
    Touch(temp + "song.mp3");  // another program writes here during the run
    // A program named like the old process killer in the working folder: it must never run.
    const QString killer = QDir(w.WorkDir()).filePath(QStringLiteral("pskill.exe"));
    QFile f(killer);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\ntouch '%1/ran'\n").arg(w.WorkDir()).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    w.Click(w.Window().Title().CloseButton());
    EXPECT_FALSE(w.Window().isVisible());

    const QStringList left =
        QDir(temp).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left,
              QStringList({".AudioMixer.wav.old", "AudioPlayer.wav.bak", "notes.txt", "other-program", "song.mp3"}));
    EXPECT_TRUE(QFile::exists(temp + "other-program/data.wav"));
    EXPECT_TRUE(QFile::exists(w.Root() + "AudioRecorder.wav"));
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(QDir(w.WorkDir()).filePath("ran")));
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// A studio started while another one runs works in a folder of its own and says so; closing it leaves the
// first studio's files alone.
TEST(Workspace, ASecondStudioWorksOnItsOwnFiles) {
    std::unique_ptr<StudioWorkspace> first;
    WindowOptions options;
    options.prepare = [&first](const QString& root) {
        first = std::make_unique<StudioWorkspace>(root);
        Touch(first->TempPath("Temp1.wav"));
    };
    WindowFixture w(options);
    ASSERT_FALSE(first->IsSecondStudio());
    EXPECT_TRUE(w.Window().Work().IsSecondStudio());
    EXPECT_TRUE(w.Window().Banner().Notice()->isVisible());
    EXPECT_TRUE(w.Window().Banner().Notice()->text().contains("另一个 Sonavel 正在运行"));
    EXPECT_NE(w.Temp(), first->TempDir());
    EXPECT_TRUE(QString::fromStdString(w.Voice().Editor().TempFileName).startsWith(QDir::toNativeSeparators(w.Temp())));

    w.Device().SetCapture(std::vector<float>(size_t{44100} * 2, 0.1f));
    w.Click(w.Voice().RecordButton());
    w.Run(300);
    w.Click(w.Voice().RecordButton());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(w.Voice().Editor().TempFileName)));
    EXPECT_FALSE(QFile::exists(first->TakePath())) << "the first studio's take is untouched";
    w.Dialogs().AnswerClose(CloseAnswer::kDiscard);
    w.CloseWindow();
    EXPECT_TRUE(QFile::exists(first->TempPath("Temp1.wav")));
}

// Closing with a take never saved asks first: 取消 keeps the studio open, 不保存 closes, 保存 saves and closes
// (a save that does not happen keeps it open). Without a take, or after a save, nothing is asked.
TEST(Workspace, ClosingWithATakeNeverSavedAsksFirst) {
    const struct {
        const char* name;
        std::vector<CloseAnswer> answers;
        bool saveDialogAnswered;
        bool closed;
        bool saved;
    } cases[] = {
        {"取消", {CloseAnswer::kCancel}, false, false, false},
        {"不保存", {CloseAnswer::kDiscard}, false, true, false},
        {"保存", {CloseAnswer::kSave}, true, true, true},
        {"保存, then the save dialog cancelled", {CloseAnswer::kSave}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        w.Click(w.Window().Title().CloseButton());
        EXPECT_EQ(w.Dialogs().CloseAsked(), 0) << "nothing to lose yet";
        w.Window().show();

        w.Device().SetCapture(std::vector<float>(size_t{44100} * 2, 0.1f));
        w.Click(w.Voice().RecordButton());
        w.Run(500);
        w.Click(w.Voice().RecordButton());
        for (CloseAnswer answer : c.answers) w.Dialogs().AnswerClose(answer);
        const QString target = QDir(w.WorkDir()).filePath("kept.mp3");
        if (c.saveDialogAnswered) {
            w.Dialogs().AnswerSave(target, 1);
        } else {
            w.Dialogs().CancelSave();
        }
        w.Click(w.Window().Title().CloseButton());
        EXPECT_EQ(w.Dialogs().CloseAsked(), 1);
        EXPECT_EQ(w.Window().isVisible(), !c.closed);
        EXPECT_EQ(QFile::exists(target), c.saved);
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    }
    // Saved, then closed: no question; changed after the save: the question again.
    WindowFixture w;
    w.Device().SetCapture(std::vector<float>(size_t{44100} * 2, 0.1f));
    w.Click(w.Voice().RecordButton());
    w.Run(500);
    w.Click(w.Voice().RecordButton());
    w.Dialogs().AnswerSave(QDir(w.WorkDir()).filePath("done.mp3"), 1);
    w.Click(w.Mix().SaveButton());
    w.Drag(w.Voice().Volume().Knob(), -10);
    w.Click(w.Window().Title().CloseButton());
    EXPECT_EQ(w.Dialogs().CloseAsked(), 1);
    w.Window().show();
    w.Dialogs().AnswerSave(QDir(w.WorkDir()).filePath("done2.mp3"), 1);
    w.Click(w.Mix().SaveButton());
    w.Click(w.Window().Title().CloseButton());
    EXPECT_EQ(w.Dialogs().CloseAsked(), 1);
    EXPECT_FALSE(w.Window().isVisible());
}

// Close → 保存 at any moment: during the first take of a run (which counts as never saved), during a later take
// and while the mix or the music plays, what runs stops (a take ends and is kept) and the mix of it is saved.
TEST(Workspace, CloseAndSaveWorksWhateverRuns) {
    const struct {
        const char* name;
        bool songFirst;
        bool earlierTake;
        int running;  // 0: a take, 1: the mix plays, 2: the music plays
    } cases[] = {
        {"the first take of the run", false, false, 0},
        {"a take with the music along", true, true, 0},
        {"the mix playing", true, true, 1},
        {"the music playing", true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        if (c.songFirst) {
            PcmBuffer song;
            song.samples.assign(size_t(4) * 44100 * 2, 2000);
            const QString path = QDir(w.WorkDir()).filePath("song.wav");
            EncodeFile(path.toStdString(), song, 0, song.frames(), FileFormat::Wav);
            w.Dialogs().AnswerOpen(path);
            w.Click(w.Music().OpenButton());
        }
        w.Device().SetCapture(std::vector<float>(size_t{44100} * 2 * 4, 0.1f));
        if (c.earlierTake) {
            w.Click(w.Voice().RecordButton());
            w.Run(500);
            w.Click(w.Voice().RecordButton());
            w.Run(50);
        }
        SkinImage* start = c.running == 0 ? w.Voice().RecordButton()
                                          : (c.running == 1 ? w.Mix().PlayButton() : w.Music().PlayButton());
        w.Click(start);
        w.Run(2000);
        const QString target = QDir(w.WorkDir()).filePath("kept.mp3");
        w.Dialogs().AnswerClose(CloseAnswer::kSave);
        w.Dialogs().AnswerSave(target, 1);
        w.Click(w.Window().Title().CloseButton());
        EXPECT_EQ(w.Dialogs().CloseAsked(), 1);
        EXPECT_FALSE(w.Window().isVisible());
        ASSERT_TRUE(QFile::exists(target)) << w.ErrorText();
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        EXPECT_NE(w.Voice().State(), RowState::kRecording) << "the take was ended";
        if (c.running == 0) {
            // The take that ran when the window was closed is kept whole, and it is what was mixed.
            const AudioEditor& take = w.Voice().Editor();
            EXPECT_GT(take.Position.SamplesToMs(take.Position.Length()), 1000);
            EXPECT_FALSE(w.Model().MixStale());
        }
    }
}

// The take an earlier run kept on disk comes back from the menu, as if just recorded; only before a new take.
TEST(Workspace, TheLastTakeOfAnEarlierRunCanBeBroughtBack) {
    WindowOptions options;
    options.prepare = [](const QString& root) {
        QDir().mkpath(root);
        PcmBuffer take;
        take.samples.assign(size_t(2) * 44100 * 2, 3000);
        EncodeFile(QDir(root).filePath("AudioRecorder.wav").toStdString(), take, 0, take.frames(), FileFormat::Wav);
    };
    WindowFixture w(options);
    QMenu* menu = w.Window().Menu().Menu();
    QAction* restore = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == "恢复上次录音") restore = action;
    }
    ASSERT_NE(restore, nullptr);
    QMetaObject::invokeMethod(menu, "aboutToShow");
    ASSERT_TRUE(restore->isEnabled());
    restore->trigger();
    w.Settle();
    EXPECT_EQ(w.Voice().State(), RowState::kReady);
    EXPECT_EQ(w.Voice().LengthLabel()->text(), "00:02");
    EXPECT_EQ(w.Enables(), "11001 100000 1001");
    EXPECT_TRUE(w.Model().MixStale());
    QMetaObject::invokeMethod(menu, "aboutToShow");
    EXPECT_FALSE(restore->isEnabled()) << "the take is back";
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// A close from the window manager while the mix builds waits for the build, then clears the workspace: no
// file the build writes is deleted under it, and none is left behind.
TEST(Workspace, ACloseWhileTheMixBuildsWaitsForIt) {
    WindowFixture w;
    // A long song makes a long build.
    PcmBuffer song;
    song.samples.assign(size_t(120) * 44100 * 2, 1000);
    const QString path = QDir(w.WorkDir()).filePath("long.wav");
    EncodeFile(path.toStdString(), song, 0, song.frames(), FileFormat::Wav);
    w.Dialogs().AnswerOpen(path);
    w.Click(w.Music().OpenButton());
    ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();

    bool closeTried = false;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (closeTried || !w.Window().Jobs().Running()) return;
        closeTried = true;
        w.Window().close();  // as the window manager's close button
        EXPECT_TRUE(w.Window().isVisible()) << "the close waits while the mix builds";
    });
    closer.start();
    w.Click(w.Mix().PlayButton());
    closer.stop();
    ASSERT_TRUE(closeTried);
    w.ProcessEvents();
    w.ProcessEvents();
    EXPECT_FALSE(w.Window().isVisible()) << "closed once the build ended";
    const QStringList left = QDir(w.Temp()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
