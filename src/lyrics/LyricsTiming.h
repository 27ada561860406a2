// What the lyrics strip shows at a moment of the music: the line being sung, the next, how much is sung.
#pragma once

#include <cstdint>

#include "lyrics/Lyrics.h"

namespace sonavel::lyrics {

// How long before words that follow silence the count-in shows.
inline constexpr int32_t kCountInMs = 3000;
// A pause at least this long before a line earns it a count-in of its own.
inline constexpr int32_t kCountInPauseMs = 4000;

struct StripMoment {
    int current = -1;        // index of the line being sung (or last sung), -1 before the first
    int next = -1;           // index of the line after it, -1 after the last
    double sungChars = 0;    // characters of the current line's text sung so far (fractional within one)
    int32_t countInMs = -1;  // time left until the next words when a count-in shows, else -1
};

// The moment at songMs of the song (the clip's start plus the time played; an advance shows words earlier).
StripMoment MomentAt(const Lyrics& lyrics, int32_t songMs);

}  // namespace sonavel::lyrics
