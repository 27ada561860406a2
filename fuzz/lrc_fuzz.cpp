// Fuzz target: any bytes as a lyrics file (encodings, then LRC or UltraStar by their content), written back as LRC
// and read again, clipped and moved.
#include <cstddef>
#include <cstdint>

#include "lyrics/Lyrics.h"
#include "lyrics/LyricsText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavel::lyrics;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Lyrics lyrics = ParseLyricsBytes(bytes, QStringLiteral("fuzz.lrc"));
        // What the studio does with words it read: clip, move, write back; what it writes it must read.
        const Lyrics clip = Shifted(ClipTo(lyrics, 1000, 60000), -500);
        (void)ParseLrc(ToLrc(clip), QStringLiteral("back.lrc"));
    } catch (const LyricsError&) {
        // Refused in one sentence: what a damaged file is to get.
    }
    return 0;
}
