// Finding a song's lyrics and remembering the choices made for it.
#include "lyrics/LyricsFinder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"

namespace sonavel::lyrics {

namespace {

// <song>.lrc before <song>.txt; "Song.LRC" counts as well.
QStringList BesideTheSong(const QString& songPath) {
    const QFileInfo song(songPath);
    QStringList found;
    // Listed once for both suffixes; only the fallback search below uses it.
    const QFileInfoList entries = song.dir().entryInfoList(QDir::Files | QDir::Readable);
    for (const char* suffix : {"lrc", "txt"}) {
        // completeBaseName drops just the last extension: "a.b.mp3" looks for "a.b.lrc", not
        // "a.lrc".
        const QString exact = song.dir().filePath(song.completeBaseName() + QLatin1Char('.') + QLatin1String(suffix));
        // The exact lower-case name wins over other spellings of the extension, so each suffix
        // adds at most one file.
        if (QFileInfo(exact).isFile()) {
            found << exact;
            continue;
        }
        for (const QFileInfo& entry : entries) {
            // Only the extension ignores letter case; the base name must match the song's exactly.
            if (entry.completeBaseName() == song.completeBaseName() &&
                entry.suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0) {
                found << entry.filePath();
                break;
            }
        }
    }
    return found;
}

QString KeyOf(const QString& songPath) {
    // Hashed because QSettings takes a "/" in a key as a group separator, which a raw path is full
    // of. A song moved or renamed gets a new key and so starts without its earlier choice.
    const QByteArray path = QFileInfo(songPath).absoluteFilePath().toUtf8();
    return QStringLiteral("lyrics/") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex());
}

}  // namespace

FindResult FindLyrics(const QString& songPath, const QString& chosen) {
    FindResult result;
    QStringList files;
    // A chosen file that is gone is passed over without an entry in problems.
    if (!chosen.isEmpty() && QFileInfo(chosen).isFile()) files << chosen;
    for (const QString& file : BesideTheSong(songPath)) {
        // A chosen file that also lies beside the song is not read, or reported, twice.
        if (!files.contains(file)) files << file;
    }
    for (const QString& file : files) {
        try {
            result.found = FoundLyrics{ReadLyricsFile(file), file};
            return result;
        } catch (const LyricsError& error) {
            result.problems << error.Sentence();
        }
    }
    // Reached only when no file could be read; problems gathered above stay in the result even if
    // the tags supply lyrics.
    if (std::optional<Lyrics> tagged = ReadTagLyrics(songPath)) result.found = FoundLyrics{std::move(*tagged), {}};
    return result;
}

SongLyricsChoice RecallChoice(const QString& songPath) {
    QSettings settings;
    const QString key = KeyOf(songPath);
    // A song never remembered gives an empty file and an advance of 0.
    return {settings.value(key + QStringLiteral("/file")).toString(),
            settings.value(key + QStringLiteral("/advanceMs"), 0).toInt()};
}

void RememberChoice(const QString& songPath, const SongLyricsChoice& choice) {
    QSettings settings;
    const QString key = KeyOf(songPath);
    // The hash cannot be turned back into a path, so the path is stored in clear too; RecallChoice
    // does not read it.
    settings.setValue(key + QStringLiteral("/song"), QFileInfo(songPath).absoluteFilePath());
    settings.setValue(key + QStringLiteral("/file"), choice.file);
    settings.setValue(key + QStringLiteral("/advanceMs"), choice.advanceMs);
}

}  // namespace sonavel::lyrics
