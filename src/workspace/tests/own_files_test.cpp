// The workspace's own files (Session.json, takes.json) as something else put them there: a FIFO is not waited
// on, a device not read for ever, and nothing is written through a link that leads out of the workspace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <functional>
#include <stdexcept>
#include <string>

#include "workspace/SessionFile.h"
#include "workspace/TakeStore.h"
#include "workspace/tests/WorkspaceTestSupport.h"

namespace sonavel {
namespace {

using worktest::Contents;
using worktest::Touch;

const QString kOwnSong = QStringLiteral("/music/song.mp3");

// What each case finds: a workspace root, a folder outside it, and what the studio does there.
struct Place {
    QTemporaryDir root;
    QTemporaryDir outside;
    QString Outside(const char* name) const { return outside.filePath(QString::fromUtf8(name)); }
};

bool MakeFifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

enum class Own { kSession, kTakeList };
enum class Reads { kAsDamaged, kThroughTheLink, kAsNone };

struct OwnFileCase {
    const char* name;
    Own file;
    // Puts the hostile thing at path; outsideBytes is what the outside file holds (checked unchanged after).
    std::function<void(const Place&, const QString& path)> make;
    Reads reads;  // set aside as unusable, read (a link is followed to read), or no file at all
};

const QByteArray kPrecious("the singer's own file, not Sonavel's");

class OwnFile : public ::testing::TestWithParam<OwnFileCase> {};

TEST_P(OwnFile, IsNeitherWaitedOnNorWrittenOutsideTheWorkspace) {
    const OwnFileCase& c = GetParam();
    Place place;
    ASSERT_TRUE(place.root.isValid());
    ASSERT_TRUE(place.outside.isValid());
    Touch(place.Outside("precious"), kPrecious);

    if (c.file == Own::kSession) {
        const SessionFile session(place.root.path(), false);
        // A session of the studio's own, to be read through a link.
        const SessionFile elsewhere(place.outside.path(), false);
        ASSERT_EQ(elsewhere.Write(SessionData{}), QString());
        const QByteArray elsewhereBytes = Contents(elsewhere.Path());
        c.make(place, session.Path());
        const SessionRead read = session.Read();
        if (c.reads == Reads::kAsDamaged) {
            EXPECT_EQ(read.status, SessionRead::Status::kRefused);
            EXPECT_FALSE(read.problem.isEmpty());
            const QFileInfo aside(session.Path() + ".refused");
            EXPECT_TRUE(aside.exists() || aside.isSymLink()) << "set aside";
        } else {
            EXPECT_EQ(read.status, c.reads == Reads::kAsNone ? SessionRead::Status::kNone : SessionRead::Status::kRead)
                << read.problem.toStdString();
        }
        SessionData data;
        data.song = kOwnSong;
        ASSERT_EQ(session.Write(data), QString());
        EXPECT_EQ(session.Read().data.song, kOwnSong);
        EXPECT_EQ(Contents(elsewhere.Path()), elsewhereBytes) << "the session a link led to is as it was";
    } else {
        TakeStore store(place.root.path());
        const QString wav = place.root.filePath("sung.wav");
        Touch(wav, "first take");
        store.Add(kOwnSong, wav, {});
        // Another song's list outside, for a link that leads there.
        TakeStore elsewhere(place.outside.path());
        elsewhere.Add(kOwnSong, wav, {});
        const QString elsewhereList = elsewhere.FolderOf(kOwnSong) + "takes.json";
        const QByteArray elsewhereBytes = Contents(elsewhereList);
        const QString list = store.FolderOf(kOwnSong) + "takes.json";
        QFile::remove(list);
        c.make(place, list);
        ASSERT_EQ(store.Read(kOwnSong).takes.size(), 1u) << "the take is there, listed or found from its file";
        Touch(wav, "second take");
        EXPECT_EQ(store.Add(kOwnSong, wav, {}).number, 2);
        EXPECT_TRUE(QFileInfo(list).isFile() && !QFileInfo(list).isSymLink()) << "a list of its own";
        EXPECT_EQ(store.Read(kOwnSong).takes.size(), 2u);
        EXPECT_EQ(Contents(store.FolderOf(kOwnSong) + "take-001.wav"), QByteArray("first take"));
        EXPECT_EQ(Contents(elsewhereList), elsewhereBytes) << "the list a link led to is as it was";
    }
    EXPECT_EQ(Contents(place.Outside("precious")), kPrecious);
    EXPECT_FALSE(QFileInfo::exists(place.Outside("new"))) << "a link to nothing made nothing outside";
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, OwnFile,
    ::testing::Values(
        OwnFileCase{"session a FIFO", Own::kSession,
                    [](const Place&, const QString& path) { ASSERT_TRUE(MakeFifo(path)); }, Reads::kAsDamaged},
        OwnFileCase{"session a link to dev zero", Own::kSession,
                    [](const Place&, const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
                    Reads::kAsDamaged},
        OwnFileCase{"session a link to a file outside", Own::kSession,
                    [](const Place& p, const QString& path) { ASSERT_TRUE(QFile::link(p.Outside("precious"), path)); },
                    Reads::kAsDamaged},
        OwnFileCase{
            "session a link to a session outside", Own::kSession,
            [](const Place& p, const QString& path) { ASSERT_TRUE(QFile::link(p.Outside("Session.json"), path)); },
            Reads::kThroughTheLink},
        OwnFileCase{"session a link to nothing outside", Own::kSession,
                    [](const Place& p, const QString& path) { ASSERT_TRUE(QFile::link(p.Outside("new"), path)); },
                    Reads::kAsNone},
        OwnFileCase{"take list a FIFO", Own::kTakeList,
                    [](const Place&, const QString& path) { ASSERT_TRUE(MakeFifo(path)); }, Reads::kAsDamaged},
        OwnFileCase{"take list a link to dev zero", Own::kTakeList,
                    [](const Place&, const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
                    Reads::kAsDamaged},
        OwnFileCase{"take list a link to a file outside", Own::kTakeList,
                    [](const Place& p, const QString& path) { ASSERT_TRUE(QFile::link(p.Outside("precious"), path)); },
                    Reads::kAsDamaged},
        OwnFileCase{"take list a link to a list outside", Own::kTakeList,
                    [](const Place& p, const QString& path) {
                        const QString other = TakeStore(p.outside.path()).FolderOf(kOwnSong) + "takes.json";
                        ASSERT_TRUE(QFile::link(other, path));
                    },
                    Reads::kThroughTheLink}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// The takes' folder itself a link out of the workspace: no take is copied there, the store says so.
TEST(OwnFile, ATakesFolderLeadingOutIsNotWrittenThrough) {
    Place place;
    ASSERT_TRUE(QFile::link(place.outside.path(), place.root.filePath("Takes")));
    TakeStore store(place.root.path());
    const QString wav = place.root.filePath("sung.wav");
    Touch(wav, "a take");
    EXPECT_THROW(store.Add(kOwnSong, wav, {}), std::runtime_error);
    EXPECT_TRUE(
        QDir(place.outside.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

}  // namespace
}  // namespace sonavel
