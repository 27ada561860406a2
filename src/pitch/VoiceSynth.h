// Generated voices with a known pitch (harmonic, vowel-like tones with vibrato, glides and note
// changes), with breath, room noise and the music leaking in, for the tests and benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "pitch/PitchFrame.h"

namespace sonavel::pitch::synth {

struct SungNote {
    double startMs = 0;
    double lengthMs = 0;
    double midi = 60;
    double vibratoCents = 0;  // half the swing: 50 swings from -50 to +50 cents
    double vibratoHz = 5.5;
    double glideMs = 0;  // the first glideMs slide from glideFromMidi to midi
    double glideFromMidi = 60;
};

struct Scene {
    int sampleRate = 44100;
    double lengthMs = 1000;
    std::vector<SungNote> notes;  // notes that touch (one ends where the next starts) are sung legato
    double voiceRms = 0.1;        // of the voiced parts, full scale
    // Levels relative to the voice's RMS, in dB; -inf leaves the part out.
    double roomNoiseDb = -std::numeric_limits<double>::infinity();
    double bleedDb = -std::numeric_limits<double>::infinity();  // the music as the microphone hears it
    double bleedLateMs = 0;  // ... and how much later than the music is given (the air from the speakers)
    double breathDb = -std::numeric_limits<double>::infinity();
    std::vector<double> breathAtMs;  // each a 250 ms breath
    bool musicOnly = false;          // the music (and noise) without the voice
    uint32_t seed = 1;
};

struct Take {
    std::vector<float> take;   // mono, full scale
    std::vector<float> music;  // the clip as played (what the tracker may be given), same length
    // Per 10 ms frame: the sung pitch (0 where nothing is sung) and whether the frame lies within
    // 30 ms of a note's start, end or change (left out of the measures, as usual).
    std::vector<double> truthHz;
    std::vector<uint8_t> nearChange;
};

namespace detail {

inline double Raised(double x) { return x <= 0 ? 0 : x >= 1 ? 1 : 0.5 - 0.5 * std::cos(M_PI * x); }

// Partials shaped like an open vowel: two formants over a falling slope.
inline double VowelGain(double hz) {
    const double f1 = (hz - 700) / 300, f2 = (hz - 1200) / 400;
    return (1.0 + 3.0 * std::exp(-f1 * f1) + 2.0 * std::exp(-f2 * f2)) / (1.0 + hz / 1000.0);
}

inline double NoteMidiAt(const SungNote& n, double ms) {
    double midi = n.midi;
    const double into = ms - n.startMs;
    if (n.glideMs > 0 && into < n.glideMs) midi = n.glideFromMidi + (n.midi - n.glideFromMidi) * into / n.glideMs;
    if (n.vibratoCents > 0) midi += n.vibratoCents / 100.0 * std::sin(2 * M_PI * n.vibratoHz * into / 1000.0);
    return midi;
}

// A backing track: a chord struck every half second over a bass, a hi-hat between, and a lead
// instrument playing a melody of its own (as guide melodies in karaoke tracks do).
inline std::vector<float> Music(int rate, int64_t frames, std::mt19937& random) {
    std::vector<float> out(size_t(frames), 0.0f);
    std::uniform_int_distribution<int> root(0, 11);
    const int64_t bar = rate / 2;
    std::normal_distribution<double> white(0, 1);
    for (int64_t start = 0; start < frames; start += bar) {
        const int r = 48 + root(random);
        const int chord[] = {r, r + 4, r + 7, r - 12};
        for (int k = 0; k < 4; ++k) {
            const double hz = MidiToHz(chord[k]);
            for (int64_t i = 0; i < bar && start + i < frames; ++i) {
                const double t = double(i) / rate;
                double v = 0;
                for (int h = 1; h <= 8 && h * hz < rate * 0.45; ++h)
                    v += std::sin(2 * M_PI * h * hz * t) / (h * h * 0.5 + 0.5);
                out[size_t(start + i)] += float(0.25 * v * std::exp(-3.0 * t) * Raised(t / 0.005));
            }
        }
        for (int half = 0; half < 2; ++half) {
            const double hz = MidiToHz(60 + root(random) + 7 * (half & 1));
            const int64_t from = start + half * bar / 2;
            double phase = 0;
            for (int64_t i = 0; i < bar / 2 && from + i < frames; ++i) {
                const double t = double(i) / rate;
                phase += 2 * M_PI * hz * (1.0 + 0.003 * std::sin(2 * M_PI * 5.0 * t)) / rate;
                double v = 0;
                for (int h = 1; h <= 6 && h * hz < rate * 0.45; ++h) v += std::sin(h * phase) / h;
                out[size_t(from + i)] += float(0.3 * v * Raised(t / 0.02) * Raised((0.25 - t) / 0.02));
            }
        }
        for (int64_t i = 0; i < rate / 20 && start + bar / 2 + i < frames; ++i) {
            out[size_t(start + bar / 2 + i)] += float(0.05 * white(random) * std::exp(-double(i) / (rate / 100.0)));
        }
    }
    return out;
}

inline double Rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

}  // namespace detail

inline Take Render(const Scene& scene) {
    Take out;
    const int rate = scene.sampleRate;
    const auto frames = int64_t(scene.lengthMs * rate / 1000.0);
    std::mt19937 random(scene.seed);
    std::normal_distribution<double> white(0, 1);
    std::vector<float> voice(size_t(frames), 0.0f);
    double voicedSquares = 0;
    int64_t voicedCount = 0;
    std::vector<SungNote> notes = scene.notes;
    std::sort(notes.begin(), notes.end(), [](const SungNote& a, const SungNote& b) { return a.startMs < b.startMs; });
    // Notes that touch are sung legato: the envelope opens and closes over 30 ms only elsewhere.
    std::vector<uint8_t> joinedBefore(notes.size(), 0), joinedAfter(notes.size(), 0);
    for (size_t k = 0; k + 1 < notes.size(); ++k) {
        if (std::fabs(notes[k].startMs + notes[k].lengthMs - notes[k + 1].startMs) < 1e-6) {
            joinedAfter[k] = 1;
            joinedBefore[k + 1] = 1;
        }
    }
    if (!scene.musicOnly) {
        double phase = 0;
        size_t current = 0;
        for (int64_t i = 0; i < frames; ++i) {
            const double ms = 1000.0 * double(i) / rate;
            while (current < notes.size() && ms >= notes[current].startMs + notes[current].lengthMs) ++current;
            if (current == notes.size() || ms < notes[current].startMs) {
                phase = 0;
                continue;
            }
            const SungNote* note = &notes[current];
            const double env =
                (joinedBefore[current] ? 1.0 : detail::Raised((ms - note->startMs) / 30.0)) *
                (joinedAfter[current] ? 1.0 : detail::Raised((note->startMs + note->lengthMs - ms) / 30.0));
            const double hz = MidiToHz(detail::NoteMidiAt(*note, ms));
            phase += 2 * M_PI * hz / rate;
            if (phase > 2 * M_PI * 1e6) phase = std::fmod(phase, 2 * M_PI);
            double v = 0;
            for (int h = 1; h * hz < std::min(8000.0, rate * 0.45); ++h) {
                v += detail::VowelGain(h * hz) / h * std::sin(h * phase + 0.3 * h * h);
            }
            v = env * (v + 0.02 * white(random));  // a little breathiness in the voice itself
            voice[size_t(i)] = float(v);
            if (env > 0.99) {
                voicedSquares += v * v;
                ++voicedCount;
            }
        }
        const double rms = voicedCount > 0 ? std::sqrt(voicedSquares / double(voicedCount)) : 1.0;
        for (float& v : voice) v = float(v * scene.voiceRms / rms);
    }
    const double reference = scene.voiceRms;
    out.take = voice;
    out.music = detail::Music(rate, frames, random);
    const double musicRms = detail::Rms(out.music);
    if (std::isfinite(scene.bleedDb) && musicRms > 0) {
        // The room: the speakers' sound dulled a little and echoed once 7 ms later.
        const double gain = reference * std::pow(10.0, scene.bleedDb / 20.0) / musicRms;
        const double a = std::exp(-2 * M_PI * 4000.0 / rate);
        const auto echo = int64_t(0.007 * rate);
        const auto late = int64_t(std::lround(scene.bleedLateMs * rate / 1000.0));
        double low = 0;
        std::vector<float> heard(size_t(frames), 0.0f);
        for (int64_t i = 0; i < frames; ++i) {
            low = (1 - a) * (i >= late ? out.music[size_t(i - late)] : 0.0f) + a * low;
            heard[size_t(i)] = float(low + (i >= echo ? 0.4 * heard[size_t(i - echo)] : 0.0));
        }
        const double heardRms = detail::Rms(heard);
        for (int64_t i = 0; i < frames; ++i) {
            out.take[size_t(i)] += float(gain * heard[size_t(i)] * musicRms / heardRms);
        }
    }
    if (std::isfinite(scene.roomNoiseDb)) {
        // Pink-ish: half white, half low-passed.
        const double level = reference * std::pow(10.0, scene.roomNoiseDb / 20.0);
        const double a = std::exp(-2 * M_PI * 500.0 / rate);
        double low = 0;
        std::vector<float> noise(static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames; ++i) {
            const double w = white(random);
            low = (1 - a) * w + a * low;
            noise[size_t(i)] = float(0.5 * w + 4.0 * low);
        }
        const double rms = detail::Rms(noise);
        for (int64_t i = 0; i < frames; ++i) out.take[size_t(i)] += float(level * noise[size_t(i)] / rms);
    }
    if (std::isfinite(scene.breathDb)) {
        // Breath: noise through a broad resonance near 1.5 kHz, 250 ms long.
        const double level = reference * std::pow(10.0, scene.breathDb / 20.0);
        const double r = 0.9, w0 = 2 * M_PI * 1500.0 / rate;
        const auto length = int64_t(0.25 * rate);
        for (double atMs : scene.breathAtMs) {
            const auto start = int64_t(atMs * rate / 1000.0);
            double y1 = 0, y2 = 0;
            std::vector<double> burst(static_cast<size_t>(length));
            double sum = 0;
            for (int64_t i = 0; i < length; ++i) {
                const double y = white(random) + 2 * r * std::cos(w0) * y1 - r * r * y2;
                y2 = y1;
                y1 = y;
                burst[size_t(i)] = y * std::sin(M_PI * double(i) / length);
                sum += burst[size_t(i)] * burst[size_t(i)];
            }
            const double rms = std::sqrt(sum / double(length));
            for (int64_t i = 0; i < length && start + i < frames; ++i) {
                out.take[size_t(start + i)] += float(level * burst[size_t(i)] / rms);
            }
        }
    }

    const auto frameCount = int64_t(std::ceil(scene.lengthMs / kHopMs));
    out.truthHz.assign(size_t(frameCount), 0.0);
    out.nearChange.assign(size_t(frameCount), 0);
    for (int64_t n = 0; n < frameCount; ++n) {
        const double ms = double(n) * kHopMs;
        for (const SungNote& note : notes) {
            if (!scene.musicOnly && ms >= note.startMs && ms < note.startMs + note.lengthMs) {
                out.truthHz[size_t(n)] = MidiToHz(detail::NoteMidiAt(note, ms));
            }
            if (std::fabs(ms - note.startMs) <= 30 || std::fabs(ms - note.startMs - note.lengthMs) <= 30) {
                out.nearChange[size_t(n)] = 1;
            }
        }
    }
    return out;
}

// What a trace got right against a take's truth, over the frames away from changes.
struct Accuracy {
    int voicedFrames = 0, unvoicedFrames = 0;
    double rawPitch = 0;          // share of the voiced frames called voiced and within 50 cents
    double pitchWhereVoiced = 0;  // the same among the voiced frames the trace called voiced
    double voicingRecall = 0;     // share of the voiced frames called voiced
    double falseAlarms = 0;       // share of the unvoiced frames called voiced
};

inline Accuracy Measure(const Take& truth, const PitchTrace& trace) {
    Accuracy a;
    int right = 0, called = 0, alarms = 0;
    for (size_t n = 0; n < truth.truthHz.size() && n < trace.frames.size(); ++n) {
        if (truth.nearChange[n]) continue;
        const PitchFrame& f = trace.frames[n];
        if (truth.truthHz[n] > 0) {
            ++a.voicedFrames;
            if (f.Voiced()) {
                ++called;
                if (std::fabs(1200.0 * std::log2(f.hz / truth.truthHz[n])) <= 50.0) ++right;
            }
        } else {
            ++a.unvoicedFrames;
            if (f.Voiced()) ++alarms;
        }
    }
    a.rawPitch = a.voicedFrames > 0 ? double(right) / a.voicedFrames : 0;
    a.pitchWhereVoiced = called > 0 ? double(right) / called : 0;
    a.voicingRecall = a.voicedFrames > 0 ? double(called) / a.voicedFrames : 0;
    a.falseAlarms = a.unvoicedFrames > 0 ? double(alarms) / a.unvoicedFrames : 0;
    return a;
}

}  // namespace sonavel::pitch::synth
