// Writing the heard notes as UltraStar text, and the trace as text.
#include "pitch/MelodyExport.h"

#include <cmath>
#include <cstdio>

namespace sonavel::pitch {

namespace {

std::string Clean(std::string text) {
    // One line each: a line break in a title or syllable would end it early.
    for (char& c : text) {
        // Going byte by byte leaves other characters whole, since no multi-byte UTF-8 sequence
        // contains either value; "\r\n" becomes two spaces.
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

std::string NoteName(int midi) {
    static const char* const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The second +12 and % 12 keep the index within 0 to 11 when midi is negative, as % keeps the
    // sign in C++. For 69 the index is 9 and the octave 69 / 12 - 1 = 4, so "A4".
    return std::string(kNames[((midi % 12) + 12) % 12]) + std::to_string(midi / 12 - 1);
}

}  // namespace

std::string UltraStarText(const UltraStarExport& song) {
    const double beatMs = 60000.0 / (kExportBpm * 4);
    // Beats count from the first note, which thus lands on beat 0; the empty check keeps front()
    // off an empty list.
    const int64_t gapMs = song.notes.empty() ? 0 : song.notes.front().startMs;
    std::string out;
    out += "#TITLE:" + Clean(song.title) + "\n";
    out += "#ARTIST:" + Clean(song.artist) + "\n";
    out += "#MP3:" + Clean(song.audioFile) + "\n";
    out += "#BPM:" + std::to_string(int(kExportBpm)) + "\n";
    out += "#GAP:" + std::to_string(gapMs) + "\n";
    auto beat = [&](int64_t ms) { return std::llround(double(ms - gapMs) / beatMs); };
    for (size_t k = 0; k < song.notes.size(); ++k) {
        const Note& n = song.notes[k];
        // The break goes out before the new line's first note, at the beat where the previous note
        // ended. Only a change of number counts, so a jump from 1 to 3 still writes one break.
        if (k > 0 && n.line != song.notes[k - 1].line)
            out += "- " + std::to_string(beat(song.notes[k - 1].EndMs())) + "\n";
        // Freestyle is tested first, so a golden freestyle note is still written as F.
        const char kind = n.kind == NoteKind::kFreestyle ? 'F'
                          : n.kind == NoteKind::kRap     ? (n.golden ? 'G' : 'R')
                          : n.golden                     ? '*'
                                                         : ':';
        const std::string text = n.text.empty() ? "~" : Clean(n.text);
        // A note under half a beat would round to length 0, so it is held at 1: at 10 ms a beat, 4
        // ms gives 1. Midi 57 is written as -3.
        out += std::string(1, kind) + " " + std::to_string(beat(n.startMs)) + " " +
               std::to_string(std::max<long long>(1, std::llround(double(n.lengthMs) / beatMs))) + " " +
               std::to_string(n.midi - 60) + " " + text + "\n";
    }
    out += "E\n";
    return out;
}

std::vector<Note> LinesAtRests(std::vector<Note> notes, int64_t restMs) {
    int line = 0;
    for (size_t k = 0; k < notes.size(); ++k) {
        // The rest runs from the previous note's end, so the notes must come in time order. With
        // 800, an end at 2000 and a start at 2800 open a new line; a start at 2799 does not.
        if (k > 0 && notes[k].startMs - notes[k - 1].EndMs() >= restMs) ++line;
        notes[k].line = line;
    }
    return notes;
}

std::string MelodyText(const PitchTrace& trace, bool csv) {
    std::string out = csv ? "time_ms,hz,midi\n" : "";
    char line[96];
    for (const PitchFrame& f : trace.frames) {
        if (csv) {
            if (f.Voiced()) {
                std::snprintf(line, sizeof line, "%lld,%.2f,%.2f\n", static_cast<long long>(f.timeMs), double(f.hz),
                              HzToMidi(f.hz));
            } else {
                std::snprintf(line, sizeof line, "%lld,,\n", static_cast<long long>(f.timeMs));
            }
        } else if (f.Voiced()) {
            const double midi = HzToMidi(f.hz);
            const int nearest = int(std::lround(midi));
            // Cents are measured from the nearest semitone, so they stay within -50 to +50: midi
            // 68.6 prints as A4 -40.
            std::snprintf(line, sizeof line, "%8lld %8.2f %-4s %+4d\n", static_cast<long long>(f.timeMs), double(f.hz),
                          NoteName(nearest).c_str(), int(std::lround(100 * (midi - nearest))));
        } else {
            std::snprintf(line, sizeof line, "%8lld        - -       -\n", static_cast<long long>(f.timeMs));
        }
        out += line;
    }
    return out;
}

}  // namespace sonavel::pitch
