// The pitch tracker measured on three generated minutes of singing (vibrato, glides, note changes
// and octave leaps, breaths between phrases, room noise 20 dB under the voice, the music leaking
// in at -12 dB): accuracy against the known pitch and time, beside a plain YIN (aubio).
//   pitch_bench [SECONDS] [RUNS]     prints one line per tracker and the figures to quote
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "pitch/PitchTracker.h"
#include "pitch/PlainYin.h"
#include "pitch/VoiceSynth.h"

namespace {

using namespace sonavel::pitch;

// Phrases of four to eight notes from a low or a high voice's range, sung legato or detached,
// some gliding into place, some leaping an octave, long ones with vibrato; a breath between.
synth::Scene SungScene(double seconds, uint32_t seed) {
    synth::Scene s;
    s.sampleRate = 44100;
    s.lengthMs = seconds * 1000.0;
    s.seed = seed;
    s.bleedDb = -12;
    s.roomNoiseDb = -20;
    s.breathDb = -12;
    std::mt19937 random(seed);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    double t = 500;
    while (t < s.lengthMs - 4000) {
        const bool high = uniform(0, 1) < 0.5;
        const double low = high ? 57 : 40, top = high ? 81 : 64;
        double midi = std::round(uniform(low + 4, top - 4));
        const int count = int(uniform(4, 9));
        for (int k = 0; k < count; ++k) {
            synth::SungNote note;
            note.startMs = t;
            note.lengthMs = uniform(250, 900);
            const double previous = midi;
            if (uniform(0, 1) < 0.1) {
                midi += midi + 12 <= top ? 12 : -12;
            } else {
                midi = std::clamp(midi + std::round(uniform(-5, 5)), low, top);
            }
            note.midi = midi;
            if (note.lengthMs > 500) {
                note.vibratoCents = 50;
                note.vibratoHz = uniform(5, 6);
            }
            const bool legato = k > 0 && uniform(0, 1) < 0.5;
            if (legato && uniform(0, 1) < 0.6) {
                note.glideMs = uniform(80, 150);
                note.glideFromMidi = previous;
            }
            if (!legato && k > 0) note.startMs = t += uniform(60, 150);
            s.notes.push_back(note);
            t += note.lengthMs;
        }
        const double gap = uniform(600, 1500);
        s.breathAtMs.push_back(t + gap / 2 - 125);
        t += gap;
    }
    return s;
}

// The thread's own CPU time: on a machine shared with other work, the time one core spends.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double BestMs(int runs, const std::function<void()>& run) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        const double start = CpuMs();
        run();
        best = std::min(best, CpuMs() - start);
    }
    return best;
}

class Collect : public PitchFrameSink {
public:
    void OnFrame(const PitchFrame& frame) override { trace.frames.push_back(frame); }
    PitchTrace trace;
};

PitchTrace Track(const synth::Take& take, bool withMusic) {
    TrackerSettings settings;
    settings.withMusic = withMusic;
    PitchTracker tracker(44100, settings);
    Collect sink;
    sink.trace.frames.reserve(take.truthHz.size());
    tracker.Push(take.take.data(), withMusic ? take.music.data() : nullptr, int64_t(take.take.size()), sink);
    tracker.Finish(sink);
    return std::move(sink.trace);
}

void Report(const char* name, const synth::Accuracy& a, double ms, double seconds) {
    std::printf(
        "%-32s raw pitch %5.1f %%  (where voiced %5.1f %%)  voicing recall %5.1f %%  false alarms %5.1f %%  "
        "CPU %6.0f ms  (%.0fx real time)\n",
        name, 100 * a.rawPitch, 100 * a.pitchWhereVoiced, 100 * a.voicingRecall, 100 * a.falseAlarms, ms,
        seconds * 1000.0 / ms);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 180.0;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const synth::Scene scene = SungScene(seconds, 2026);
    const synth::Take take = synth::Render(scene);
    synth::Take clean;
    {
        synth::Scene quiet = scene;
        quiet.bleedDb = quiet.roomNoiseDb = quiet.breathDb = -std::numeric_limits<double>::infinity();
        clean = synth::Render(quiet);
    }
    const auto voiced = std::count_if(take.truthHz.begin(), take.truthHz.end(), [](double hz) { return hz > 0; });
    std::printf(
        "%.0f s of singing, %zu notes, %lld of %zu frames sung; 44.1 kHz mono; CPU time of one thread, best of %d "
        "runs\n",
        seconds, scene.notes.size(), static_cast<long long>(voiced), take.truthHz.size(), runs);

    PitchTrace trace;
    double ms = BestMs(runs, [&] { trace = Track(take, true); });
    Report("tracker, music known", synth::Measure(take, trace), ms, seconds);
    ms = BestMs(runs, [&] { trace = Track(take, false); });
    Report("tracker, music unknown", synth::Measure(take, trace), ms, seconds);
    ms = BestMs(runs, [&] { trace = TracePlainYin(take.take.data(), int64_t(take.take.size()), 44100); });
    Report("plain YIN (aubio yinfast)", synth::Measure(take, trace), ms, seconds);

    std::printf("the same voice alone, without noise, breaths or music:\n");
    ms = BestMs(1, [&] { trace = Track(clean, false); });
    Report("tracker", synth::Measure(clean, trace), ms, seconds);
    ms = BestMs(1, [&] { trace = TracePlainYin(clean.take.data(), int64_t(clean.take.size()), 44100); });
    Report("plain YIN (aubio yinfast)", synth::Measure(clean, trace), ms, seconds);
    return 0;
}
