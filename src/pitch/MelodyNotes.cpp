// Notes from a melody trace: the trace is smoothed, cut where the pitch moves, its steady stretches rounded
// to semitones; then lined up with the lyrics and read for a key.
#include "pitch/MelodyNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sonavel::pitch {

namespace melody_notes {

// Turns a pitch trace into notes, fits them to timed lyrics and estimates their key. SegmentNotes
// takes the tuning from TuningCents, then works on one voiced run at a time: smooth, mark moving
// frames, make pieces of the steady ones, close the gaps, merge. AlignToLyrics and EstimateKey
// work on finished notes and do not need each other. Positions are frame indices until the notes
// are built, where kHopMs turns them into milliseconds.
constexpr int kBridgeFrames = 5;  // unvoiced dips up to 50 ms inside a held pitch are bridged
constexpr double kBridgeSemitones = 0.5;
constexpr int kMoveHalfFrames = 7;      // the pitch's net move is measured over 140 ms ...
constexpr double kMoveSemitones = 0.9;  // ... and this much of it is a move (vibrato stays under it)
constexpr int kGlideFrames = 15;        // a move longer than 150 ms is a glide, not a step
constexpr int64_t kShortestNoteMs = 60;

// Takes its values by copy because nth_element reorders them. An even count gives the upper of the
// two middle values, so {1, 2, 3, 4} gives 3.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct Piece {
    int64_t from = 0, to = 0;  // frames [from, to)
    int midi = 0;
};

}  // namespace melody_notes

// A circular mean: each pitch's place within its semitone becomes an angle, and the summed vectors
// give the average. Pitches 60.9 and 61.1 lie at -36 and 36 degrees and average to 0, where a
// plain mean of the fractions 0.9 and 0.1 would say half a semitone.
double TuningCents(const PitchTrace& trace) {
    double x = 0, y = 0;
    for (const PitchFrame& f : trace.frames) {
        if (!f.Voiced()) continue;
        const double angle = 2 * M_PI * HzToMidi(f.hz);
        x += std::cos(angle);
        y += std::sin(angle);
    }
    if (x == 0 && y == 0) return 0;
    return 100.0 * std::atan2(y, x) / (2 * M_PI);
}

std::vector<Note> SegmentNotes(const PitchTrace& trace) {
    using namespace melody_notes;
    const auto count = int64_t(trace.frames.size());
    const double tuning = TuningCents(trace) / 100.0;
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> midi(static_cast<size_t>(count), none);
    for (int64_t t = 0; t < count; ++t) {
        // Unvoiced frames stay NaN, which the steps below use as the mark of a gap. Taking the
        // tuning off first keeps a voice that is steadily 30 cents sharp on its semitone: 60.3
        // becomes 60.0.
        if (trace.frames[size_t(t)].Voiced()) midi[size_t(t)] = HzToMidi(trace.frames[size_t(t)].hz) - tuning;
    }
    // Short dips between frames of about the same pitch (a consonant, a breath of the tracker) are bridged.
    for (int64_t t = 1; t < count; ++t) {
        // Goes on only at the first frame of a gap; a gap at the trace's very start has no pitch
        // before it to bridge from.
        if (!std::isnan(midi[size_t(t)]) || std::isnan(midi[size_t(t - 1)])) continue;
        int64_t end = t;
        while (end < count && std::isnan(midi[size_t(end)]) && end - t < kBridgeFrames + 1) ++end;
        // The scan looks one frame past the limit, so a gap of 5 frames is bridged and one of 6 is
        // told apart and left. A gap that reaches the trace's end stays open too.
        if (end < count && end - t <= kBridgeFrames && !std::isnan(midi[size_t(end)]) &&
            std::fabs(midi[size_t(end)] - midi[size_t(t - 1)]) < kBridgeSemitones) {
            for (int64_t u = t; u < end; ++u) {
                // Linear between the two neighbours: a gap of two frames gets weights 1/3 and 2/3.
                const double w = double(u - t + 1) / double(end - t + 1);
                midi[size_t(u)] = (1 - w) * midi[size_t(t - 1)] + w * midi[size_t(end)];
            }
        }
    }

    std::vector<Note> notes;
    int64_t start = 0;
    while (start < count) {
        if (std::isnan(midi[size_t(start)])) {
            ++start;
            continue;
        }
        int64_t end = start;
        while (end < count && !std::isnan(midi[size_t(end)])) ++end;
        // The run [start, end): smoothed by a 50 ms median, then marked where its pitch moves.
        const int64_t length = end - start;
        std::vector<double> smooth(static_cast<size_t>(length));
        for (int64_t t = 0; t < length; ++t) {
            std::vector<double> around;
            // The window shrinks at the run's ends, so that no frame of another run is mixed in.
            for (int64_t u = std::max<int64_t>(0, t - 2); u <= std::min(length - 1, t + 2); ++u) {
                around.push_back(midi[size_t(start + u)]);
            }
            smooth[size_t(t)] = Median(around);
        }
        std::vector<uint8_t> moving(static_cast<size_t>(length), 0);
        for (int64_t t = 0; t < length; ++t) {
            // A clean step from 60 to 62 at frame 100 marks frames 93 to 106, since their windows
            // straddle it. That is 14 frames, just inside kGlideFrames, so a step is not taken for
            // a glide.
            const int64_t a = std::max<int64_t>(0, t - kMoveHalfFrames), b = std::min(length - 1, t + kMoveHalfFrames);
            moving[size_t(t)] = std::fabs(smooth[size_t(b)] - smooth[size_t(a)]) > kMoveSemitones ? 1 : 0;
        }
        // The steady stretches become pieces; each move between two of them goes to the later one when it is a
        // glide, else is cut where the pitch crosses half way.
        std::vector<Piece> pieces;
        int64_t t = 0;
        while (t < length) {
            if (moving[size_t(t)]) {
                ++t;
                continue;
            }
            int64_t u = t;
            std::vector<double> steady;
            while (u < length && !moving[size_t(u)]) steady.push_back(midi[size_t(start + u++)]);
            // The pitch comes from the unsmoothed steady frames alone; the moving ones would pull
            // it towards the neighbouring note.
            pieces.push_back({t, u, int(std::lround(Median(steady)))});
            t = u;
        }
        if (pieces.empty()) {
            // All of it moves (a long slide): one note at its middle pitch.
            pieces.push_back({0, length, int(std::lround(Median(smooth)))});
        }
        // Moves at the run's two ends go to the outer pieces. With the cuts below, the pieces then
        // cover the run without holes.
        pieces.front().from = 0;
        pieces.back().to = length;
        for (size_t k = 0; k + 1 < pieces.size(); ++k) {
            Piece& before = pieces[k];
            Piece& after = pieces[k + 1];
            const int64_t gapFrom = before.to, gapTo = after.from;
            int64_t cut = gapFrom;
            if (gapTo - gapFrom <= kGlideFrames) {
                const double half = 0.5 * (before.midi + after.midi);
                cut = gapTo;
                for (int64_t v = gapFrom; v < gapTo; ++v) {
                    // The product's sign serves rising and falling moves alike. For the step from
                    // 60 to 62 at frame 100, half way is 61 and the cut falls at 100. Equal
                    // pitches give 0 and cut at once, which does no harm as the two are merged
                    // below. If the half is not reached, the whole gap stays with the earlier
                    // piece.
                    if ((smooth[size_t(v)] - half) * (after.midi - before.midi) >= 0) {
                        cut = v;
                        break;
                    }
                }
            }
            before.to = cut;
            after.from = cut;
        }
        // Neighbours on the same semitone are one note; pieces too short to sing join a neighbour.
        std::vector<Piece> merged;
        for (const Piece& p : pieces) {
            if (!merged.empty() && merged.back().midi == p.midi) {
                merged.back().to = p.to;
            } else {
                merged.push_back(p);
            }
        }
        for (size_t k = 0; k < merged.size(); ++k) {
            // A piece needs 6 frames to stand alone. The last one left is kept whatever its
            // length, so merged[k + 1] exists whenever the first piece is joined onward.
            if ((merged[k].to - merged[k].from) * kHopMs >= kShortestNoteMs || merged.size() == 1) continue;
            if (k > 0) {
                merged[k - 1].to = merged[k].to;
            } else {
                merged[k + 1].from = merged[k].from;
            }
            merged.erase(merged.begin() + std::ptrdiff_t(k));
            // Looks at the same index again, now holding the next piece. At k = 0 the unsigned
            // value wraps and the loop's increment brings it back to 0.
            --k;
        }
        for (const Piece& p : merged) {
            Note n;
            n.startMs = (start + p.from) * kHopMs;
            n.lengthMs = (p.to - p.from) * kHopMs;
            n.midi = p.midi;
            // Drops a voiced run that is shorter than 60 ms as a whole.
            if (n.lengthMs >= kShortestNoteMs) notes.push_back(n);
        }
        start = end;
    }
    return notes;
}

std::vector<Note> AlignToLyrics(std::vector<Note> notes, const lyrics::Lyrics& words) {
    if (!words.timed || words.lines.empty() || notes.empty()) return notes;
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.startMs < b.startMs; });
    struct Span {
        int64_t from, to;
    };
    std::vector<Span> lines;
    std::vector<const lyrics::Syllable*> syllables;
    for (size_t k = 0; k < words.lines.size(); ++k) {
        const lyrics::LyricLine& line = words.lines[k];
        int64_t to = line.endMs;
        // A line without a usable end lasts until the next line starts, or 5 seconds when it is
        // the last.
        if (to <= line.startMs) to = k + 1 < words.lines.size() ? words.lines[k + 1].startMs : line.startMs + 5000;
        lines.push_back({line.startMs, to});
        for (const lyrics::Syllable& s : line.syllables) syllables.push_back(&s);
    }
    // A note that holds the start of a syllable is split there, so each syllable can begin a note.
    for (const lyrics::Syllable* s : syllables) {
        for (size_t k = 0; k < notes.size(); ++k) {
            Note& n = notes[k];
            // Both halves must keep at least 60 ms, which also rules out syllables outside the
            // note. A note from 1000 to 1500 is split by a syllable at 1200 but not by one at
            // 1040.
            if (s->startMs - n.startMs < kHopMs * 6 || n.EndMs() - s->startMs < kHopMs * 6) continue;
            Note later = n;
            later.startMs = s->startMs;
            later.lengthMs = n.EndMs() - s->startMs;
            n.lengthMs = s->startMs - n.startMs;
            // The insertion may move the vector's storage and leave n dangling, so n is shortened
            // before it and the loop is left right after.
            notes.insert(notes.begin() + std::ptrdiff_t(k + 1), later);
            break;
        }
    }
    auto lineOf = [&](const Note& n) {
        const int64_t middle = n.startMs + n.lengthMs / 2;
        size_t best = 0;
        int64_t bestDistance = std::numeric_limits<int64_t>::max();
        for (size_t k = 0; k < lines.size(); ++k) {
            // The end is exclusive, hence the + 1: a middle exactly at a line's end is 1 away from
            // it, not inside. On a tie the earlier line wins.
            const int64_t distance = middle < lines[k].from  ? lines[k].from - middle
                                     : middle >= lines[k].to ? middle - lines[k].to + 1
                                                             : 0;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = k;
            }
        }
        return best;
    };
    std::vector<size_t> lineOfNote(notes.size());
    for (size_t k = 0; k < notes.size(); ++k) lineOfNote[k] = lineOf(notes[k]);
    // Lines numbered by the lines that got notes, in order; each note's syllable or line text.
    int number = -1;
    size_t previousLine = std::numeric_limits<size_t>::max();
    const lyrics::Syllable* previousSyllable = nullptr;
    for (size_t k = 0; k < notes.size(); ++k) {
        Note& n = notes[k];
        const size_t l = lineOfNote[k];
        const bool newLine = l != previousLine;
        if (newLine) ++number;
        n.line = number;
        const lyrics::LyricLine& line = words.lines[l];
        if (line.syllables.empty()) {
            n.text = newLine ? line.text.toStdString() : "~";
        } else {
            const lyrics::Syllable* in = nullptr;
            for (const lyrics::Syllable& s : line.syllables) {
                // A note may start up to 30 ms early and still take the syllable. The last match
                // wins: with syllables at 1000-1200 and 1200-1400, a note at 1180 takes the
                // second.
                if (n.startMs >= s.startMs - kHopMs * 3 && n.startMs < std::max(s.endMs, s.startMs + 1)) in = &s;
            }
            n.text = in != nullptr && in != previousSyllable ? in->text.toStdString() : "~";
            if (in != nullptr) previousSyllable = in;
        }
        previousLine = l;
    }
    return notes;
}

// Sums note lengths per pitch class and correlates them with both profiles at all 12 tonics.
SongKey EstimateKey(const std::vector<Note>& notes) {
    static const std::array<double, 12> kMajor = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                  2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
    static const std::array<double, 12> kMinor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                  2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
    std::array<double, 12> weight{};
    double total = 0;
    for (const Note& n : notes) {
        // The double modulo folds negative notes too: -1 counts as 11.
        weight[size_t(((n.midi % 12) + 12) % 12)] += double(n.lengthMs);
        total += double(n.lengthMs);
    }
    SongKey best;
    if (total <= 0) return best;
    auto correlation = [&](const std::array<double, 12>& profile, int tonic) {
        double mx = 0, my = 0;
        for (int i = 0; i < 12; ++i) {
            mx += weight[size_t(i)];
            my += profile[size_t(i)];
        }
        mx /= 12;
        my /= 12;
        double sxy = 0, sxx = 0, syy = 0;
        for (int i = 0; i < 12; ++i) {
            // Rotates the weights so that index 0 is the tonic: for tonic 7 (G), the profile's
            // fifth at i = 7 reads weight 2 (D).
            const double x = weight[size_t((i + tonic) % 12)] - mx, y = profile[size_t(i)] - my;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        // Notes spread evenly over all 12 classes have no variance and give 0 instead of a
        // division by zero.
        return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
    };
    // Lies below the lowest correlation, -1, so the first key tried is taken. Ties keep the
    // earlier key: the lower tonic, and major before minor.
    double bestScore = -2;
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (bool minor : {false, true}) {
            const double r = correlation(minor ? kMinor : kMajor, tonic);
            if (r > bestScore) {
                bestScore = r;
                best.tonic = tonic;
                best.minor = minor;
            }
        }
    }
    best.clarity = std::clamp(bestScore, 0.0, 1.0);
    return best;
}

std::string SongKey::Name() const {
    static const char* const kNames[] = {"C", "升 C", "D", "降 E", "E", "F", "升 F", "G", "降 A", "A", "降 B", "B"};
    return std::string(kNames[((tonic % 12) + 12) % 12]) + (minor ? " 小调" : " 大调");
}

}  // namespace sonavel::pitch
