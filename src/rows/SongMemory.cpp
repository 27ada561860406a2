// Songs' settings kept in the studio's settings under a hash of the song's path.
#include "rows/SongMemory.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#include "dsp/KeyShift.h"

namespace sonavel {

namespace {

// The path is made absolute first, so a relative and an absolute spelling of one file share a key.
// Hashing also keeps the path's own slashes out of the key, where QSettings would read them as
// nested groups.
QString KeyOf(const QString& songPath) {
    const QByteArray path = QFileInfo(songPath).absoluteFilePath().toUtf8();
    return QStringLiteral("song/") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex());
}

}  // namespace

std::optional<SongSettings> RecallSong(const QString& songPath) {
    const QSettings settings;
    const QString key = KeyOf(songPath);
    // The clip's end stands for the whole entry: without it the song counts as never kept.
    if (!settings.contains(key + QStringLiteral("/clipEndFrames"))) return std::nullopt;
    // The settings file is the user's to edit: what is out of range is held to the studio's range.
    bool startOk = false;
    bool endOk = false;
    bool keyOk = false;
    SongSettings s;
    s.clipStartFrames = settings.value(key + QStringLiteral("/clipStartFrames")).toInt(&startOk);
    s.clipEndFrames = settings.value(key + QStringLiteral("/clipEndFrames")).toInt(&endOk);
    s.sound.keySemitones = settings.value(key + QStringLiteral("/key")).toInt(&keyOk);
    s.sound.reduceVocals = settings.value(key + QStringLiteral("/reduceVocals")).toBool();
    // toInt reports a missing or unreadable number as not ok, so one bad number discards the
    // entire entry. A clip that ends before it starts is discarded too, while a key out of range
    // is only clamped below.
    if (!startOk || !endOk || !keyOk || s.clipStartFrames < 0 || s.clipEndFrames < s.clipStartFrames) {
        return std::nullopt;
    }
    s.sound.keySemitones = std::clamp(s.sound.keySemitones, -dsp::kStudioKeyLimit, dsp::kStudioKeyLimit);
    return s;
}

void RememberSong(const QString& songPath, const SongSettings& s) {
    QSettings settings;
    const QString key = KeyOf(songPath);
    // Written for whoever reads the settings, since the hash cannot be turned back into a path;
    // RecallSong does not use it.
    settings.setValue(key + QStringLiteral("/song"), QFileInfo(songPath).absoluteFilePath());
    settings.setValue(key + QStringLiteral("/clipStartFrames"), s.clipStartFrames);
    settings.setValue(key + QStringLiteral("/clipEndFrames"), s.clipEndFrames);
    settings.setValue(key + QStringLiteral("/key"), s.sound.keySemitones);
    settings.setValue(key + QStringLiteral("/reduceVocals"), s.sound.reduceVocals);
}

}  // namespace sonavel
