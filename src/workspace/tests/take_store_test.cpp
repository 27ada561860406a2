// The take store: takes numbered and kept per song with what they were sung over, choosing, favourites and
// deleting, disk use, clearing songs not opened for a long time, and an index shared by two stores.
#include <gtest/gtest.h>

#include <string>

#include "workspace/TakeStore.h"
#include "workspace/tests/WorkspaceTestSupport.h"

namespace sonavel {
namespace {

using worktest::Contents;
using worktest::Touch;

const QString kSong = QStringLiteral("/music/song one.mp3");
const QString kOther = QStringLiteral("/music/另一首.wav");

struct Store {
    QTemporaryDir root;
    TakeStore store{root.path()};

    // A take whose file holds bytes of marker.
    TakeInfo Add(const QString& song, char marker, int bytes = 1000, int key = 0) {
        const QString wav = root.filePath("recorded.wav");
        Touch(wav, QByteArray(bytes, marker));
        TakeInfo take;
        take.made = QDateTime::currentDateTimeUtc();
        take.lengthMs = bytes;
        take.clipStartMs = 1500;
        take.clipLengthMs = 30000;
        take.keySemitones = key;
        take.reduceVocals = key != 0;
        return store.Add(song, wav, take);
    }
};

TEST(TakeStore, TakesAreNumberedKeptAndChosenPerSong) {
    Store s;
    const TakeInfo first = s.Add(kSong, 'a', 1000, 2);
    const TakeInfo second = s.Add(kSong, 'b');
    const TakeInfo elsewhere = s.Add(kOther, 'c');
    const TakeInfo noSong = s.Add(QString(), 'd');
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(elsewhere.number, 1) << "each song counts its own takes";
    EXPECT_EQ(noSong.number, 1);

    SongTakes takes = s.store.Read(kSong);
    ASSERT_EQ(takes.takes.size(), 2u);
    EXPECT_EQ(takes.chosen, 2) << "a new take becomes the chosen one";
    // What each was sung over comes back as it was given.
    const TakeInfo& back = takes.takes[0];
    EXPECT_EQ(back.lengthMs, 1000);
    EXPECT_EQ(back.clipStartMs, 1500);
    EXPECT_EQ(back.clipLengthMs, 30000);
    EXPECT_EQ(back.keySemitones, 2);
    EXPECT_TRUE(back.reduceVocals);
    EXPECT_FALSE(back.score.has_value());
    EXPECT_EQ(back.made.toSecsSinceEpoch(), first.made.toSecsSinceEpoch());
    EXPECT_EQ(Contents(s.store.PathOf(kSong, back)), QByteArray(1000, 'a'));
    EXPECT_EQ(Contents(s.store.PathOf(kSong, takes.takes[1])), QByteArray(1000, 'b'));
    EXPECT_NE(s.store.FolderOf(kSong), s.store.FolderOf(kOther));

    EXPECT_TRUE(s.store.Choose(kSong, 1));
    EXPECT_FALSE(s.store.Choose(kSong, 9)) << "no such take";
    s.store.SetFavourite(kSong, 1, true);
    takes = s.store.Read(kSong);
    EXPECT_EQ(takes.chosen, 1);
    EXPECT_TRUE(takes.Find(1)->favourite);
    EXPECT_FALSE(takes.Find(2)->favourite);
    // A score is kept with its take and read back by another store on the same folder.
    s.store.SetScore(kSong, 2, 87);
    s.store.SetScore(kSong, 1, 0);
    takes = TakeStore(s.root.path()).Read(kSong);
    EXPECT_EQ(takes.Find(2)->score, 87);
    EXPECT_EQ(takes.Find(1)->score, 0) << "a score of 0 is a score";
    EXPECT_FALSE(s.store.Read(kOther).Find(1)->score.has_value());
    s.store.SetScore(kSong, 1, std::nullopt);
    EXPECT_FALSE(s.store.Read(kSong).Find(1)->score.has_value());

    // Deleting the chosen take chooses the newest left and takes its file; numbers are never reused.
    const QString firstFile = s.store.PathOf(kSong, *takes.Find(1));
    s.store.Remove(kSong, 1);
    takes = s.store.Read(kSong);
    ASSERT_EQ(takes.takes.size(), 1u);
    EXPECT_EQ(takes.chosen, 2);
    EXPECT_FALSE(QFileInfo::exists(firstFile));
    EXPECT_EQ(s.Add(kSong, 'e').number, 3);
    s.store.Remove(kSong, 2);
    s.store.Remove(kSong, 3);
    EXPECT_EQ(s.store.Read(kSong).chosen, 0) << "nothing left to choose";
}

TEST(TakeStore, DiskUseAndForgottenSongs) {
    Store s;
    s.Add(kSong, 'a', 3000);
    s.Add(kOther, 'b', 5000);
    s.Add(QString(), 'c', 7000);
    EXPECT_GE(s.store.DiskBytes(), 15000);
    EXPECT_LT(s.store.DiskBytes(), 15000 + 3 * 4096) << "the takes and three small indexes";
    EXPECT_EQ(DiskSizeText(15000), "15 KB");
    EXPECT_EQ(DiskSizeText(3 * 1024 * 1024 + 512 * 1024), "3.5 MB");

    const QDateTime now = QDateTime::currentDateTimeUtc();
    s.store.MarkOpened(kSong, now.addDays(-100));
    s.store.MarkOpened(QString(), now.addDays(-200));
    const QDateTime cutoff = now.addDays(-30);
    // Asked first: nothing goes.
    TakeStore::Forgotten forgotten = s.store.NotOpenedSince(cutoff, QString(), false);
    EXPECT_EQ(forgotten.songs, (QStringList{kSong}))
        << "the song now open (here: no song) stays, and so does one opened lately";
    EXPECT_EQ(forgotten.takes, 1);
    EXPECT_GE(forgotten.bytes, 3000);
    EXPECT_EQ(s.store.Read(kSong).takes.size(), 1u);
    forgotten = s.store.NotOpenedSince(cutoff, QString(), true);
    EXPECT_EQ(forgotten.takes, 1);
    EXPECT_TRUE(s.store.Read(kSong).takes.empty());
    EXPECT_FALSE(QFileInfo::exists(s.store.FolderOf(kSong)));
    EXPECT_EQ(s.store.Read(kOther).takes.size(), 1u);
    EXPECT_EQ(s.store.Read(QString()).takes.size(), 1u);
}

// Two studios on one song (two stores on one root) add takes between each other's reads: none is lost.
TEST(TakeStore, TwoStoresOnOneSongLoseNothing) {
    Store s;
    TakeStore second(s.root.path());
    const QString wav = s.root.filePath("w.wav");
    Touch(wav, "x");
    for (int i = 0; i < 4; ++i) {
        s.store.Add(kSong, wav, {});
        second.Add(kSong, wav, {});
    }
    const SongTakes takes = s.store.Read(kSong);
    ASSERT_EQ(takes.takes.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(takes.takes[size_t(i)].number, i + 1);
}

TEST(TakeStore, AnIndexNamingFilesOutsideItsFolderIsNotFollowed) {
    Store s;
    s.Add(kSong, 'a');
    const QString index = s.store.FolderOf(kSong) + "takes.json";
    QByteArray json = Contents(index);
    json.replace("take-001.wav", "../../../outside.wav");
    Touch(index, json);
    EXPECT_TRUE(s.store.Read(kSong).takes.empty());
}

// A WAV of 16-bit mono at 8000 Hz holding lengthMs of samples of marker.
QByteArray Wav(int lengthMs, char marker) {
    const QByteArray data(lengthMs * 16, marker);
    QByteArray wav("RIFF");
    auto le32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xFF));
    };
    le32(quint32(36 + data.size()));
    wav.append("WAVEfmt ");
    le32(16);
    wav.append(QByteArray::fromHex("01000100"));  // PCM, one channel
    le32(8000);
    le32(16000);
    wav.append(QByteArray::fromHex("02001000"));  // two bytes a frame, 16 bits
    wav.append("data");
    le32(quint32(data.size()));
    return wav + data;
}

struct DamageCase {
    const char* name;
    QByteArray list;  // what takes.json holds afterwards
};

class DamagedTakeList : public ::testing::TestWithParam<DamageCase> {};

// Three takes, then their list damaged: they are listed again from their files, the damaged list is set
// aside as it was, and the takes sung after it go past them; no take file is written over.
TEST_P(DamagedTakeList, IsSetAsideAndItsTakesFoundFromTheirFiles) {
    Store s;
    const QString wav = s.root.filePath("sung.wav");
    for (int i = 0; i < 3; ++i) {
        Touch(wav, Wav(100 * (i + 1), char('a' + i)));
        TakeInfo take;
        take.made = QDateTime::currentDateTimeUtc();
        s.store.Add(kSong, wav, take);
    }
    const QString folder = s.store.FolderOf(kSong);
    Touch(folder + "takes.json", GetParam().list);

    SongTakes found = s.store.Read(kSong);
    ASSERT_EQ(found.takes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const TakeInfo& take = found.takes[size_t(i)];
        EXPECT_EQ(take.number, i + 1);
        EXPECT_EQ(take.file, QStringLiteral("take-00%1.wav").arg(i + 1));
        EXPECT_EQ(take.lengthMs, 100 * (i + 1)) << "its length from its header";
        EXPECT_TRUE(take.made.isValid());
    }
    EXPECT_EQ(found.chosen, 3) << "the newest is chosen";

    for (int i = 3; i < 5; ++i) {
        Touch(wav, Wav(50, char('a' + i)));
        EXPECT_EQ(s.store.Add(kSong, wav, {}).number, i + 1);
    }
    EXPECT_EQ(Contents(folder + "takes.json.refused"), GetParam().list) << "set aside as it was";
    found = s.store.Read(kSong);
    ASSERT_EQ(found.takes.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(found.takes[size_t(i)].number, i + 1);
        EXPECT_EQ(Contents(s.store.PathOf(kSong, found.takes[size_t(i)])),
                  Wav(i < 3 ? 100 * (i + 1) : 50, char('a' + i)))
            << "take " << i + 1 << " is the one sung then";
    }
    EXPECT_EQ(found.chosen, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedTakeList,
    ::testing::Values(DamageCase{"cut short", QByteArray(R"({"version":1,"takes":[{"number":1,"fi)")},
                      DamageCase{"no JSON", QByteArray("\xff\xfe\x00garbage", 10)}, DamageCase{"empty", QByteArray()},
                      DamageCase{"no list of takes", QByteArray(R"({"version":1,"chosen":3})")},
                      DamageCase{"larger than any list",
                                 QByteArray(R"({"version":1,"takes":[)") + QByteArray(17 * 1024 * 1024, ' ') + "]}"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// A list that lost its entries (a studio died between copying a take in and naming it) still numbers new
// takes past the files on disk.
TEST(TakeStore, NumbersGoPastTakeFilesTheListDoesNotName) {
    Store s;
    s.Add(kSong, 'a');
    const QString folder = s.store.FolderOf(kSong);
    Touch(folder + "take-005.wav", "left by a studio that died");
    Touch(folder + "take-007.wav.part", "cut short");
    EXPECT_EQ(s.Add(kSong, 'b').number, 8);
    EXPECT_EQ(Contents(folder + "take-005.wav"), QByteArray("left by a studio that died"));
    EXPECT_EQ(Contents(folder + "take-001.wav"), QByteArray(1000, 'a'));
}

}  // namespace
}  // namespace sonavel
