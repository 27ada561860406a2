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
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <stdexcept>

#include "workspace/SafeFile.h"

namespace sonavel {

namespace {

const QString kIndex = QStringLiteral("takes.json");
const QString kLock = QStringLiteral("takes.lock");
constexpr int kIndexVersion = 1;
// An entry is a few hundred bytes: this is tens of thousands of takes, and no list of ours is larger.
constexpr qint64 kLargestIndex = qint64{16} * 1024 * 1024;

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
    if (t.recovered) o.insert("recovered", true);
    return o;
}

TakeInfo TakeFromJson(const QJsonObject& o) {
    TakeInfo t;
    t.number = o.value("number").toInt();
    t.file = o.value("file").toString();
    t.made = QDateTime::fromString(o.value("made").toString(), Qt::ISODateWithMs);
    // Times of the file held in 32 bits from 0: what does not fit is held at the nearest end.
    auto ms = [&o](const char* field) {
        return static_cast<int32_t>(std::clamp<qint64>(o.value(field).toInteger(), 0, INT32_MAX));
    };
    t.lengthMs = ms("lengthMs");
    t.clipStartMs = ms("clipStartMs");
    t.clipLengthMs = ms("clipLengthMs");
    t.keySemitones = o.value("key").toInt();
    t.reduceVocals = o.value("reduceVocals").toBool();
    t.favourite = o.value("favourite").toBool();
    if (o.value("score").isDouble()) t.score = o.value("score").toInt();
    t.punchedInto = o.value("punchedInto").toInt();
    t.recovered = o.value("recovered").toBool();
    return t;
}

// A take's file name and its number: "take-007.wav" (".part" while it is copied in).
const QRegularExpression& TakeName() {
    static const QRegularExpression kName(QStringLiteral("^take-(\\d{1,9})\\.wav(\\.part)?$"));
    return kName;
}

// The length of a take's WAV from its header; 0 when it cannot be told.
int32_t WavLengthMs(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return 0;
    qint64 bytesPerSecond = 0;
    for (;;) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8) return 0;
        const qint64 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        const qint64 next = file.pos() + size + (size & 1);
        if (chunk.startsWith("fmt ") && size >= 16) {
            const QByteArray format = file.read(16);
            if (format.size() < 16) return 0;
            bytesPerSecond = qFromLittleEndian<quint32>(format.constData() + 8);
        } else if (chunk.startsWith("data")) {
            if (bytesPerSecond <= 0) return 0;
            // A recording cut short leaves a size past the file's end: what is there counts.
            const qint64 bytes = std::min(size, file.size() - file.pos());
            return static_cast<int32_t>(std::min<qint64>(bytes * 1000 / bytesPerSecond, INT32_MAX));
        }
        if (!file.seek(next)) return 0;
    }
}

// The takes of a folder whose list is lost, found again from their files: numbered by their names, made
// when their files were last written, the newest chosen.
SongTakes TakesOnDisk(const QString& folder) {
    SongTakes songTakes;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("take-*.wav")}, QDir::Files | QDir::NoSymLinks)) {
        const QRegularExpressionMatch name = TakeName().match(info.fileName());
        if (!name.hasMatch() || name.capturedLength(2) > 0) continue;
        TakeInfo take;
        take.number = name.captured(1).toInt();
        if (take.number <= 0) continue;
        take.file = info.fileName();
        take.made = info.lastModified().toUTC();
        take.lengthMs = WavLengthMs(info.filePath());
        songTakes.takes.push_back(take);
    }
    std::sort(songTakes.takes.begin(), songTakes.takes.end(),
              [](const TakeInfo& a, const TakeInfo& b) { return a.number < b.number; });
    if (!songTakes.takes.empty()) {
        songTakes.chosen = songTakes.takes.back().number;
        for (const TakeInfo& t : songTakes.takes) {
            if (!songTakes.lastOpened.isValid() || t.made > songTakes.lastOpened) songTakes.lastOpened = t.made;
        }
    }
    return songTakes;
}

// The highest take number the folder's files use, whatever the list says: a new take goes past it.
int HighestOnDisk(const QString& folder) {
    int highest = 0;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList({QStringLiteral("take-*")},
                                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch name = TakeName().match(entry);
        if (name.hasMatch()) highest = std::max(highest, name.captured(1).toInt());
    }
    return highest;
}

struct Index {
    SongTakes songTakes;
    bool damaged = false;  // there is a list and it cannot be read: songTakes holds the takes found on disk
};

Index ReadIndex(const QString& path) {
    Index index;
    SongTakes& songTakes = index.songTakes;
    const SmallFileRead file = ReadSmallFile(path, kLargestIndex);
    if (file.status == SmallFileRead::Status::kMissing) return index;
    QJsonParseError error{};
    const QJsonDocument doc =
        file.status == SmallFileRead::Status::kRead ? QJsonDocument::fromJson(file.bytes, &error) : QJsonDocument();
    if (doc.isNull() || error.error != QJsonParseError::NoError || !doc.isObject() ||
        !doc.object().value("takes").isArray()) {
        index.damaged = true;
        songTakes = TakesOnDisk(QFileInfo(path).path());
        return index;
    }
    const QJsonObject o = doc.object();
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
    return index;
}

// A damaged list goes aside (takes.json.refused, -2, ...) before a new one replaces it: nothing of it is lost.
void SetAside(const QString& path) {
    QString aside = path + QStringLiteral(".refused");
    for (int n = 2; QFileInfo(aside).exists() || QFileInfo(aside).isSymLink(); ++n) {
        aside = path + QStringLiteral(".refused-%1").arg(n);
    }
    QFile::rename(path, aside);
}

void WriteIndex(const QString& path, const SongTakes& songTakes, const QString& workspaceRoot) {
    QJsonArray takes;
    for (const TakeInfo& t : songTakes.takes) takes.append(ToJson(t));
    const QJsonObject o{{"version", kIndexVersion},
                        {"song", songTakes.song},
                        {"lastOpened", songTakes.lastOpened.toUTC().toString(Qt::ISODateWithMs)},
                        {"chosen", songTakes.chosen},
                        {"takes", takes}};
    const QString problem = WriteFileSafely(path, QJsonDocument(o).toJson(), workspaceRoot);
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
    : root_(workspaceRoot), folder_(QDir(workspaceRoot).filePath(QStringLiteral("Takes")) + QLatin1Char('/')) {}

QString TakeStore::FolderOf(const QString& song) const {
    if (song.isEmpty()) return folder_ + QStringLiteral("no-song/");
    // The song's path names its folder: one song, wherever it lies, has one take list.
    const QByteArray key = QCryptographicHash::hash(song.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return folder_ + QString::fromLatin1(key) + QLatin1Char('/');
}

SongTakes TakeStore::Read(const QString& song) const {
    SongTakes songTakes = ReadIndex(FolderOf(song) + kIndex).songTakes;
    songTakes.song = song;
    return songTakes;
}

template <typename Change>
void TakeStore::Update(const QString& song, Change&& change) {
    const QString folder = FolderOf(song);
    // The takes are the workspace's: a folder on the way that leads out of it is not written through.
    if (!LiesWithin(folder, root_)) {
        Fail(QStringLiteral("无法保存录音：文件夹“%1”通向工作区之外").arg(QDir::toNativeSeparators(folder)));
    }
    if (!QDir().mkpath(folder)) {
        Fail(QStringLiteral("无法创建录音文件夹“%1”").arg(QDir::toNativeSeparators(folder)));
    }
    QLockFile lock(folder + kLock);
    // A studio that holds it only reads and writes one small file.
    if (!lock.tryLock(5000)) Fail(QStringLiteral("录音列表正被另一个 Sonavel 使用，请稍后再试"));
    Index index = ReadIndex(folder + kIndex);
    if (index.damaged) SetAside(folder + kIndex);
    SongTakes& songTakes = index.songTakes;
    songTakes.song = song;
    change(songTakes);
    WriteIndex(folder + kIndex, songTakes, root_);
}

TakeInfo TakeStore::Add(const QString& song, const QString& wav, TakeInfo take) {
    Update(song, [&](SongTakes& songTakes) {
        // Numbers go on past every take the list names and every take file on disk (one a studio left before
        // its list named it, or one a lost list named): no take file is ever written over.
        int last = HighestOnDisk(FolderOf(song));
        for (const TakeInfo& t : songTakes.takes) last = std::max(last, t.number);
        take.number = last + 1;
        take.file = QStringLiteral("take-%1.wav").arg(take.number, 3, 10, QLatin1Char('0'));
        const QString target = FolderOf(song) + take.file;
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
        const SongTakes songTakes = ReadIndex(folder + kIndex).songTakes;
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
