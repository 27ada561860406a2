// The studio's workspace: its layout, two studios at once, leftovers of studios that are gone, and closing on a signal.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstring>

#include "WorkspaceTestSupport.h"
#include "workspace/QuitSignals.h"
#include "workspace/StudioWorkspace.h"

namespace sonavel {
namespace {

using namespace worktest;

// Both sizes must equal what RunStudio in workspace_helper.cpp passes to Fill: 1 << 20 is 1048576
// bytes for the take and 64 << 10 is 65536 for each Temp file, written as 256 and 16 flushed
// blocks of 4096. Change one side alone and the FilledWith checks no longer describe what the
// helpers write.
constexpr qint64 kTakeBytes = 1 << 20;
constexpr qint64 kTempBytes = 64 << 10;

// Keeps the six group and other bits and drops the owner's, so 0 means no access for anyone but
// the owner: a folder of mode 0700 gives 0, one of mode 0750 gives ReadGroup | ExeGroup.
QFileDevice::Permissions GroupOrOther(const QString& path) {
    return QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

TEST(StudioWorkspace, TheOwnerWorksInTempAndKeepsItsTakeAtTheRootPrivately) {
    DataHome home;
    // Opened without a root, so the checks below also show that the default root is the one home
    // stands for. home is declared first and therefore outlives the workspace.
    StudioWorkspace workspace;
    EXPECT_TRUE(workspace.Problem().isEmpty()) << workspace.Problem().toStdString();
    EXPECT_FALSE(workspace.IsSecondStudio());
    EXPECT_EQ(workspace.Root(), home.Root());
    EXPECT_EQ(workspace.TempDir(), home.Root() + "Temp/");
    EXPECT_EQ(workspace.TempPath("Temp1.wav"), home.Root() + "Temp/Temp1.wav");
    EXPECT_EQ(workspace.TakePath(), home.Root() + "AudioRecorder.wav");
    for (const QString& dir : {workspace.Root(), workspace.TempDir()}) {
        EXPECT_TRUE(QFileInfo(dir).isDir()) << dir.toStdString();
        EXPECT_EQ(GroupOrOther(dir), 0) << dir.toStdString();
    }
}

// Which Temp files the owner's close removes: its own, never what others keep there.
TEST(StudioWorkspace, CloseRemovesTheStudiosOwnFilesOnly) {
    // One file in Temp. The moment it appears matters as much as its name, so the test creates the
    // files in two passes, one on each side of the workspace's construction.
    struct Case {
        const char* name;
        bool beforeStart;  // present when the studio opened the workspace
        bool removed;
    };
    // AudioPlayer.wav.bak and Temp1.wav.part both extend a fixed name, yet only the second goes,
    // because it was not there when the studio started. Being new is not enough either: song.mp3
    // appears during the run and stays, since its name holds no fixed one.
    const Case cases[] = {
        {"AudioPlayer.wav", false, true},
        {"AudioMixer.wav", false, true},
        {"Temp1.wav", false, true},
        {"temp2.WAV", false, true},
        {".Temp2.wav.saving-0badf00d", false, true},  // a save that did not finish
        {"Temp1.wav.part", false, true},              // named after a fixed file during this run
        {"AudioPlayer.wav.bak", true, false},         // another program's, from before this run
        {".AudioMixer.wav.old", true, false},
        {"notes.txt", true, false},
        {"song.mp3", false, false},
        {".Temp1.wav.saving-nothex12", false, true},  // appended to a fixed name during the run
    };
    DataHome home;
    // A folder of someone else's inside Temp: closing must neither remove it nor reach into it.
    QDir().mkpath(home.Root() + "Temp/other-program");
    Touch(home.Root() + "Temp/other-program/data.wav");
    for (const Case& c : cases) {
        if (c.beforeStart) Touch(home.Root() + "Temp/" + c.name);
    }
    // The dividing line between the two passes: what exists in Temp by now counts as present
    // before the run.
    StudioWorkspace workspace;
    for (const Case& c : cases) {
        if (!c.beforeStart) Touch(workspace.TempPath(c.name));
    }
    Touch(workspace.TakePath());

    workspace.Clear();
    workspace.Clear();  // twice is harmless

    for (const Case& c : cases) {
        EXPECT_EQ(QFileInfo::exists(workspace.TempPath(c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(QFileInfo::exists(workspace.TempPath("other-program/data.wav")));
    EXPECT_TRUE(QFileInfo::exists(workspace.TakePath()));
}

// A studio started while another runs works on files of its own; whichever closes first, the
// other's files stay whole.
TEST(StudioWorkspace, ASecondStudioWorksOnItsOwnFilesAndClosingEitherSparesTheOther) {
    for (const bool ownerClosesFirst : {true, false}) {
        SCOPED_TRACE(ownerClosesFirst ? "the owner closes first" : "the second studio closes first");
        DataHome home;
        Helper owner({"studio", home.Root(), "o"});
        // Waiting here settles the roles. The helper prints its ready line only after it has
        // opened the workspace and filled its files, so the workspace opened below in this process
        // has to become the second one.
        const QStringList ready = owner.WaitReady();
        ASSERT_EQ(ready.value(0), "owner");
        ASSERT_EQ(ready.value(1), home.Root() + "Temp/");

        StudioWorkspace second;
        EXPECT_TRUE(second.Problem().isEmpty()) << second.Problem().toStdString();
        ASSERT_TRUE(second.IsSecondStudio());
        EXPECT_TRUE(second.TempDir().startsWith(home.Root() + "Instances/")) << second.TempDir().toStdString();
        EXPECT_NE(second.TempDir(), home.Root() + "Temp/");
        EXPECT_EQ(GroupOrOther(home.Root() + "Instances"), 0);
        // The single byte "s" differs from the helper's 'o' in content and in length, so a write
        // into the wrong studio's file shows up in either direction.
        for (const QString& name : StudioWorkspace::FixedTempNames()) Touch(second.TempPath(name), "s");
        Touch(second.TakePath(), "s");

        auto ownerIntact = [&] {
            for (const QString& name : StudioWorkspace::FixedTempNames()) {
                if (!FilledWith(home.Root() + "Temp/" + name, 'o', kTempBytes)) return false;
            }
            return FilledWith(home.Root() + "AudioRecorder.wav", 'o', kTakeBytes);
        };
        auto secondIntact = [&] {
            for (const QString& name : StudioWorkspace::FixedTempNames()) {
                if (Contents(second.TempPath(name)) != "s") return false;
            }
            return Contents(second.TakePath()) == "s";
        };
        EXPECT_TRUE(ownerIntact());
        if (ownerClosesFirst) {
            // RunStudio answers this line by clearing its workspace and leaving its event loop, so
            // exit status 0 means the clean-up has already run when the Temp files are looked for.
            owner.Send("close\n");
            ASSERT_EQ(owner.WaitExit(), 0);
            EXPECT_TRUE(secondIntact());
            for (const QString& name : StudioWorkspace::FixedTempNames()) {
                EXPECT_FALSE(QFileInfo::exists(home.Root() + "Temp/" + name)) << name.toStdString();
            }
            // Still needed in this branch: the last check expects Instances to be empty, and only
            // the second studio's own close takes its folder and lock away.
            second.Clear();
        } else {
            second.Clear();
            // Unlike the owner, whose Temp folder can hold other programs' files, a second studio
            // removes its whole folder.
            EXPECT_FALSE(QFileInfo::exists(second.TempDir()));
            EXPECT_TRUE(ownerIntact());
            owner.Send("close\n");
            ASSERT_EQ(owner.WaitExit(), 0);
        }
        EXPECT_TRUE(FilledWith(home.Root() + "AudioRecorder.wav", 'o', kTakeBytes)) << "the owner's last take stays";
        EXPECT_EQ(Entries(home.Root() + "Instances"), QStringList()) << "the second studio's folder and lock";
    }
}

// Two studios started at the same moment: one owns the workspace, the other gets its own
// folder, and what both write at the same time comes out whole.
TEST(StudioWorkspace, TwoStudiosStartedTogetherWriteAtOnceAndBothResultsAreIntact) {
    DataHome home;
    Helper a({"studio", home.Root(), "a"});
    // Started before either helper is waited for; waiting for a first would let it finish opening
    // and filling before b begins, and nothing would overlap.
    Helper b({"studio", home.Root(), "b"});
    const QStringList readyA = a.WaitReady();
    const QStringList readyB = b.WaitReady();
    ASSERT_EQ(readyA.size(), 3);
    ASSERT_EQ(readyB.size(), 3);
    // Either helper may win, so the test counts owners instead of naming one: exactly one of the
    // two first words must be "owner".
    EXPECT_EQ(QStringList({readyA[0], readyB[0]}).count("owner"), 1)
        << readyA[0].toStdString() << " " << readyB[0].toStdString();
    EXPECT_NE(readyA[1], readyB[1]);
    EXPECT_NE(readyA[2], readyB[2]);
    EXPECT_TRUE(FilledWith(readyA[2], 'a', kTakeBytes));
    EXPECT_TRUE(FilledWith(readyB[2], 'b', kTakeBytes));
    for (const QString& name : StudioWorkspace::FixedTempNames()) {
        EXPECT_TRUE(FilledWith(readyA[1] + name, 'a', kTempBytes)) << name.toStdString();
        EXPECT_TRUE(FilledWith(readyB[1] + name, 'b', kTempBytes)) << name.toStdString();
    }
    a.Signal(SIGTERM);
    b.Signal(SIGTERM);
    EXPECT_EQ(a.WaitExit(), 0);
    EXPECT_EQ(b.WaitExit(), 0);
}

// What a killed studio left is removed by the next studio that starts; other programs' files,
// a live studio's folder and the last take stay.
TEST(StudioWorkspace, LeftoversOfKilledStudiosAreCleanedAtTheNextStart) {
    DataHome home;
    Helper owner({"studio", home.Root(), "o"});
    // Each helper is waited for before the next starts, which fixes the roles: the first owns the
    // workspace and the other two are second studios.
    ASSERT_EQ(owner.WaitReady().value(0), "owner");
    Helper killedSecond({"studio", home.Root(), "k"});
    const QStringList killed = killedSecond.WaitReady();
    ASSERT_EQ(killed.value(0), "second");
    Helper liveSecond({"studio", home.Root(), "l"});
    const QStringList live = liveSecond.WaitReady();
    ASSERT_EQ(live.value(0), "second");

    const QString temp = home.Root() + "Temp/";
    // Unfinished saves, one in Temp and one beside the take at the root, to show that the sweep
    // covers both places. The foreign names below come close to this pattern without matching it,
    // such as .AudioMixer.wav.saving-XYZ, whose ending is not eight hex digits.
    Touch(temp + ".Temp1.wav.saving-0123abcd");  // a save the owner did not finish
    Touch(home.Root() + ".AudioRecorder.wav.saving-89abcdef");
    const QStringList foreign = {"notes.txt", ".Temp1.wav.keep", "Temp1.wav.bak", ".AudioMixer.wav.saving-XYZ"};
    for (const QString& name : foreign) Touch(temp + name);
    owner.Kill();
    killedSecond.Kill();

    // The constructor does the sweeping; Clear is not called before the checks. Both helpers have
    // to be gone by now, or this studio would not become the owner and their files would still
    // count as in use.
    StudioWorkspace next;
    EXPECT_FALSE(next.IsSecondStudio()) << "the owner is gone";
    QStringList expected = foreign;
    expected.sort();
    EXPECT_EQ(Entries(temp), expected);
    EXPECT_FALSE(QFileInfo::exists(home.Root() + ".AudioRecorder.wav.saving-89abcdef"));
    EXPECT_TRUE(FilledWith(home.Root() + "AudioRecorder.wav", 'o', kTakeBytes)) << "the last take stays";
    EXPECT_FALSE(QFileInfo::exists(killed[1])) << "the killed second studio's folder";
    EXPECT_TRUE(FilledWith(live[2], 'l', kTakeBytes)) << "the live second studio's take";
    for (const QString& name : StudioWorkspace::FixedTempNames()) {
        EXPECT_TRUE(FilledWith(live[1] + name, 'l', kTempBytes)) << name.toStdString();
    }
    QStringList instances = Entries(home.Root() + "Instances");
    EXPECT_EQ(instances.size(), 2) << instances.join(' ').toStdString();  // the live one's folder and lock
}

TEST(StudioWorkspace, LeftoverNamesAreTheFixedFilesAndTheirSaveTemporaries) {
    const std::pair<const char*, bool> cases[] = {
        {"AudioPlayer.wav", true},
        {"AUDIOMIXER.WAV", true},
        {"Temp2.wav", true},
        {".Temp1.wav.saving-0badf00d", true},
        {".Temp1.wav.saving-0BADF00D", false},
        {"Temp1.wav.saving-0badf00d", false},
        {".Temp3.wav.saving-0badf00d", false},
        {"AudioRecorder.wav", false},
        {"Temp1.wav.part", false},
    };
    for (const auto& [name, leftover] : cases) EXPECT_EQ(StudioWorkspace::IsLeftoverName(name), leftover) << name;
}

// SIGTERM, SIGINT and SIGHUP (a closed terminal) close the studio the way its close button does.
TEST(QuitSignalBridge, TermIntAndHangUpCloseTheStudioWithItsCleanUp) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        DataHome home;
        Helper studio({"studio", home.Root(), "t"});
        const QStringList ready = studio.WaitReady();
        ASSERT_EQ(ready.value(0), "owner");
        // Sent only after the ready line, because RunStudio sets up its bridge before printing it;
        // a signal arriving earlier would meet the default action and end the helper without its
        // clean-up.
        studio.Signal(number);
        EXPECT_EQ(studio.WaitExit(), 0);
        EXPECT_TRUE(studio.Output().contains("closed"));
        for (const QString& name : StudioWorkspace::FixedTempNames()) {
            EXPECT_FALSE(QFileInfo::exists(ready[1] + name)) << name.toStdString();
        }
        EXPECT_TRUE(FilledWith(ready[2], 't', kTakeBytes));
    }
}

// Passing no new action makes sigaction a pure query, whereas std::signal would have to replace
// the handler to learn the old one.
bool HandlerIs(int number, void (*handler)(int)) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    return now.sa_handler == handler;
}

TEST(QuitSignalBridge, CallsBackOnTheEventLoopOnceThenLetsTheNextSignalThroughAndRestoresHandlers) {
    // Ignoring the signals first gives the bridge a state to restore that differs from SIG_DFL,
    // which it sets itself after a signal. With the default as the starting point, restored and
    // merely reset would look the same.
    const auto previousTerm = std::signal(SIGTERM, SIG_IGN);
    const auto previousInt = std::signal(SIGINT, SIG_IGN);
    const auto previousHup = std::signal(SIGHUP, SIG_IGN);
    {
        std::vector<int> received;
        QuitSignalBridge bridge([&](int number) { received.push_back(number); });
        ASSERT_TRUE(bridge.IsActive());
        // Stays alive beside the first bridge while the signal is raised, so the test also shows
        // that a refused bridge does not take signals away from the active one.
        QuitSignalBridge another([](int) {});
        EXPECT_FALSE(another.IsActive()) << "one bridge at a time";

        // raise returns only after the handler has run, so an empty list on the next line proves
        // that the callback was put off and not called from the handler.
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(received.empty()) << "never from inside the handler";
        QElapsedTimer timer;
        // placeholder
        timer.start();
        while (received.empty() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(received, std::vector<int>{SIGTERM});
        EXPECT_TRUE(HandlerIs(SIGTERM, SIG_DFL)) << "a second SIGTERM ends the process";
        EXPECT_FALSE(HandlerIs(SIGINT, SIG_IGN)) << "SIGINT still goes to the bridge";
        EXPECT_FALSE(HandlerIs(SIGHUP, SIG_IGN)) << "SIGHUP still goes to the bridge";
    }
    // SIGTERM was at SIG_DFL when the scope ended, so finding SIG_IGN shows that the bridge puts
    // back what it found at its start, not what was last in force.
    EXPECT_TRUE(HandlerIs(SIGTERM, SIG_IGN));
    EXPECT_TRUE(HandlerIs(SIGINT, SIG_IGN));
    EXPECT_TRUE(HandlerIs(SIGHUP, SIG_IGN));
    std::signal(SIGTERM, previousTerm);
    std::signal(SIGINT, previousInt);
    std::signal(SIGHUP, previousHup);
}

}  // namespace
}  // namespace sonavel

int main(int argc, char** argv) {
    // Must exist before the tests run: the bridge test pumps its event loop through processEvents.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Sonavel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
