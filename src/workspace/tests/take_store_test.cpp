// The take store: takes numbered and kept per song with what they were sung over, choosing, favourites and
// deleting, disk use, clearing songs not opened for a long time, and an index shared by two stores.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sonavel
