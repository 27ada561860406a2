// Scratch folders of the command-line tools: private, named after their run, and swept once their run is gone.
#include <QCoreApplication>
#include <QRegularExpression>

#include "WorkspaceTestSupport.h"
#include "workspace/ScratchFolder.h"

namespace sonavel {
namespace {

using namespace worktest;

const QString kPrefix = QStringLiteral("sonavel-test");

TEST(ScratchFolder, IsPrivateCarriesThePidAndGoesWithItsRun) {
    QTemporaryDir parent;
    QString path;
    {
        ScratchFolder folder(kPrefix, parent.path());
        ASSERT_TRUE(folder.IsValid()) << folder.ErrorText().toStdString();
        path = folder.Path();
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(name.startsWith(QStringLiteral("%1-%2-").arg(kPrefix).arg(QCoreApplication::applicationPid())))
            << name.toStdString();
        EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        Touch(folder.FilePath("Temp1.wav"));
        // A live run's folder survives another run's sweep.
        EXPECT_EQ(ScratchFolder::RemoveAbandoned(kPrefix, parent.path()), 0);
        EXPECT_TRUE(QFileInfo::exists(folder.FilePath("Temp1.wav")));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(Entries(parent.path()), QStringList());
}

// Killed runs leave folders behind; the next run removes exactly those no live process owns.
TEST(ScratchFolder, TheNextRunRemovesWhatKilledRunsLeftAndNothingElse) {
    QTemporaryDir parent;
    Helper live({"scratch", parent.path()});
    const QString livePath = live.WaitReady().value(0);
    ASSERT_FALSE(livePath.isEmpty());
    Helper killed({"scratch", parent.path()});
    const QString killedPath = killed.WaitReady().value(0);
    ASSERT_FALSE(killedPath.isEmpty());
    Touch(killedPath + "/Temp2.wav", QByteArray(1 << 16, 'k'));
    const qint64 deadPid = killed.Pid();
    killed.Kill();

    struct Case {
        QString name;
        bool withLock;  // a lock file nobody holds
        bool removed;
    };
    const Case cases[] = {
        // Killed before it could lock its folder: the pid in the name is gone.
        {QStringLiteral("%1-%2-AbC123").arg(kPrefix).arg(deadPid), false, true},
        // Its lock is free: its run is over.
        {QStringLiteral("%1-%2-Zz9999").arg(kPrefix).arg(QCoreApplication::applicationPid()), true, true},
        // Not a name a run makes, or a live process's pid without a lock: left alone.
        {QStringLiteral("%1-keep-me").arg(kPrefix), false, false},
        {QStringLiteral("%1-%2-AbC123").arg(kPrefix).arg(QCoreApplication::applicationPid()), false, false},
        {QStringLiteral("other-%1-AbC123").arg(deadPid), false, false},
    };
    for (const Case& c : cases) {
        const QString dir = parent.path() + "/" + c.name;
        ASSERT_TRUE(QDir().mkpath(dir));
        Touch(dir + "/data.wav");
        if (c.withLock) Touch(dir + "/.owner.lock", QByteArray::number(deadPid) + "\nsonavel-mix\n\n");
    }
    // A link with a run's name is not followed into what it points at.
    QTemporaryDir elsewhere;
    Touch(elsewhere.path() + "/precious.wav");
    const QString link = QStringLiteral("%1/%2-%3-LiNk00").arg(parent.path(), kPrefix).arg(deadPid);
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));

    EXPECT_EQ(ScratchFolder::RemoveAbandoned(kPrefix, parent.path()), 3);
    EXPECT_FALSE(QFileInfo::exists(killedPath));
    EXPECT_TRUE(QFileInfo::exists(livePath));
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(parent.path() + "/" + c.name), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/precious.wav"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A new run sweeps the same way before it makes its own folder.
    live.Kill();
    ScratchFolder next(kPrefix, parent.path());
    ASSERT_TRUE(next.IsValid());
    EXPECT_FALSE(QFileInfo::exists(livePath));
}

TEST(ScratchFolder, AMissingTemporaryFolderIsNamedInTheError) {
    const QString missing = QStringLiteral("/nonexistent/sonavel-tmp");
    ScratchFolder folder(kPrefix, missing);
    EXPECT_FALSE(folder.IsValid());
    EXPECT_TRUE(folder.ErrorText().contains(missing)) << folder.ErrorText().toStdString();

    // The same when the system's temporary folder (TMPDIR) is what is missing.
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(missing));
    ScratchFolder byDefault(kPrefix);
    if (previous.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", previous);
    }
    EXPECT_FALSE(byDefault.IsValid());
    EXPECT_TRUE(byDefault.ErrorText().contains(missing)) << byDefault.ErrorText().toStdString();
}

}  // namespace
}  // namespace sonavel
