// Fuzz target: any bytes as a song's ID3v2 tag (its SYLT and USLT frames, compressed ones too), put before a few
// silent MPEG frames and read as the studio reads a song's lyrics.
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstddef>
#include <cstdint>

#include "lyrics/LyricsTags.h"

namespace {

// Three MPEG-1 Layer III frames of silence (128 kbit/s, 44.1 kHz): enough for the tag library to take the file
// for an MP3.
QByteArray SilentFrames() {
    QByteArray frame(417, '\0');
    const std::array<char, 4> header = {'\xFF', '\xFB', '\x90', '\x64'};
    for (size_t i = 0; i < header.size(); ++i) frame[qsizetype(i)] = header[i];
    return frame + frame + frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QTemporaryDir dir;
    static const QByteArray frames = SilentFrames();
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    {
        QFile file(song);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
        file.write(frames);
    }
    (void)sonavel::lyrics::ReadTagLyrics(song);
    return 0;
}
