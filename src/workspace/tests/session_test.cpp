// The session file: its round trip, refusal of damaged and future files, a writer killed mid-write, and the
// session each of two running studios holds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>

#include "workspace/SessionFile.h"
#include "workspace/tests/WorkspaceTestSupport.h"

namespace sonavel {
namespace {

using worktest::Contents;
using worktest::Entries;
using worktest::Helper;
using worktest::Touch;

SessionData Sample() {
    SessionData d;
    d.song = QStringLiteral("/home/歌手/音乐/月亮代表我的心.mp3");
    d.clipStartFrames = 44100 * 12;
    d.clipEndFrames = 44100 * 48;
    d.keySemitones = -2;
    d.reduceVocals = true;
    d.normaliseLoudness = true;
    d.voiceVolume = 30000;
    d.voiceOn = false;
    d.musicVolume = 12345;
    d.lyricsOffsetMs = -350;
    d.takeSong = d.song;
    d.chosenTake = 4;
    d.monitoring = true;
    d.monitorReverb = 2;
    d.voiceReverb = 1;
    d.voiceEffect = QStringLiteral("录音棚");
    d.voiceEffectChain =
        QStringLiteral("urn:dragonfly:plate decay=1.5 dry_level=80\nhttp://lv2plug.in/plugins/eg-amp gain=-6\n");
    return d;
}

TEST(Session, WrittenAndReadBack) {
    QTemporaryDir root;
    const SessionFile session(root.path(), false);
    EXPECT_EQ(session.Path(), root.filePath("Session.json"));
    EXPECT_EQ(session.Read().status, SessionRead::Status::kNone) << "a first start has none";
    ASSERT_EQ(session.Write(Sample()), "");
    const SessionRead read = session.Read();
    ASSERT_EQ(read.status, SessionRead::Status::kRead) << read.problem.toStdString();
    EXPECT_EQ(read.data, Sample());
    // Versioned, and nothing but the file itself is left in the folder.
    const QJsonObject o = QJsonDocument::fromJson(Contents(session.Path())).object();
    EXPECT_EQ(o.value("format").toString(), "sonavel-session");
    EXPECT_EQ(o.value("version").toInt(), SessionFile::kVersion);
    EXPECT_EQ(Entries(root.path()), QStringList{"Session.json"});
    // No song: the song is null and comes back empty.
    SessionData empty;
    ASSERT_EQ(session.Write(empty), "");
    EXPECT_EQ(session.Read().data, empty);
    session.Forget();
    EXPECT_EQ(session.Read().status, SessionRead::Status::kNone);
}

TEST(Session, DamagedOrFutureFilesAreRefusedAndKeptAside) {
    QByteArray whole = SessionFile::Encode(Sample());
    QJsonObject future = QJsonDocument::fromJson(whole).object();
    future.insert("version", SessionFile::kVersion + 1);
    QJsonObject missing = QJsonDocument::fromJson(whole).object();
    missing.remove("voice");
    QJsonObject wrongType = QJsonDocument::fromJson(whole).object();
    wrongType.insert("key", "two");
    QJsonObject foreign = QJsonDocument::fromJson(whole).object();
    foreign.insert("format", "other-program");
    // The optional fields, present, are held to their type and to the reverbs there are.
    QJsonObject monitorNotObject = QJsonDocument::fromJson(whole).object();
    monitorNotObject.insert("monitor", true);
    QJsonObject monitorOnMissing = QJsonDocument::fromJson(whole).object();
    monitorOnMissing.insert("monitor", QJsonObject{{"reverb", "hall"}});
    QJsonObject unknownReverb = QJsonDocument::fromJson(whole).object();
    unknownReverb.insert("voiceReverb", "cathedral");
    QJsonObject reverbNumber = QJsonDocument::fromJson(whole).object();
    reverbNumber.insert("monitor", QJsonObject{{"on", true}, {"reverb", 2}});
    // Times and numbers beyond what the studio works with.
    auto changed = [&whole](const char* field, const QJsonValue& value, const char* inSong = nullptr) {
        QJsonObject o = QJsonDocument::fromJson(whole).object();
        if (inSong != nullptr) {
            QJsonObject song = o.value("song").toObject();
            song.insert(inSong, value);
            o.insert("song", song);
        } else {
            o.insert(field, value);
        }
        return QJsonDocument(o).toJson();
    };
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"cut in half", whole.left(whole.size() / 2), "已损坏"},
        {"empty", QByteArray(), "已损坏"},
        {"not JSON", QByteArray("\x00\x01garbage", 9), "已损坏"},
        {"a JSON array", QByteArray("[1,2,3]"), "已损坏"},
        {"from a newer Sonavel", QJsonDocument(future).toJson(), "更新版本"},
        {"a field missing", QJsonDocument(missing).toJson(), "已损坏"},
        {"a field of the wrong type", QJsonDocument(wrongType).toJson(), "已损坏"},
        {"another program's", QJsonDocument(foreign).toJson(), "不是 Sonavel"},
        {"monitor not an object", QJsonDocument(monitorNotObject).toJson(), "已损坏"},
        {"monitor without on", QJsonDocument(monitorOnMissing).toJson(), "已损坏"},
        {"a reverb of no name", QJsonDocument(unknownReverb).toJson(), "已损坏"},
        {"a reverb as a number", QJsonDocument(reverbNumber).toJson(), "已损坏"},
        {"a voice effect as a name alone", changed("voiceEffect", "KTV"), "已损坏"},
        {"a voice effect without its chain", changed("voiceEffect", QJsonObject{{"name", "KTV"}}), "已损坏"},
        {"a voice effect's chain as a list",
         changed("voiceEffect", QJsonObject{{"name", "KTV"}, {"chain", QJsonArray{}}}), "已损坏"},
        {"a clip starting before the song", changed(nullptr, -1, "clipStartFrames"), "超出范围"},
        {"a clip ending past 32 bits", changed(nullptr, 4294967296.0, "clipEndFrames"), "超出范围"},
        {"a lyrics offset of the lowest int", changed("lyricsOffsetMs", double(INT32_MIN)), "超出范围"},
        {"a lyrics offset past 64 bits", changed("lyricsOffsetMs", 1e30), "已损坏"},
        {"a chosen take below 0", changed("chosenTake", -2147483648.0), "超出范围"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const SessionFile session(root.path(), false);
        Touch(session.Path(), c.bytes);
        const SessionRead read = session.Read();
        EXPECT_EQ(read.status, SessionRead::Status::kRefused);
        EXPECT_TRUE(read.problem.contains(QString::fromUtf8(c.says))) << read.problem.toStdString();
        EXPECT_TRUE(read.problem.contains(QStringLiteral("从空白开始"))) << read.problem.toStdString();
        EXPECT_EQ(read.data, SessionData{}) << "nothing of it is used";
        // Kept aside whole, so that the next write harms nothing a newer Sonavel could still read.
        EXPECT_EQ(Contents(session.Path() + ".refused"), c.bytes);
        EXPECT_EQ(session.Read().status, SessionRead::Status::kNone);
    }
}

// A session written before monitoring and reverb were kept reads as it was, with monitoring off and no reverb;
// written again, it holds them.
TEST(Session, AnOlderSessionWithoutMonitoringOrReverbStillReads) {
    QJsonObject older = QJsonDocument::fromJson(SessionFile::Encode(Sample())).object();
    older.remove("monitor");
    older.remove("voiceReverb");
    older.remove("voiceEffect");
    const SessionRead read = SessionFile::Decode(QJsonDocument(older).toJson());
    ASSERT_EQ(read.status, SessionRead::Status::kRead) << read.problem.toStdString();
    SessionData expected = Sample();
    expected.monitoring = false;
    expected.monitorReverb = 0;
    expected.voiceReverb = 0;
    expected.voiceEffect.clear();
    expected.voiceEffectChain.clear();
    EXPECT_EQ(read.data, expected);
    const QJsonObject again = QJsonDocument::fromJson(SessionFile::Encode(read.data)).object();
    EXPECT_EQ(again.value("version").toInt(), 1) << "optional fields keep the version";
    EXPECT_EQ(again.value("monitor").toObject().value("reverb").toString(), "dry");
    EXPECT_EQ(again.value("voiceReverb").toString(), "dry");
    // Each reverb by its name, and back.
    for (int amount = 0; amount < 3; ++amount) {
        SessionData d = Sample();
        d.monitorReverb = amount;
        d.voiceReverb = 2 - amount;
        EXPECT_EQ(SessionFile::Decode(SessionFile::Encode(d)).data, d) << amount;
    }
}

// A studio killed while it writes its session leaves the previous session or the new one, never a broken one.
TEST(Session, AWriterKilledMidWriteLeavesAWholeSession) {
    QTemporaryDir root;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        Helper writer({"session", root.path(), "owner"});
        ASSERT_EQ(writer.WaitReady().value(0), root.filePath("Session.json"));
        // Once it rewrites the session over and over, the kill lands anywhere in one rewrite: often inside
        // the write itself.
        QElapsedTimer rewrite;
        rewrite.start();
        ASSERT_EQ(writer.WaitLine(), "wrote 2");
        const qint64 rewriteMs = std::max<qint64>(rewrite.elapsed(), 1);
        QThread::msleep(QRandomGenerator::global()->bounded(quint32(rewriteMs) + 1));
        writer.Kill();
        const SessionRead read = SessionFile::Decode(Contents(root.filePath("Session.json")));
        ASSERT_EQ(read.status, SessionRead::Status::kRead) << read.problem.toStdString();
        EXPECT_EQ(read.data.song.size(), 2000000 + 11);
        EXPECT_GE(read.data.lyricsOffsetMs, 2);
        // The next studio starts from the whole session; nothing a cut write began is left beside it.
        const SessionFile next(root.path(), false);
        EXPECT_EQ(next.Read().status, SessionRead::Status::kRead);
        EXPECT_EQ(Entries(root.path()), QStringList{"Session.json"});
    }
}

// The owner keeps Session.json; studios started while others run each hold a numbered session of their own,
// and a session whose studio is gone is taken up again by the next second studio.
TEST(Session, TwoStudiosKeepTheirOwnSessions) {
    QTemporaryDir root;
    const SessionFile owner(root.path(), false);
    Helper second({"session", root.path(), "second"});
    const QStringList ready = second.WaitReady();
    ASSERT_EQ(ready.value(0), root.filePath("Session-2.json"));
    {
        const SessionFile third(root.path(), true);
        EXPECT_EQ(third.Path(), root.filePath("Session-3.json")) << "slot 2 is held by a live studio";
    }
    second.Kill();
    const SessionFile again(root.path(), true);
    EXPECT_EQ(again.Path(), root.filePath("Session-2.json")) << "the studio holding it is gone";
    ASSERT_EQ(owner.Write(Sample()), "");
    const SessionRead taken = again.Read();
    ASSERT_EQ(taken.status, SessionRead::Status::kRead);
    EXPECT_EQ(taken.data.song.size(), 2000000 + 11) << "the gone second studio's session";
    EXPECT_EQ(owner.Read().data, Sample()) << "the owner's session is its own";
}

}  // namespace
}  // namespace sonavel
