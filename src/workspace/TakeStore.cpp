// The take index: JSON beside the takes' files, replaced safely under a lock of its folder.
#include "workspace/TakeStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <algorithm>
#include <stdexcept>

#include "workspace/SafeFile.h"

namespace sonavel {

namespace {

const QString kIndex = QStringLiteral("takes.json");
const QString kLock = QStringLiteral("takes.lock");
constexpr int kIndexVersion = 1;

[[noreturn]] void Fail(const QString& sentence) { throw std::runtime_error(sentence.toStdString()); }

QJsonObject ToJson(const TakeInfo& t) {
    QJsonObject o{{"number", t.number},
                  {"file", t.file},
                  {"made", t.made.toUTC().toString(Qt::ISODateWithMs)},
                  {"lengthMs", t.lengthMs},
                  {"clipStartMs", t.clipStartMs},
                  {"clipLengthMs", t.clipLengthMs},
                  {"key", t.keySemitones},
                  {"reduceVocals", t.reduceVocals},
                  {"favourite", t.favourite},
                  {"score", t.score ? QJsonValue(*t.score) : QJsonValue()}};
    if (t.punchedInto != 0) o.insert("punchedInto", t.punchedInto);
    return o;
}

TakeInfo TakeFromJson(const QJsonObject& o) {
    TakeInfo t;
    t.number = o.value("number").toInt();
    t.file = o.value("file").toString();
    t.made = QDateTime::fromString(o.value("made").toString(), Qt::ISODateWithMs);
    t.lengthMs = o.value("lengthMs").toInt();
    t.clipStartMs = o.value("clipStartMs").toInt();
    t.clipLengthMs = o.value("clipLengthMs").toInt();
    t.keySemitones = o.value("key").toInt();
    t.reduceVocals = o.value("reduceVocals").toBool();
    t.favourite = o.value("favourite").toBool();
    if (o.value("score").isDouble()) t.score = o.value("score").toInt();
    t.punchedInto = o.value("punchedInto").toInt();
    return t;
}

SongTakes ReadIndex(const QString& path) {
    SongTakes songTakes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return songTakes;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    songTakes.song = o.value("song").toString();
    songTakes.lastOpened = QDateTime::fromString(o.value("lastOpened").toString(), Qt::ISODateWithMs);
    songTakes.chosen = o.value("chosen").toInt();
    const QJsonArray entries = o.value("takes").toArray();
    for (const auto& v : entries) {
        TakeInfo t = TakeFromJson(v.toObject());
        // A take is its file: an entry whose name could leave the folder is no take of ours.
        if (t.number > 0 && !t.file.isEmpty() && !t.file.contains(QLatin1Char('/')) &&
            !t.file.contains(QLatin1Char('\\')) && !t.file.startsWith(QLatin1Char('.'))) {
            songTakes.takes.push_back(t);
        }
    }
    return songTakes;
}

void WriteIndex(const QString& path, const SongTakes& songTakes) {
    QJsonArray takes;
    for (const TakeInfo& t : songTakes.takes) takes.append(ToJson(t));
    const QJsonObject o{{"version", kIndexVersion},
                        {"song", songTakes.song},
                        {"lastOpened", songTakes.lastOpened.toUTC().toString(Qt::ISODateWithMs)},
                        {"chosen", songTakes.chosen},
                        {"takes", takes}};
    const QString problem = WriteFileSafely(path, QJsonDocument(o).toJson());
    if (!problem.isEmpty()) {
        Fail(QStringLiteral("无法保存录音列表“%1”：%2").arg(QDir::toNativeSeparators(path), problem));
    }
}

qint64 FolderBytes(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

}  // namespace

const TakeInfo* SongTakes::Find(int number) const {
    for (const TakeInfo& t : takes) {
        if (t.number == number) return &t;
    }
    return nullptr;
}

TakeStore::TakeStore(const QString& workspaceRoot)
    : folder_(QDir(workspaceRoot).filePath(QStringLiteral("Takes")) + QLatin1Char('/')) {}

QString TakeStore::FolderOf(const QString& song) const {
    if (song.isEmpty()) return folder_ + QStringLiteral("no-song/");
    // The song's path names its folder: one song, wherever it lies, has one take list.
    const QByteArray key = QCryptographicHash::hash(song.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return folder_ + QString::fromLatin1(key) + QLatin1Char('/');
}

SongTakes TakeStore::Read(const QString& song) const {
    SongTakes songTakes = ReadIndex(FolderOf(song) + kIndex);
    songTakes.song = song;
    return songTakes;
}

template <typename Change>
void TakeStore::Update(const QString& song, Change&& change) {
    const QString folder = FolderOf(song);
    if (!QDir().mkpath(folder)) {
        Fail(QStringLiteral("无法创建录音文件夹“%1”").arg(QDir::toNativeSeparators(folder)));
    }
    QLockFile lock(folder + kLock);
    // A studio that holds it only reads and writes one small file.
    if (!lock.tryLock(5000)) Fail(QStringLiteral("录音列表正被另一个 Sonavel 使用，请稍后再试"));
    SongTakes songTakes = ReadIndex(folder + kIndex);
    songTakes.song = song;
    change(songTakes);
    WriteIndex(folder + kIndex, songTakes);
}

TakeInfo TakeStore::Add(const QString& song, const QString& wav, TakeInfo take) {
    Update(song, [&](SongTakes& songTakes) {
        int last = 0;
        for (const TakeInfo& t : songTakes.takes) last = std::max(last, t.number);
        take.number = last + 1;
        take.file = QStringLiteral("take-%1.wav").arg(take.number, 3, 10, QLatin1Char('0'));
        const QString target = FolderOf(song) + take.file;
        // A file left by a studio that died before its index named it is no take: it makes room.
        QFile::remove(target);
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        if (!QFile::copy(wav, part) || !QFile::rename(part, target)) {
            QFile::remove(part);
            Fail(QStringLiteral("无法保存这一遍录音到“%1”").arg(QDir::toNativeSeparators(FolderOf(song))));
        }
        songTakes.takes.push_back(take);
        songTakes.chosen = take.number;
        songTakes.lastOpened = take.made;
    });
    return take;
}

bool TakeStore::Choose(const QString& song, int number) {
    bool found = false;
    Update(song, [&](SongTakes& songTakes) {
        found = songTakes.Find(number) != nullptr;
        if (found) songTakes.chosen = number;
    });
    return found;
}

void TakeStore::SetFavourite(const QString& song, int number, bool favourite) {
    Update(song, [&](SongTakes& songTakes) {
        for (TakeInfo& t : songTakes.takes) {
            if (t.number == number) t.favourite = favourite;
        }
    });
}

void TakeStore::SetScore(const QString& song, int number, std::optional<int> score) {
    Update(song, [&](SongTakes& songTakes) {
        for (TakeInfo& t : songTakes.takes) {
            if (t.number == number) t.score = score;
        }
    });
}

void TakeStore::Remove(const QString& song, int number) {
    Update(song, [&](SongTakes& songTakes) {
        auto it = std::find_if(songTakes.takes.begin(), songTakes.takes.end(),
                               [number](const TakeInfo& t) { return t.number == number; });
        if (it == songTakes.takes.end()) return;
        const QString path = FolderOf(song) + it->file;
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            Fail(QStringLiteral("无法删除“%1”").arg(QDir::toNativeSeparators(path)));
        }
        songTakes.takes.erase(it);
        if (songTakes.chosen == number) songTakes.chosen = songTakes.takes.empty() ? 0 : songTakes.takes.back().number;
    });
}

void TakeStore::MarkOpened(const QString& song, const QDateTime& when) {
    Update(song, [&](SongTakes& songTakes) { songTakes.lastOpened = when; });
}

qint64 TakeStore::DiskBytes() const { return FolderBytes(folder_); }

TakeStore::Forgotten TakeStore::NotOpenedSince(const QDateTime& cutoff, const QString& keep, bool remove) {
    Forgotten forgotten;
    const QString kept = QFileInfo(FolderOf(keep)).absoluteFilePath();
    for (const QString& name : QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = folder_ + name + QLatin1Char('/');
        if (QFileInfo(folder).absoluteFilePath() == kept) continue;
        const SongTakes songTakes = ReadIndex(folder + kIndex);
        if (!songTakes.lastOpened.isValid() || songTakes.lastOpened >= cutoff) continue;
        forgotten.songs << songTakes.song;
        forgotten.takes += int(songTakes.takes.size());
        forgotten.bytes += FolderBytes(folder);
        if (remove) {
            // The lock keeps out a studio that opens this song right now; it goes last, with the folder.
            QLockFile lock(folder + kLock);
            if (lock.tryLock(0)) {
                QDir dir(folder);
                for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                    if (entry != kLock) dir.remove(entry);
                }
                lock.unlock();
                QDir().rmdir(folder);
            }
        }
    }
    return forgotten;
}

QString DiskSizeText(qint64 bytes) {
    if (bytes < qint64{1024} * 1024) return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace sonavel
