// The strip's model: lookups of notes and frames by time, ratings and the range to show.
#include "pitch/PitchStripModel.h"

#include <algorithm>
#include <cmath>

namespace sonavel::pitch {

// Holds a take's notes and pitch trace and answers what to draw for a span of time. The sort here
// is what NoteAt's binary search and the early stop in NotesIn rely on. PointsIn finds frames by
// index, so frame n must stand for n * kHopMs; it rates them through NoteAt, and MidiRangeIn
// builds on both lookups.
void PitchStripModel::SetNotes(std::vector<Note> notesInTakeTime) {
    notes_ = std::move(notesInTakeTime);
    std::stable_sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) { return a.startMs < b.startMs; });
}

void PitchStripModel::SetTrace(PitchTrace trace) { trace_ = std::move(trace); }

void PitchStripModel::Append(const PitchFrame& frame) { trace_.frames.push_back(frame); }

void PitchStripModel::ClearTrace() { trace_.frames.clear(); }

const Note* PitchStripModel::NoteAt(int64_t ms) const {
    // Notes do not overlap in a song: the last one begun at or before ms is the only candidate.
    auto it =
        std::upper_bound(notes_.begin(), notes_.end(), ms, [](int64_t t, const Note& n) { return t < n.startMs; });
    if (it == notes_.begin()) return nullptr;
    --it;
    // The pointer leads into notes_, so it holds until the next SetNotes.
    return ms < it->EndMs() && it->kind != NoteKind::kFreestyle ? &*it : nullptr;
}

std::vector<StripPoint> PitchStripModel::PointsIn(int64_t fromMs, int64_t toMs) const {
    std::vector<StripPoint> points;
    // Both bounds round up to whole frames: from 15 to 30 ms gives first 2 and end 3, so just the
    // frame at 20 ms.
    const int64_t first = std::max<int64_t>(0, (fromMs + kHopMs - 1) / kHopMs);
    const int64_t end = std::min<int64_t>(int64_t(trace_.frames.size()), toMs <= 0 ? 0 : (toMs + kHopMs - 1) / kHopMs);
    for (int64_t n = first; n < end; ++n) {
        const PitchFrame& f = trace_.frames[size_t(n)];
        if (!f.Voiced()) continue;
        StripPoint p;
        p.timeMs = f.timeMs;
        p.midi = HzToMidi(f.hz);
        p.drawnMidi = p.midi;
        if (const Note* note = NoteAt(f.timeMs)) {
            if (note->kind == NoteKind::kSung) {
                p.rating = RatePitch(f.hz, note->midi);
                // Moves by the whole number of octaves that brings the voice nearest the note:
                // 48.2 against note 60 is drawn at 60.2.
                p.drawnMidi = p.midi + 12.0 * std::round((note->midi - p.midi) / 12.0);
            } else {
                p.rating = PitchRating::kGreen;  // a rap note asks for the voice, not a pitch
            }
        }
        points.push_back(p);
    }
    return points;
}

std::vector<Note> PitchStripModel::NotesIn(int64_t fromMs, int64_t toMs) const {
    std::vector<Note> out;
    for (const Note& n : notes_) {
        if (n.startMs >= toMs) break;
        if (n.EndMs() > fromMs) out.push_back(n);
    }
    return out;
}

std::pair<int, int> PitchStripModel::MidiRangeIn(int64_t fromMs, int64_t toMs) const {
    double low = 1e9, high = -1e9;
    for (const Note& n : NotesIn(fromMs, toMs)) {
        low = std::min(low, double(n.midi));
        high = std::max(high, double(n.midi));
    }
    for (const StripPoint& p : PointsIn(fromMs, toMs)) {
        low = std::min(low, p.drawnMidi);
        high = std::max(high, p.drawnMidi);
    }
    // The bounds are still crossed when neither a note nor a voiced frame was found.
    if (low > high) return {54, 66};
    int lo = int(std::floor(low)) - 1, hi = int(std::ceil(high)) + 1;
    // Widens by turns, low side first, up to an octave: a lone note 60 starts as 59 to 61 and ends
    // as 54 to 66.
    while (hi - lo < 12) {
        --lo;
        if (hi - lo < 12) ++hi;
    }
    return {lo, hi};
}

uint32_t PitchStripModel::Colour(PitchRating rating) {
    switch (rating) {
        case PitchRating::kGreen:
            return 0x3CC84A;
        case PitchRating::kAmber:
            return 0xF2A51A;
        case PitchRating::kRed:
            return 0xE5483B;
        case PitchRating::kNone:
            break;
    }
    return 0xB8B8C0;
}

std::string PitchStripModel::NoteName(int midi) {
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Division rounds towards zero, so negative notes are shifted by 11 to round down: 60 gives
    // octave 4, and -1 gives -2 with the name B.
    const int octave = (midi >= 0 ? midi / 12 : (midi - 11) / 12) - 1;
    const int index = ((midi % 12) + 12) % 12;
    return std::string(kNames[index]) + std::to_string(octave);
}

}  // namespace sonavel::pitch
