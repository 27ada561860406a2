// The strip's lines at a moment of the music.
#include "lyrics/LyricsTiming.h"

#include <algorithm>

namespace sonavel::lyrics {

namespace {

// Finds the sung and the coming line by binary search over start times, then measures how far the
// singing has come within the sung one. The lines must be sorted by startMs. Fraction's two early
// returns hold its result to 0..1 and keep an empty span from dividing by zero.
double Fraction(int32_t nowMs, int32_t startMs, int32_t endMs) {
    if (nowMs <= startMs) return 0;
    if (nowMs >= endMs) return 1;
    return (double(nowMs) - startMs) / (double(endMs) - startMs);
}

}  // namespace

StripMoment MomentAt(const Lyrics& lyrics, int32_t songMs) {
    StripMoment moment;
    const std::vector<LyricLine>& lines = lyrics.lines;
    if (!lyrics.timed || lines.empty()) return moment;
    // A line starting exactly at songMs already counts as current.
    const auto after = std::upper_bound(lines.begin(), lines.end(), songMs,
                                        [](int32_t ms, const LyricLine& line) { return ms < line.startMs; });
    moment.current = int(after - lines.begin()) - 1;
    moment.next = after == lines.end() ? -1 : int(after - lines.begin());
    if (moment.current >= 0) {
        const LyricLine& line = lines[size_t(moment.current)];
        if (line.syllables.empty()) {
            moment.sungChars = Fraction(songMs, line.startMs, line.endMs) * line.text.size();
        } else {
            // Each syllable fills its own characters in its own time.
            for (const Syllable& s : line.syllables) {
                const double f = Fraction(songMs, s.startMs, s.endMs);
                moment.sungChars += f * s.text.size();
                // An unfinished syllable ends the count, so later ones add nothing.
                if (f < 1) break;
            }
        }
    }
    if (moment.next >= 0) {
        const LyricLine& next = lines[size_t(moment.next)];
        const bool silence =
            moment.current < 0 || (songMs >= lines[size_t(moment.current)].endMs &&
                                   next.startMs - lines[size_t(moment.current)].endMs >= kCountInPauseMs);
        // 64 bits, since a songMs far below zero makes the difference pass 32; the cast sees at
        // most kCountInMs.
        const int64_t untilNextMs = int64_t{next.startMs} - songMs;
        if (silence && untilNextMs <= kCountInMs) moment.countInMs = static_cast<int32_t>(untilNextMs);
    }
    return moment;
}

}  // namespace sonavel::lyrics
