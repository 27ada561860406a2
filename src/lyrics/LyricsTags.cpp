// Lyrics frames of ID3v2 (USLT, SYLT) and WMA's lyrics attribute, through TagLib.
#include "lyrics/LyricsTags.h"

#include <taglib/asffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <zlib.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <memory>

#include "lyrics/LyricsText.h"

namespace sonavel::lyrics {

namespace {

QString FromTag(const TagLib::String& text) { return QString::fromStdWString(text.toWString()); }
TagLib::String ToTag(const QString& text) { return TagLib::String(text.toStdWString()); }

bool HasStamps(const QString& text) {
    static const QRegularExpression kStamp(QStringLiteral("\\[\\d{1,4}:\\d{1,2}([.:]\\d{1,3})?\\]"));
    return kStamp.match(text).hasMatch();
}

// Unsynchronised words: LRC when they carry stamps (many tools store an LRC there), else a line each.
std::optional<Lyrics> FromText(const QString& text, const QString& songPath) {
    if (text.trimmed().isEmpty()) return std::nullopt;
    if (HasStamps(text)) {
        try {
            Lyrics lyrics = ParseLrc(text, songPath);
            lyrics.format = Format::kTags;
            return lyrics;
        } catch (const LyricsError&) {
            // Not LRC after all: read as plain words below.
        }
    }
    Lyrics lyrics;
    lyrics.format = Format::kTags;
    lyrics.timed = false;
    for (const QString& row : text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")))) {
        if (!row.trimmed().isEmpty()) lyrics.lines.push_back(LyricLine{0, 0, row.trimmed(), {}, {}});
    }
    if (lyrics.lines.empty()) return std::nullopt;
    return lyrics;
}

// Synchronised lyrics: an entry opening with a line feed starts a line and the entries up to the next one
// are its syllables; without any such mark, every entry is a line.
std::optional<Lyrics> FromSynced(const TagLib::ID3v2::SynchronizedLyricsFrame& frame, double msPerMpegFrame) {
    const auto entries = frame.synchedText();
    if (entries.isEmpty()) return std::nullopt;
    // A tag's time is any 32-bit number: one past the latest a lyric can be held at is held there.
    bool held = false;
    auto ms = [&](unsigned time) {
        const double exact = frame.timestampFormat() == TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMpegFrames
                                 ? double(time) * msPerMpegFrame
                                 : double(time);
        held = held || exact > kLatestMs;
        return static_cast<int32_t>(std::min(exact, double(kLatestMs)));
    };
    bool marked = false;
    for (const auto& entry : entries) {
        const QString text = FromTag(entry.text);
        if (text.startsWith(QLatin1Char('\n')) || text.startsWith(QLatin1Char('\r'))) marked = true;
    }
    Lyrics lyrics;
    lyrics.format = Format::kTags;
    for (const auto& entry : entries) {
        QString text = FromTag(entry.text);
        const bool newLine =
            !marked || text.startsWith(QLatin1Char('\n')) || text.startsWith(QLatin1Char('\r')) || lyrics.lines.empty();
        while (text.startsWith(QLatin1Char('\n')) || text.startsWith(QLatin1Char('\r'))) text.remove(0, 1);
        text.remove(QLatin1Char('\r'));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (newLine) {
            LyricLine line;
            line.startMs = ms(entry.time);
            lyrics.lines.push_back(line);
        }
        if (marked) {
            lyrics.lines.back().syllables.push_back(Syllable{ms(entry.time), 0, text});
        }
        lyrics.lines.back().text += text;
    }
    // Ends: the next syllable or line; the text carries no stamps any more, so read through LRC's finishing.
    Lyrics timed;
    timed.format = Format::kTags;
    QString lrc;
    for (const LyricLine& line : lyrics.lines) {
        lrc += LrcStamp(line.startMs);
        if (line.syllables.size() > 1) {
            for (const Syllable& s : line.syllables)
                lrc += LrcStamp(s.startMs, QLatin1Char('<'), QLatin1Char('>')) + s.text;
        } else {
            lrc += line.text;
        }
        lrc += QLatin1Char('\n');
    }
    try {
        timed = ParseLrc(lrc, QString());
    } catch (const LyricsError&) {
        return std::nullopt;
    }
    timed.format = Format::kTags;
    if (held) timed.notices << QStringLiteral("歌曲标签里的同步歌词有的时间超出了歌曲的长度，按最晚的时间算。");
    return timed;
}

std::optional<Lyrics> FromId3(TagLib::ID3v2::Tag* tag, double msPerMpegFrame, const QString& songPath) {
    if (tag == nullptr) return std::nullopt;
    // Lyrics before other kinds of synchronised text (chords, trivia).
    const TagLib::ID3v2::SynchronizedLyricsFrame* chosen = nullptr;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("SYLT")) {
        const auto* synced = dynamic_cast<const TagLib::ID3v2::SynchronizedLyricsFrame*>(frame);
        if (synced == nullptr || synced->synchedText().isEmpty()) continue;
        if (chosen == nullptr || (chosen->type() != TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics &&
                                  synced->type() == TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics)) {
            chosen = synced;
        }
    }
    if (chosen != nullptr) {
        if (std::optional<Lyrics> lyrics = FromSynced(*chosen, msPerMpegFrame)) return lyrics;
    }
    for (TagLib::ID3v2::Frame* frame : tag->frameList("USLT")) {
        const auto* plain = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame);
        if (plain == nullptr) continue;
        if (std::optional<Lyrics> lyrics = FromText(FromTag(plain->text()), songPath)) return lyrics;
    }
    return std::nullopt;
}

TagLib::ByteVector Language(const Lyrics& lyrics) {
    for (const LyricLine& line : lyrics.lines) {
        for (QChar c : line.text) {
            if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return TagLib::ByteVector("chi", 3);
        }
    }
    return TagLib::ByteVector("eng", 3);
}

// Bounds on what a song's tag may make the tag library hold: a tag's frames as stored, and each compressed frame
// once inflated (a frame of a few kilobytes can inflate to gigabytes).
constexpr qint64 kMaxTagBytes = 64 << 20;
constexpr uLong kMaxInflatedFrameBytes = 16 << 20;

struct EndInflate {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Whether the zlib data inflates to no more than the bound, inflated into a small window that is thrown away.
bool InflatesWithin(const QByteArray& data, uLong limit) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    const std::unique_ptr<z_stream, EndInflate> stream(&zs);
    std::array<Bytef, 64 << 10> window{};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    for (;;) {
        zs.next_out = window.data();
        zs.avail_out = uInt(window.size());
        const int status = inflate(&zs, Z_NO_FLUSH);
        if (zs.total_out > limit) return false;
        if (status == Z_STREAM_END) return true;
        // Damaged data ends here for the tag library as well.
        if (status != Z_OK) return true;
        if (zs.avail_in == 0 && zs.avail_out != 0) return true;
    }
}

quint32 BigEndian(const QByteArray& b, qsizetype at) {
    return quint32(uint8_t(b[at])) << 24 | quint32(uint8_t(b[at + 1])) << 16 | quint32(uint8_t(b[at + 2])) << 8 |
           quint32(uint8_t(b[at + 3]));
}
quint32 SyncSafe(const QByteArray& b, qsizetype at) {
    return quint32(uint8_t(b[at]) & 0x7F) << 21 | quint32(uint8_t(b[at + 1]) & 0x7F) << 14 |
           quint32(uint8_t(b[at + 2]) & 0x7F) << 7 | quint32(uint8_t(b[at + 3]) & 0x7F);
}
QByteArray WithoutUnsynchronisation(QByteArray bytes) { return bytes.replace(QByteArray("\xFF\x00", 2), "\xFF"); }

// Whether an ID3v2 tag (its 10-byte header first) is one the tag library may read: no larger than the bound, and
// every compressed frame (ID3v2.3 and 2.4) inflating within the bound.
bool TagWithinBounds(QIODevice& in) {
    const QByteArray header = in.read(10);
    if (header.size() < 10 || !header.startsWith("ID3")) return true;
    const int version = uint8_t(header[3]);
    const auto flags = uint8_t(header[5]);
    const qint64 size = SyncSafe(header, 6);
    if (size > kMaxTagBytes) return false;
    if (version != 3 && version != 4) return true;  // ID3v2.2 frames are never compressed
    QByteArray tag = in.read(size);
    if (version == 3 && (flags & 0x80) != 0) tag = WithoutUnsynchronisation(tag);
    qsizetype at = 0;
    if ((flags & 0x40) != 0 && tag.size() >= 4) {
        at = version == 3 ? 4 + qsizetype(BigEndian(tag, 0)) : qsizetype(SyncSafe(tag, 0));
    }
    while (at + 10 <= tag.size() && tag[at] != 0) {
        const qint64 frameSize = version == 4 ? SyncSafe(tag, at + 4) : BigEndian(tag, at + 4);
        const auto format = uint8_t(tag[at + 9]);
        const qsizetype data = at + 10;
        if (frameSize > tag.size() - data) break;  // the library stops at a frame that runs past the tag
        const bool compressed = version == 3 ? (format & 0x80) != 0 : (format & 0x08) != 0;
        if (compressed) {
            // What precedes the compressed bytes: ID3v2.3's inflated size and group byte; ID3v2.4's group byte
            // and data length.
            qsizetype skip = 0;
            if (version == 3) {
                skip = 4 + ((format & 0x20) != 0 ? 1 : 0) + ((format & 0x40) != 0 ? 1 : 0);
            } else {
                skip = ((format & 0x40) != 0 ? 1 : 0) + ((format & 0x01) != 0 ? 4 : 0);
            }
            QByteArray body = tag.mid(data + skip, qsizetype(frameSize) - skip);
            if (version == 4 && (format & 0x02) != 0) body = WithoutUnsynchronisation(body);
            if (!InflatesWithin(body, kMaxInflatedFrameBytes)) return false;
        }
        at = data + qsizetype(frameSize);
    }
    return true;
}

// The song's ID3v2 tag at the file's start (MP3) or in a WAV's "id3 " chunk, within bounds; true when there is
// none.
bool SongTagWithinBounds(const QString& songPath, bool wav) {
    QFile file(songPath);
    if (!file.open(QIODevice::ReadOnly)) return true;  // the tag library finds nothing either
    if (!wav) return TagWithinBounds(file);
    if (file.read(12).size() < 12) return true;
    for (;;) {
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8) return true;
        const quint32 length = quint32(uint8_t(chunk[4])) | quint32(uint8_t(chunk[5])) << 8 |
                               quint32(uint8_t(chunk[6])) << 16 | quint32(uint8_t(chunk[7])) << 24;
        const QByteArray id = chunk.left(4).toLower();
        if (id == "id3 ") return TagWithinBounds(file);
        if (!file.seek(file.pos() + qint64(length) + (length & 1))) return true;
    }
}

[[noreturn]] void Fail(const QString& path, const QString& why) {
    throw LyricsError(QStringLiteral("无法把歌词写入“%1”：%2。").arg(QFileInfo(path).fileName(), why));
}

}  // namespace

std::optional<Lyrics> ReadTagLyrics(const QString& songPath) {
    const QByteArray name = QFile::encodeName(songPath);
    const QString suffix = QFileInfo(songPath).suffix().toLower();
    if (suffix == QLatin1String("wma") || suffix == QLatin1String("asf")) {
        TagLib::ASF::File file(name.constData(), false);
        if (!file.isValid() || file.tag() == nullptr) return std::nullopt;
        for (const char* key : {"WM/Lyrics", "LYRICS"}) {
            const TagLib::ASF::AttributeList values = file.tag()->attribute(key);
            for (const auto& value : values) {
                if (std::optional<Lyrics> lyrics = FromText(FromTag(value.toString()), songPath)) return lyrics;
            }
        }
        return std::nullopt;
    }
    // A tag that would inflate beyond what lyrics can need is not given to the tag library.
    if (suffix != QLatin1String("wma") && suffix != QLatin1String("asf") &&
        !SongTagWithinBounds(songPath, suffix == QLatin1String("wav"))) {
        return std::nullopt;
    }
    if (suffix == QLatin1String("wav")) {
        TagLib::RIFF::WAV::File file(name.constData(), false);
        if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
        return FromId3(file.ID3v2Tag(), 1152.0 * 1000.0 / 44100.0, songPath);
    }
    TagLib::MPEG::File file(name.constData(), true);
    if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
    double msPerFrame = 1152.0 * 1000.0 / 44100.0;
    if (const TagLib::MPEG::Properties* properties = file.audioProperties();
        properties != nullptr && properties->sampleRate() > 0) {
        const bool mpeg1 = properties->version() == TagLib::MPEG::Header::Version1;
        const int samples = properties->layer() == 1 ? 384 : (properties->layer() == 3 && !mpeg1 ? 576 : 1152);
        msPerFrame = samples * 1000.0 / properties->sampleRate();
    }
    return FromId3(file.ID3v2Tag(), msPerFrame, songPath);
}

void WriteTagLyrics(const QString& mp3Path, const Lyrics& lyrics) {
    QFile in(mp3Path);
    if (!in.open(QIODevice::ReadOnly)) Fail(mp3Path, in.errorString());
    const QByteArray bytes = in.readAll();
    in.close();
    TagLib::ByteVectorStream stream(TagLib::ByteVector(bytes.constData(), static_cast<unsigned>(bytes.size())));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid() || file.firstFrameOffset() < 0) Fail(mp3Path, QStringLiteral("它不是 MP3 文件"));
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->removeFrames("USLT");
    tag->removeFrames("SYLT");
    // UTF-16 reads in every ID3v2 version players know.
    // A clip without words carries no lyrics frame at all rather than an empty one.
    const QString words = PlainText(lyrics);
    if (!words.trimmed().isEmpty()) {
        auto plain = std::make_unique<TagLib::ID3v2::UnsynchronizedLyricsFrame>(TagLib::String::UTF16);
        plain->setLanguage(Language(lyrics));
        plain->setText(ToTag(words));
        tag->addFrame(plain.release());
    }
    if (lyrics.timed && !lyrics.lines.empty()) {
        auto synced = std::make_unique<TagLib::ID3v2::SynchronizedLyricsFrame>(TagLib::String::UTF16);
        synced->setLanguage(Language(lyrics));
        synced->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
        synced->setType(TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList entries;
        // A line each: what every player that shows these frames reads; a translation as a second entry of the
        // same time, as LRC writes it.
        for (const LyricLine& line : lyrics.lines) {
            const auto startMs = static_cast<unsigned>(std::max(0, line.startMs));
            entries.append({startMs, ToTag(line.text)});
            if (!line.translation.isEmpty()) entries.append({startMs, ToTag(line.translation)});
        }
        synced->setSynchedText(entries);
        tag->addFrame(synced.release());
    }
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                   TagLib::File::DoNotDuplicate)) {
        Fail(mp3Path, QStringLiteral("标签写不进去"));
    }
    const TagLib::ByteVector* tagged = stream.data();
    // Through a link to the file it leads to; the file keeps its permissions.
    QSaveFile out(mp3Path);
    if (!out.open(QIODevice::WriteOnly)) Fail(mp3Path, out.errorString());
    if (out.write(tagged->data(), tagged->size()) != qint64(tagged->size()) || !out.commit()) {
        Fail(mp3Path, out.errorString());
    }
}

}  // namespace sonavel::lyrics
