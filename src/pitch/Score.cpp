// Scoring: each frame given to one note, each note sung up to kTimingSlackMs early or late for free, the notes'
// credits weighted by length and golden notes, gathered per line.
#include "pitch/Score.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace sonavel::pitch {

namespace {

constexpr int64_t kSlackFrames = kTimingSlackMs / kHopMs;

double FrameCredit(const PitchTrace& trace, int64_t frame, const Note& note) {
    if (frame < 0 || frame >= int64_t(trace.frames.size())) return 0.0;
    const float hz = trace.frames[size_t(frame)].hz;
    return note.kind == NoteKind::kRap ? (hz > 0 ? 1.0 : 0.0) : PitchCredit(hz, note.midi);
}

// The frame of the take a note starts or ends on ([first, end) frames whose time lies in the note).
int64_t FrameAt(int64_t ms) { return ms <= 0 ? 0 : (ms + kHopMs - 1) / kHopMs; }

}  // namespace

TakeScore ScoreTake(const PitchTrace& trace, const std::vector<Note>& notes) {
    const auto frameCount = int64_t(trace.frames.size());
    // Each frame belongs to one note: of the scored notes over it, the one that began last (overlapping notes
    // share no frame, so the work grows with notes plus frames, never with their product).
    std::vector<size_t> order;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        if (n.kind == NoteKind::kFreestyle || n.lengthMs <= 0) continue;
        if (FrameAt(n.startMs) >= std::min(frameCount, n.EndMs() <= 0 ? 0 : FrameAt(n.EndMs()))) continue;
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&notes](size_t a, size_t b) { return notes[a].startMs > notes[b].startMs; });
    constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> owner(size_t(frameCount), kNone);
    // The next frame not yet given to a note, at or after each frame (path-halving, so each frame is passed
    // over a bounded number of times).
    std::vector<int64_t> nextFree(size_t(frameCount) + 1);
    std::iota(nextFree.begin(), nextFree.end(), 0);
    auto findFree = [&nextFree](int64_t f) {
        while (nextFree[size_t(f)] != f) {
            nextFree[size_t(f)] = nextFree[size_t(nextFree[size_t(f)])];
            f = nextFree[size_t(f)];
        }
        return f;
    };
    for (const size_t i : order) {
        const Note& n = notes[i];
        const int64_t end = std::min(frameCount, FrameAt(n.EndMs()));
        for (int64_t f = findFree(FrameAt(n.startMs)); f < end; f = findFree(f)) {
            owner[size_t(f)] = i;
            nextFree[size_t(f)] = f + 1;
        }
    }
    // Each note's own frames, in order.
    std::vector<size_t> firstOf(notes.size() + 1, 0);
    for (const size_t i : owner) {
        if (i != kNone) ++firstOf[i + 1];
    }
    std::partial_sum(firstOf.begin(), firstOf.end(), firstOf.begin());
    std::vector<int64_t> framesOf(firstOf.back());
    std::vector<size_t> fill(firstOf.begin(), firstOf.end() - 1);
    for (int64_t f = 0; f < frameCount; ++f) {
        if (owner[size_t(f)] != kNone) framesOf[fill[owner[size_t(f)]]++] = f;
    }

    struct Sum {
        double credit = 0, weight = 0;
        int64_t frames = 0;
    };
    std::map<int, Sum> lines;
    for (size_t i = 0; i < notes.size(); ++i) {
        const size_t from = firstOf[i];
        const size_t to = firstOf[i + 1];
        if (from == to) continue;
        const Note& note = notes[i];
        // The voice may come up to the slack early or late: the note gets the credit of the best placing, so
        // that a singer off the beat loses only what lies beyond it, and pitch decides.
        double best = 0;
        for (int64_t shift = -kSlackFrames; shift <= kSlackFrames; ++shift) {
            double credit = 0;
            for (size_t k = from; k < to; ++k) credit += FrameCredit(trace, framesOf[k] + shift, note);
            best = std::max(best, credit);
        }
        const double weight = note.golden ? 2.0 : 1.0;
        Sum& line = lines[note.line];
        line.credit += weight * best;
        line.weight += weight * double(to - from);
        line.frames += int64_t(to - from);
    }
    TakeScore score;
    Sum all;
    for (const auto& [index, sum] : lines) {
        score.lines.push_back({index, 100.0 * sum.credit / sum.weight, sum.frames * kHopMs});
        all.credit += sum.credit;
        all.weight += sum.weight;
    }
    if (all.weight > 0) score.overall = 100.0 * all.credit / all.weight;
    return score;
}

}  // namespace sonavel::pitch
