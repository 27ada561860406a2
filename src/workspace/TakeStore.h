// Every take kept on disk under the song it was sung to, with what it was sung over, which one is chosen,
// and clearing the takes of songs not opened for a long time.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonavel {

// One kept take: 第 number 遍 of its song.
struct TakeInfo {
    int number = 0;
    QString file;  // name inside the song's folder
    QDateTime made;
    int32_t lengthMs = 0;
    int32_t clipStartMs = 0;  // the clip it was sung over, in the song
    int32_t clipLengthMs = 0;
    int keySemitones = 0;
    bool reduceVocals = false;
    std::optional<int> score;  // 0..100 once something scores takes
    bool favourite = false;
    int punchedInto = 0;     // the take a punch-in re-sang a part of; 0 for a whole take
    bool recovered = false;  // found after the studio ended mid-take (a crash, a kill)
};

// The takes of one song, oldest first.
struct SongTakes {
    QString song;  // the song's file as it was opened (empty: takes sung without a song)
    QDateTime lastOpened;
    int chosen = 0;  // the number of the take the voice row plays and the mix uses; 0: none
    std::vector<TakeInfo> takes;

    const TakeInfo* Find(int number) const;
};

// Root/Takes/<song key>/takes.json with the takes' WAV files beside it. Every change re-reads the index
// under a lock of the song's folder and replaces it safely, so two studios working on one song lose
// nothing of each other's. GUI thread; blocks on the file system (a take is copied in once, when it ends).
// Failures throw std::runtime_error with one sentence.
class TakeStore {
public:
    explicit TakeStore(const QString& workspaceRoot);

    QString Folder() const { return folder_; }
    // The folder of a song's takes.
    QString FolderOf(const QString& song) const;
    QString PathOf(const QString& song, const TakeInfo& take) const { return FolderOf(song) + take.file; }

    // The song's takes as the index holds them (none when it has no index). A damaged index (unreadable, no
    // regular file, or too large) gives the takes found from their WAV files instead; the next change sets
    // it aside (takes.json.refused) and writes the takes found.
    SongTakes Read(const QString& song) const;
    // Copies wav in as the song's next take (its number and file are given here; past every take file on
    // disk, so none is written over); it becomes the chosen one.
    TakeInfo Add(const QString& song, const QString& wav, TakeInfo take);
    // number becomes the chosen take; false when the song has no such take.
    bool Choose(const QString& song, int number);
    void SetFavourite(const QString& song, int number, bool favourite);
    // The take's score against the song's notes (0..100; none: not scored).
    void SetScore(const QString& song, int number, std::optional<int> score);
    // Deletes a take and its file; when it was the chosen one, the newest take left is chosen.
    void Remove(const QString& song, int number);
    // The song was opened (its takes are not cleared as forgotten).
    void MarkOpened(const QString& song, const QDateTime& when);

    // Bytes the kept takes use on disk.
    qint64 DiskBytes() const;
    struct Forgotten {
        QStringList songs;  // as their takes name them
        int takes = 0;
        qint64 bytes = 0;
    };
    // Songs whose takes were last opened before cutoff, but keep. With remove, they go with their takes.
    Forgotten NotOpenedSince(const QDateTime& cutoff, const QString& keep, bool remove);

private:
    template <typename Change>
    void Update(const QString& song, Change&& change);

    QString root_;
    QString folder_;
};

// A size on disk as the singer reads it: "12.5 MB".
QString DiskSizeText(qint64 bytes);

}  // namespace sonavel
