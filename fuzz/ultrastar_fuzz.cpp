// Fuzz target: any bytes as an UltraStar note file, through the one reader the lyrics and the pitch score share.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lyrics/KaraokeNotes.h"
#include "lyrics/LyricsText.h"
#include "pitch/UltraStarNotes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavel;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QString text = lyrics::DecodeText(bytes, QStringLiteral("fuzz.txt"));
        const lyrics::Lyrics words = lyrics::ParseKaraokeText(text, QStringLiteral("fuzz.txt"));
        (void)lyrics::ClipTo(words, 0, 30000);
    } catch (const lyrics::LyricsError&) {
    }
    try {
        (void)pitch::ParseUltraStar(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const pitch::NotesError&) {
    }
    return 0;
}
