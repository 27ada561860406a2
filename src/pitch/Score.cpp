// Scoring: frame credits summed per note, weighted by golden notes, gathered per line.
#include "pitch/Score.h"

#include <algorithm>
#include <map>

namespace sonavel::pitch {

TakeScore ScoreTake(const PitchTrace& trace, const std::vector<Note>& notes) {
    struct Sum {
        double credit = 0, weight = 0;
        int64_t frames = 0;
    };
    std::map<int, Sum> lines;
    Sum all;
    const auto frameCount = int64_t(trace.frames.size());
    for (const Note& note : notes) {
        if (note.kind == NoteKind::kFreestyle || note.lengthMs <= 0) continue;
        // Frames whose time lies in [start, end) (a note begun before the take: from frame 0).
        const int64_t first = std::max<int64_t>(0, (note.startMs + kHopMs - 1) / kHopMs);
        const int64_t end = std::min(frameCount, note.EndMs() <= 0 ? 0 : (note.EndMs() + kHopMs - 1) / kHopMs);
        if (first >= end) continue;
        const double weight = note.golden ? 2.0 : 1.0;
        Sum& line = lines[note.line];
        for (int64_t n = first; n < end; ++n) {
            const float hz = trace.frames[size_t(n)].hz;
            const double credit = note.kind == NoteKind::kRap ? (hz > 0 ? 1.0 : 0.0) : PitchCredit(hz, note.midi);
            line.credit += weight * credit;
            line.weight += weight;
            ++line.frames;
        }
    }
    TakeScore score;
    for (const auto& [index, sum] : lines) {
        score.lines.push_back({index, 100.0 * sum.credit / sum.weight, sum.frames * kHopMs});
        all.credit += sum.credit;
        all.weight += sum.weight;
    }
    if (all.weight > 0) score.overall = 100.0 * all.credit / all.weight;
    return score;
}

}  // namespace sonavel::pitch
