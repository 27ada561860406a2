// The lyrics readers timed on generated files of growing size: an LRC line of n stamps over n word stamps, an MP3
// whose SYLT holds n entries, a karaoke file of n notes. Linear readers take about twice as long for twice the
// entries; the "x" column is that ratio.
//
// Usage: lyrics_bench [LARGEST]   (default 1000000 entries; the LRC line goes to LARGEST / 50 stamps)
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"

namespace {

using sonavel::lyrics::Lyrics;

double TimedMs(const std::function<size_t()>& run, size_t* held) {
    const auto start = std::chrono::steady_clock::now();
    *held = run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

size_t Entries(const Lyrics& lyrics) {
    size_t n = lyrics.notes.size();
    for (const auto& line : lyrics.lines) n += 1 + line.syllables.size();
    return n;
}

QString Stamp(qint64 ms, char open, char close) {
    return QStringLiteral("%1%2:%3.%4%5")
        .arg(QLatin1Char(open))
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 10 % 100, 2, 10, QLatin1Char('0'))
        .arg(QLatin1Char(close));
}

// One line stamped n times, its n words each with a word stamp.
QByteArray RepeatedLine(int n) {
    QString lrc;
    for (int i = 0; i < n; ++i) lrc += Stamp(qint64(i) * 200000, '[', ']');
    for (int i = 0; i < n; ++i) lrc += Stamp(qint64(i) * 50, '<', '>') + QStringLiteral("w ");
    return lrc.toUtf8() + '\n';
}

QByteArray KaraokeFile(int n) {
    QByteArray text("#TITLE:Bench\n#ARTIST:Bench\n#BPM:300\n#GAP:1000\n");
    text.reserve(text.size() + qsizetype(n) * 16);
    for (int i = 0; i < n; ++i) {
        // Overlapping notes, a line break every eight.
        text += ": " + QByteArray::number(i * 2) + " 4 " + QByteArray::number(i % 12) + " la\n";
        if (i % 8 == 7) text += "- " + QByteArray::number(i * 2 + 4) + "\n";
    }
    return text + "E\n";
}

// An MP3 of a few silent MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) whose tag holds a SYLT of n entries,
// a line of four syllables for every fourth.
QString SyltMp3(const QString& folder, int n) {
    const QString path = folder + QStringLiteral("/sylt-%1.mp3").arg(n);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        for (int i = 0; i < 20; ++i) {
            QByteArray frame(417, '\0');
            frame[0] = char(0xFF);
            frame[1] = char(0xFB);
            frame[2] = char(0x90);
            frame[3] = char(0x64);
            file.write(frame);
        }
    }
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    auto synced = std::make_unique<TagLib::ID3v2::SynchronizedLyricsFrame>(TagLib::String::UTF8);
    synced->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
    TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList entries;
    for (int i = 0; i < n; ++i) {
        entries.append({unsigned(i) * 100, TagLib::String(i % 4 == 0 ? "\nla" : "la")});
    }
    synced->setSynchedText(entries);
    file.ID3v2Tag(true)->addFrame(synced.release());
    if (!file.save()) std::abort();
    return path;
}

void Row(const char* reader, int n, double ms, double previousMs, size_t held) {
    std::printf("%-24s %9d entries %10.1f ms %7.2f us/entry  x%.2f  (%zu held)\n", reader, n, ms, 1000.0 * ms / n,
                previousMs > 0 ? ms / previousMs : 0.0, held);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    size_t held = 0;
    double previous = 0;
    for (int n = largest / 4000; n <= largest / 50; n *= 2) {
        const QByteArray lrc = RepeatedLine(n);
        const double ms =
            TimedMs([&] { return Entries(sonavel::lyrics::ParseLyricsBytes(lrc, QStringLiteral("a.lrc"))); }, &held);
        Row("LRC stamps x word stamps", n, ms, previous, held);
        previous = ms;
    }
    previous = 0;
    for (int n = largest / 8; n <= largest; n *= 2) {
        const QByteArray text = KaraokeFile(n);
        const double ms =
            TimedMs([&] { return Entries(sonavel::lyrics::ParseLyricsBytes(text, QStringLiteral("a.txt"))); }, &held);
        Row("karaoke notes", n, ms, previous, held);
        previous = ms;
    }
    previous = 0;
    for (int n = largest / 8; n <= largest; n *= 2) {
        const QString mp3 = SyltMp3(dir.path(), n);
        const double ms = TimedMs(
            [&] {
                const auto lyrics = sonavel::lyrics::ReadTagLyrics(mp3);
                return lyrics ? Entries(*lyrics) : 0;
            },
            &held);
        Row("SYLT entries", n, ms, previous, held);
        previous = ms;
    }
    return 0;
}
