// The lead melody's accuracy on generated songs saved as MP3 and read back: raw pitch accuracy, voicing recall,
// false alarms and note onsets, with the lead brought forward and on the plain mix, and the time it takes.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/Codec.h"
#include "pitch/LeadMelody.h"
#include "pitch/MelodyNotes.h"
#include "pitch/SongSynth.h"

namespace {

using namespace sonavel;
using namespace sonavel::pitch;
using songsynth::SungNote;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec);
}

// The true onsets: each note's start, but a legato note on the pitch it follows is no new onset to hear.
std::vector<double> TrueOnsets(const std::vector<SungNote>& notes) {
    std::vector<double> onsets;
    for (size_t k = 0; k < notes.size(); ++k) {
        const bool same = k > 0 && std::fabs(notes[k - 1].startMs + notes[k - 1].lengthMs - notes[k].startMs) < 1e-6 &&
                          notes[k - 1].midi == notes[k].midi;
        if (!same) onsets.push_back(notes[k].startMs);
    }
    return onsets;
}

// Onsets matched one to one within 50 ms: F-measure.
double OnsetF(const std::vector<double>& truth, const std::vector<Note>& found) {
    std::vector<uint8_t> used(truth.size(), 0);
    int hits = 0;
    for (const Note& n : found) {
        for (size_t k = 0; k < truth.size(); ++k) {
            if (!used[k] && std::fabs(truth[k] - double(n.startMs)) <= 50.0) {
                used[k] = 1;
                ++hits;
                break;
            }
        }
    }
    const double precision = found.empty() ? 0 : double(hits) / double(found.size());
    const double recall = truth.empty() ? 0 : double(hits) / double(truth.size());
    return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
}

struct Row {
    synth::Accuracy accuracy;
    double onsetF = 0;
    double seconds = 0;
};

Row Measure(const songsynth::GeneratedSong& truth, const std::vector<SungNote>& notes, const PcmBuffer& heard,
            bool forward) {
    MelodySettings settings;
    settings.bringLeadForward = forward;
    Row row;
    const double before = CpuSeconds();
    const LeadMelody melody = ExtractLeadMelody(heard, settings);
    row.seconds = CpuSeconds() - before;
    row.accuracy = songsynth::Measure(truth, melody.trace);
    row.onsetF = OnsetF(TrueOnsets(notes), SegmentNotes(melody.trace));
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const double songMs = argc > 1 ? std::atof(argv[1]) * 1000.0 : 240000.0;
    // A folder given keeps the songs there; else they go through the temporary folder and are removed.
    const bool keep = argc > 2;
    const std::string folder = keep ? argv[2] : std::filesystem::temp_directory_path().string();
    std::printf(
        "| lead to backing | lead brought forward | raw pitch | voicing recall | false alarms | onset F (50 ms) "
        "| CPU s |\n|---|---|---|---|---|---|---|\n");
    double worstSeconds = 0;
    for (double db : {-5.0, 0.0, 5.0}) {
        songsynth::Song song;
        song.lengthMs = songMs;
        song.seed = 20 + uint32_t(db + 10);
        song.leadToBackingDb = db;
        song.reverbWet = 0.2;
        songsynth::Singer lead;
        lead.notes = songsynth::Melody(songMs, 57 + int(db + 5) / 2, song.seed);
        for (double ms = 450; ms < songMs; ms += 7000) lead.breathAtMs.push_back(ms);
        song.singers.push_back(lead);
        const songsynth::GeneratedSong truth = songsynth::RenderSong(song);
        const std::string path =
            folder + "/melody-bench" + (db < 0 ? "-" : "+") + std::to_string(int(std::fabs(db))) + "dB.mp3";
        EncodeFile(path, truth.pcm, 0, truth.pcm.frames(), FileFormat::Mp3);
        const PcmBuffer heard = DecodeFile(path);
        if (!keep) std::filesystem::remove(path);
        for (bool forward : {true, false}) {
            const Row row = Measure(truth, lead.notes, heard, forward);
            if (forward) worstSeconds = std::max(worstSeconds, row.seconds);
            std::printf("| %+.0f dB | %s | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %.2f |\n", db,
                        forward ? "yes" : "no", 100 * row.accuracy.rawPitch, 100 * row.accuracy.voicingRecall,
                        100 * row.accuracy.falseAlarms, 100 * row.onsetF, row.seconds);
            std::fflush(stdout);
        }
    }
    std::printf("\nslowest song of %.0f s: %.2f s of CPU with the lead brought forward\n", songMs / 1000, worstSeconds);
    return 0;
}
