// Lyrics cut to a clip and moved in time.
#include "lyrics/Lyrics.h"

#include <QStringList>
#include <algorithm>

namespace sonavel::lyrics {

namespace {

int32_t Moved(int32_t ms, int32_t deltaMs) { return std::max(0, HeldMs(int64_t{ms} + deltaMs)); }

// Times counted from a clip's start, in 64 bits: a clip may start anywhere, the times are the file's.
int32_t InClip(int32_t ms, int64_t startMs, int32_t lowestMs, int32_t lengthMs) {
    return static_cast<int32_t>(std::clamp<int64_t>(ms - startMs, lowestMs, lengthMs));
}

std::vector<LyricLine> LinesIn(const std::vector<LyricLine>& lines, int32_t startMs, int32_t endMs) {
    std::vector<LyricLine> kept;
    const auto lengthMs = static_cast<int32_t>(std::clamp<int64_t>(int64_t{endMs} - startMs, 0, INT32_MAX));
    for (const LyricLine& line : lines) {
        if (line.startMs >= endMs || std::max<int64_t>(line.endMs, int64_t{line.startMs} + 1) <= startMs) continue;
        LyricLine cut = line;
        cut.startMs = InClip(line.startMs, startMs, 0, lengthMs);
        cut.endMs = InClip(line.endMs, startMs, cut.startMs, lengthMs);
        cut.syllables.clear();
        // Syllables already sung before the clip starts are not in it; the text stays whole when there are
        // none left to spell it.
        for (const Syllable& s : line.syllables) {
            if (s.endMs <= startMs || s.startMs >= endMs) continue;
            Syllable moved = s;
            moved.startMs = InClip(s.startMs, startMs, 0, lengthMs);
            moved.endMs = InClip(s.endMs, startMs, moved.startMs, lengthMs);
            cut.syllables.push_back(moved);
        }
        if (!line.syllables.empty()) {
            if (cut.syllables.empty()) continue;
            if (cut.syllables.size() != line.syllables.size()) {
                // The line's ends lose their blanks, the blanks between its words stay ("world " then "is ").
                QString& first = cut.syllables.front().text;
                qsizetype lead = 0;
                while (lead < first.size() && first[lead].isSpace()) ++lead;
                first.remove(0, lead);
                QString& last = cut.syllables.back().text;
                qsizetype end = last.size();
                while (end > 0 && last[end - 1].isSpace()) --end;
                last.truncate(end);
                cut.text.clear();
                for (const Syllable& s : cut.syllables) cut.text += s.text;
            }
        }
        kept.push_back(std::move(cut));
    }
    return kept;
}

}  // namespace

Lyrics ClipTo(const Lyrics& lyrics, int32_t startMs, int32_t endMs) {
    Lyrics clipped = lyrics;
    if (!lyrics.timed) return clipped;
    clipped.lines = LinesIn(lyrics.lines, startMs, endMs);
    clipped.secondPart = LinesIn(lyrics.secondPart, startMs, endMs);
    clipped.gapMs = HeldMs(int64_t{lyrics.gapMs} - startMs);
    // Notes that sound in the clip, counted from its start (one begun before it keeps its own start, below 0).
    clipped.notes.clear();
    for (const KaraokeNote& note : lyrics.notes) {
        if (note.endMs <= startMs || note.startMs >= endMs) continue;
        KaraokeNote moved = note;
        moved.startMs = HeldMs(int64_t{note.startMs} - startMs);
        moved.endMs = HeldMs(int64_t{note.endMs} - startMs);
        clipped.notes.push_back(std::move(moved));
    }
    return clipped;
}

Lyrics Shifted(const Lyrics& lyrics, int32_t deltaMs) {
    Lyrics moved = lyrics;
    if (!lyrics.timed || deltaMs == 0) return moved;
    for (auto* lines : {&moved.lines, &moved.secondPart}) {
        for (LyricLine& line : *lines) {
            line.startMs = Moved(line.startMs, deltaMs);
            line.endMs = Moved(line.endMs, deltaMs);
            for (Syllable& s : line.syllables) {
                s.startMs = Moved(s.startMs, deltaMs);
                s.endMs = Moved(s.endMs, deltaMs);
            }
        }
    }
    // Notes keep their length: one moved before 0 starts there (it is sung before anything plays).
    for (KaraokeNote& note : moved.notes) {
        note.startMs = HeldMs(int64_t{note.startMs} + deltaMs);
        note.endMs = HeldMs(int64_t{note.endMs} + deltaMs);
    }
    moved.gapMs = HeldMs(int64_t{lyrics.gapMs} + deltaMs);
    return moved;
}

QString PlainText(const Lyrics& lyrics) {
    QStringList lines;
    for (const LyricLine& line : lyrics.lines) lines << line.text;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace sonavel::lyrics
