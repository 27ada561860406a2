// The workspace: prepared at start, emptied of the studio's own files at every close.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "app/testing/WindowFixture.h"

using sonavel::guitest::WindowFixture;
using sonavel::guitest::WindowOptions;

namespace {

void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

}  // namespace

TEST(Workspace, PreparedWithTheEditorsFiles) {
    WindowFixture w;
    const QString root = QDir(w.DataHome()).filePath(QStringLiteral("Sonavel"));
    EXPECT_EQ(QDir::cleanPath(w.Root()), root);
    EXPECT_TRUE(QDir(root + QStringLiteral("/Temp")).exists());
    // Private to the user: recordings are personal.
    for (const QString& dir : {root, root + QStringLiteral("/Temp")}) {
        EXPECT_EQ(QFile::permissions(dir) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0) << dir.toStdString();
    }
    auto& f = w.Form();
    const std::string temp = QDir::toNativeSeparators(root + QStringLiteral("/Temp/")).toStdString();
    EXPECT_EQ(f.AudioRecorder->TempDirectory, temp);
    EXPECT_EQ(f.AudioPlayer->TempDirectory, temp);
    EXPECT_EQ(f.AudioMixer->TempDirectory, temp);
    EXPECT_EQ(f.AudioRecorder->TempFileName, QDir::toNativeSeparators(root + "/AudioRecorder.wav").toStdString());
    EXPECT_EQ(f.AudioPlayer->TempFileName, temp + "AudioPlayer.wav");
    EXPECT_EQ(f.AudioMixer->TempFileName, temp + "AudioMixer.wav");
    EXPECT_EQ(f.AudioRecorder->SampleRate(), 44100);
    EXPECT_EQ(f.AudioRecorder->Channels(), 2);
    EXPECT_EQ(f.AudioMixer->SampleRate(), 44100);
    EXPECT_EQ(f.AudioMixer->Channels(), 2);
}

// Closing deletes the four fixed files and what the studio left beside them during the
// run; other programs' files and folders and the root recording survive.
TEST(Workspace, CloseKeepsForeignFilesAndFolders) {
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

    w.CloseWindow();

    const QStringList left =
        QDir(temp).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left,
              QStringList({".AudioMixer.wav.old", "AudioPlayer.wav.bak", "notes.txt", "other-program", "song.mp3"}));
    EXPECT_TRUE(QFile::exists(temp + "other-program/data.wav"));
    EXPECT_TRUE(QFile::exists(w.Root() + "AudioRecorder.wav"));
}

// Every close starts the termination tool, without waiting for it.
TEST(Workspace, CloseStartsTheTerminationTool) {
    WindowFixture w;
    const QString tool = QDir(w.WorkDir()).filePath(QStringLiteral("pskill.exe"));
    QFile f(tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho \"$*\" > '%1/pskill.txt'\n").arg(w.WorkDir()).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    w.Click(w.Form().CloseBtn);
    EXPECT_FALSE(w.Form().isVisible());
    QElapsedTimer t;
    t.start();
    const QString out = QDir(w.WorkDir()).filePath(QStringLiteral("pskill.txt"));
    while (!QFile::exists(out) && t.elapsed() < 5000) QTest::qWait(20);
    QTest::qWait(100);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll().trimmed(), QByteArray("Tonvelk.exe"));
}

// Without the tool on the path nothing happens and the window still closes.
TEST(Workspace, MissingTerminationToolIsIgnored) {
    WindowFixture w;
    w.Click(w.Form().CloseBtn);
    EXPECT_FALSE(w.Form().isVisible());
    EXPECT_TRUE(w.Errors().isEmpty());
}
