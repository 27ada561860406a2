// Session JSON: its versioned format, its safe replacement, and the session each running studio holds.
#include "workspace/SessionFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <iterator>

#include "workspace/SafeFile.h"

namespace sonavel {

namespace {

const QString kFormat = QStringLiteral("sonavel-session");
constexpr int kMaxSecondSessions = 64;

QJsonObject LevelJson(int32_t volume, bool on) { return {{"volume", volume}, {"soundOn", on}}; }

bool IsInt(const QJsonValue& v) { return v.isDouble() && v.toDouble() == double(v.toInteger()); }

// A whole number of the file within [lowest, highest], compared in 64 bits (toInt() would make 0 of what
// does not fit in 32).
bool Within(const QJsonValue& v, qint64 lowest, qint64 highest) {
    return IsInt(v) && v.toInteger() >= lowest && v.toInteger() <= highest;
}

// The lyrics are moved against the song by far less than this; more is no setting of ours.
constexpr qint64 kLargestLyricsOffsetMs = qint64{24} * 60 * 60 * 1000;

// Reverbs by name in the file, so that a hand-read session says what it means.
const QString kReverbNames[] = {QStringLiteral("dry"), QStringLiteral("smallRoom"), QStringLiteral("hall")};

QJsonValue ReverbJson(int amount) {
    return amount >= 0 && amount < int(std::size(kReverbNames)) ? kReverbNames[amount] : kReverbNames[0];
}

// The reverb a name stands for; -1 for a name of none. An absent field is dry.
int ReverbOf(const QJsonValue& v) {
    if (v.isUndefined()) return 0;
    for (int i = 0; i < int(std::size(kReverbNames)); ++i) {
        if (v.toString() == kReverbNames[i]) return i;
    }
    return -1;
}

}  // namespace

SessionFile::SessionFile(const QString& workspaceRoot, bool secondStudio) : root_(workspaceRoot) {
    const QDir root(workspaceRoot);
    if (!secondStudio) {
        path_ = root.filePath(QStringLiteral("Session.json"));
    } else {
        TakeSecondSlot(root);
    }
    // Where the system has no unnamed temporary files, a write a kill cut short leaves its new file beside
    // the session ("Session.json.a1B2c3"); the session itself is the old one, whole.
    const QString name = QFileInfo(path_).fileName();
    const QRegularExpression unfinished(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(name)));
    for (const QString& entry : root.entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden)) {
        if (unfinished.match(entry).hasMatch()) QFile::remove(root.filePath(entry));
    }
}

void SessionFile::TakeSecondSlot(const QDir& root) {
    for (int n = 2; n < kMaxSecondSessions && !lock_; ++n) {
        auto lock = std::make_unique<QLockFile>(root.filePath(QStringLiteral("Session-%1.lock").arg(n)));
        // Age means nothing: a studio may run for days; a lock whose process is gone is taken over.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) continue;
        lock_ = std::move(lock);
        path_ = root.filePath(QStringLiteral("Session-%1.json").arg(n));
    }
    // Sixty-three studios at once: the last works without a session of its own that comes back.
    if (!lock_) path_ = root.filePath(QStringLiteral("Session-%1.json").arg(kMaxSecondSessions));
}

SessionFile::~SessionFile() = default;

QByteArray SessionFile::Encode(const SessionData& d) {
    QJsonObject song;
    if (!d.song.isEmpty()) {
        song = {{"file", d.song}, {"clipStartFrames", d.clipStartFrames}, {"clipEndFrames", d.clipEndFrames}};
    }
    const QJsonObject o{
        {"format", kFormat},
        {"version", kVersion},
        {"saved", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {"song", d.song.isEmpty() ? QJsonValue() : QJsonValue(song)},
        {"key", d.keySemitones},
        {"reduceVocals", d.reduceVocals},
        {"normaliseLoudness", d.normaliseLoudness},
        {"voice", LevelJson(d.voiceVolume, d.voiceOn)},
        {"music", LevelJson(d.musicVolume, d.musicOn)},
        {"lyricsOffsetMs", d.lyricsOffsetMs},
        {"takeSong", d.takeSong},
        {"chosenTake", d.chosenTake},
        {"monitor", QJsonObject{{"on", d.monitoring}, {"reverb", ReverbJson(d.monitorReverb)}}},
        {"voiceReverb", ReverbJson(d.voiceReverb)},
        {"voiceEffect", QJsonObject{{"name", d.voiceEffect}, {"chain", d.voiceEffectChain}}},
    };
    return QJsonDocument(o).toJson();
}

SessionRead SessionFile::Decode(const QByteArray& bytes) {
    SessionRead read;
    read.status = SessionRead::Status::kRefused;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        read.problem = QStringLiteral("上次的工作记录已损坏（%1），本次从空白开始").arg(error.errorString());
        return read;
    }
    const QJsonObject o = doc.object();
    if (o.value("format").toString() != kFormat || !IsInt(o.value("version"))) {
        read.problem = QStringLiteral("上次的工作记录不是 Sonavel 的工作记录，本次从空白开始");
        return read;
    }
    const qint64 version = o.value("version").toInteger();
    if (version > kVersion) {
        read.problem =
            QStringLiteral("上次的工作记录来自更新版本的 Sonavel（格式 %1，本程序只认识到 %2），本次从空白开始")
                .arg(version)
                .arg(kVersion);
        return read;
    }
    // Every field a version 1 session has, of its type: a half-written or hand-edited file is refused whole
    // rather than restored in part.
    const QJsonValue song = o.value("song");
    const QJsonObject voice = o.value("voice").toObject();
    const QJsonObject music = o.value("music").toObject();
    const bool whole =
        version >= 1 && (song.isNull() || song.isObject()) && IsInt(o.value("key")) &&
        o.value("reduceVocals").isBool() && o.value("normaliseLoudness").isBool() && IsInt(voice.value("volume")) &&
        voice.value("soundOn").isBool() && IsInt(music.value("volume")) && music.value("soundOn").isBool() &&
        IsInt(o.value("lyricsOffsetMs")) && o.value("takeSong").isString() && IsInt(o.value("chosenTake"));
    const QJsonObject s = song.toObject();
    const bool songWhole = song.isNull() || (s.value("file").isString() && !s.value("file").toString().isEmpty() &&
                                             IsInt(s.value("clipStartFrames")) && IsInt(s.value("clipEndFrames")));
    // Fields that came later are optional; present, they are held to their type like the rest.
    const QJsonValue monitorValue = o.value("monitor");
    const QJsonObject monitor = monitorValue.toObject();
    const bool monitorWhole = monitorValue.isUndefined() || (monitorValue.isObject() && monitor.value("on").isBool() &&
                                                             ReverbOf(monitor.value("reverb")) >= 0);
    const bool reverbWhole = ReverbOf(o.value("voiceReverb")) >= 0;
    const QJsonValue effectValue = o.value("voiceEffect");
    const QJsonObject effect = effectValue.toObject();
    const bool effectWhole = effectValue.isUndefined() || (effectValue.isObject() && effect.value("name").isString() &&
                                                           effect.value("chain").isString());
    if (!whole || !songWhole || !monitorWhole || !reverbWhole || !effectWhole) {
        read.problem = QStringLiteral("上次的工作记录已损坏（缺少内容），本次从空白开始");
        return read;
    }
    // Times and numbers the studio works with in 32 bits: out of their range, the file is damaged.
    const bool inRange = (song.isNull() || (Within(s.value("clipStartFrames"), 0, INT32_MAX) &&
                                            Within(s.value("clipEndFrames"), 0, INT32_MAX))) &&
                         Within(o.value("lyricsOffsetMs"), -kLargestLyricsOffsetMs, kLargestLyricsOffsetMs) &&
                         Within(o.value("chosenTake"), 0, INT32_MAX);
    if (!inRange) {
        read.problem = QStringLiteral("上次的工作记录已损坏（数值超出范围），本次从空白开始");
        return read;
    }
    SessionData& d = read.data;
    d.song = s.value("file").toString();
    d.clipStartFrames = s.value("clipStartFrames").toInt();
    d.clipEndFrames = s.value("clipEndFrames").toInt();
    d.keySemitones = o.value("key").toInt();
    d.reduceVocals = o.value("reduceVocals").toBool();
    d.normaliseLoudness = o.value("normaliseLoudness").toBool();
    d.voiceVolume = voice.value("volume").toInt();
    d.voiceOn = voice.value("soundOn").toBool();
    d.musicVolume = music.value("volume").toInt();
    d.musicOn = music.value("soundOn").toBool();
    d.lyricsOffsetMs = o.value("lyricsOffsetMs").toInt();
    d.takeSong = o.value("takeSong").toString();
    d.chosenTake = o.value("chosenTake").toInt();
    d.monitoring = monitor.value("on").toBool();
    d.monitorReverb = ReverbOf(monitor.value("reverb"));
    d.voiceReverb = ReverbOf(o.value("voiceReverb"));
    d.voiceEffect = effect.value("name").toString();
    d.voiceEffectChain = effect.value("chain").toString();
    read.status = SessionRead::Status::kRead;
    return read;
}

SessionRead SessionFile::Read() const {
    // A session is a few hundred bytes; anything past this is no session of ours.
    constexpr qint64 kLargestSession = qint64{16} * 1024 * 1024;
    const SmallFileRead file = ReadSmallFile(path_, kLargestSession);
    switch (file.status) {
        case SmallFileRead::Status::kMissing:
            return {};
        case SmallFileRead::Status::kUnreadable:
            return {SessionRead::Status::kRefused,
                    {},
                    QStringLiteral("无法读取上次的工作记录（%1），本次从空白开始").arg(file.problem)};
        case SmallFileRead::Status::kRefused:
        case SmallFileRead::Status::kRead:
            break;
    }
    SessionRead read =
        file.status == SmallFileRead::Status::kRead
            ? Decode(file.bytes)
            : SessionRead{SessionRead::Status::kRefused,
                          {},
                          QStringLiteral("上次的工作记录已损坏（%1），本次从空白开始").arg(file.problem)};
    if (read.status == SessionRead::Status::kRefused) {
        const QString aside = path_ + QStringLiteral(".refused");
        QFile::remove(aside);
        QFile::rename(path_, aside);
    }
    return read;
}

QString SessionFile::Write(const SessionData& data) const { return WriteFileSafely(path_, Encode(data), root_); }

void SessionFile::Forget() const { QFile::remove(path_); }

}  // namespace sonavel
