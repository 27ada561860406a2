// The kept melody's file: a header line, the outcome and key, then a note a line ("start length midi", ms).
#include "pitch/MelodyFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace sonavel::pitch {

namespace {
// Works out a song's melody and moves it to and from a small text file. HearMelody runs
// extraction, note cutting and key estimation in that order. WriteMelodyFile and ReadMelodyFile
// share this header and must agree on the order of the fields, while MelodyContentKey derives a
// name from the decoded sound alone. No state is kept between calls.
constexpr const char* kHeader = "sonavel-melody 1";
}

std::string MelodyContentKey(const PcmBuffer& song) {
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xff;
            hash *= 1099511628211ull;
        }
    };
    mix(uint64_t(song.sampleRate));
    mix(uint64_t(song.channels));
    for (int16_t s : song.samples) {
        // A sample goes in as one 16-bit step, not as two bytes; the cast stops a negative one
        // from spreading its sign over the upper bits (-1 mixes in as 0xffff). Any change here
        // changes the keys.
        hash ^= uint16_t(s);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

KeptMelody HearMelody(const PcmBuffer& song, const std::atomic<bool>* cancel) {
    KeptMelody kept;
    const LeadMelody melody = ExtractLeadMelody(song, {}, cancel);
    kept.outcome = melody.outcome;
    if (melody.outcome == MelodyOutcome::kFound) {
        kept.notes = SegmentNotes(melody.trace);
        kept.key = EstimateKey(kept.notes);
        // A voice may be found and still leave no note long enough to keep; kFound therefore comes
        // with at least one note.
        if (kept.notes.empty()) kept.outcome = MelodyOutcome::kNoLeadVoice;
    }
    return kept;
}

bool WriteMelodyFile(const std::string& path, const KeptMelody& melody) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        if (!out) return false;
        out << kHeader << '\n'
            << int(melody.outcome) << ' ' << melody.key.tonic << ' ' << (melody.key.minor ? 1 : 0) << ' '
            << melody.key.clarity << '\n';
        for (const Note& n : melody.notes) out << n.startMs << ' ' << n.lengthMs << ' ' << n.midi << '\n';
        out.flush();
        if (!out) {
            std::remove(partial.c_str());
            return false;
        }
    }
    // The block above has closed the stream by now, so the rename moves a finished file.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

std::optional<KeptMelody> ReadMelodyFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) return std::nullopt;
    KeptMelody kept;
    int outcome = 0, minor = 0;
    if (!std::getline(in, line)) return std::nullopt;
    std::istringstream head(line);
    // The outcome is range-checked before the cast to the enum below.
    if (!(head >> outcome >> kept.key.tonic >> minor >> kept.key.clarity) || outcome < 0 ||
        outcome > int(MelodyOutcome::kNoLeadVoice) || kept.key.tonic < 0 || kept.key.tonic > 11) {
        return std::nullopt;
    }
    kept.outcome = MelodyOutcome(outcome);
    kept.key.minor = minor != 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Note n;
        // One line that does not parse, even an empty one, rejects the whole file.
        if (!(fields >> n.startMs >> n.lengthMs >> n.midi) || n.lengthMs <= 0 || n.startMs < 0) return std::nullopt;
        kept.notes.push_back(n);
    }
    return kept;
}

}  // namespace sonavel::pitch
