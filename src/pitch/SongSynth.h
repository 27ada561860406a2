// Generated stereo songs with a known lead melody (a voice-like lead with drift, vibrato, glides, breaths and
// consonants over chords, pad, bass and drums, some panned, some centred, in a stereo reverb), shared by the
// melody's tests and its benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "audio/AudioTypes.h"
#include "pitch/PitchFrame.h"
#include "pitch/VoiceSynth.h"

namespace sonavel::pitch::songsynth {

using synth::SungNote;

// One singer: the notes, where it stands in the stereo image (-1 left, 0 centre, 1 right) and how loud
// against the first singer.
struct Singer {
    std::vector<SungNote> notes;
    double pan = 0;
    double levelDb = 0;
    double driftCents = 12;  // the slow wander of a held pitch (half its swing)
    bool consonants = true;  // a short hiss before each note sung after a rest
    std::vector<double> breathAtMs;
};

struct Song {
    int sampleRate = 44100;
    double lengthMs = 8000;
    std::vector<Singer> singers;  // the first is the lead: the truth follows it
    // The lead singer's RMS (where sung) against the accompaniment's RMS, in dB.
    double leadToBackingDb = 0;
    bool backing = true;
    double reverbWet = 0.15;  // share of the reverb in the mix (0..1)
    double reverbSeconds = 1.2;
    bool mono = false;  // both channels the same
    uint32_t seed = 1;
};

struct GeneratedSong {
    PcmBuffer pcm;
    // Per 10 ms frame: the lead's pitch (0 where it is silent), and whether the frame lies within 30 ms of
    // one of its notes' start or end (left out of the measures).
    std::vector<double> truthHz;
    std::vector<uint8_t> nearChange;
};

// The chords, one a bar of 2 s: C, Am, F, G (C major), as MIDI roots with their thirds.
inline int ChordRoot(int bar) {
    static const int kRoots[] = {48, 45, 41, 43};
    return kRoots[bar % 4];
}
inline int ChordThird(int bar) { return bar % 4 == 1 ? 3 : 4; }

namespace detail {

using synth::detail::Raised;
using synth::detail::VowelGain;

inline void Pan(double pan, double& left, double& right) {
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * M_PI / 4.0;
    left = std::cos(angle);
    right = std::sin(angle);
}

inline void AddPanned(std::vector<float>& l, std::vector<float>& r, const std::vector<float>& x, double pan,
                      double gain) {
    double gl = 0, gr = 0;
    Pan(pan, gl, gr);
    for (size_t i = 0; i < x.size(); ++i) {
        l[i] += float(gain * gl * x[i]);
        r[i] += float(gain * gr * x[i]);
    }
}

inline double Rms(const std::vector<float>& x) {
    double s = 0;
    for (float v : x) s += double(v) * v;
    return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

// A singer's mono voice, its RMS over the sung parts brought to 1.
inline std::vector<float> Voice(const Singer& singer, int rate, int64_t frames, std::mt19937& random) {
    std::vector<float> out(size_t(frames), 0.0f);
    std::normal_distribution<double> white(0, 1);
    std::vector<SungNote> notes = singer.notes;
    std::sort(notes.begin(), notes.end(), [](const SungNote& a, const SungNote& b) { return a.startMs < b.startMs; });
    double phase = 0, drift = 0, driftSpeed = 0, squares = 0;
    int64_t counted = 0;
    const double driftStep = 1.0 / rate, driftNoise = std::sqrt(driftStep * 31250.0);
    for (size_t k = 0; k < notes.size(); ++k) {
        const SungNote& n = notes[k];
        const bool legatoIn = k > 0 && std::fabs(notes[k - 1].startMs + notes[k - 1].lengthMs - n.startMs) < 1e-6;
        const bool legatoOut = k + 1 < notes.size() && std::fabs(n.startMs + n.lengthMs - notes[k + 1].startMs) < 1e-6;
        const auto from = int64_t(n.startMs * rate / 1000.0), to = int64_t((n.startMs + n.lengthMs) * rate / 1000.0);
        if (!legatoIn) phase = 0;
        if (singer.consonants && !legatoIn) {
            // A sibilant: noise above 3 kHz for 50 ms before the vowel.
            const auto length = int64_t(0.05 * rate);
            double lowPassed = 0;
            const double a = std::exp(-2 * M_PI * 3000.0 / rate);
            for (int64_t i = std::max<int64_t>(0, from - length); i < from && i < frames; ++i) {
                const double w = white(random);
                lowPassed = (1 - a) * w + a * lowPassed;
                const double env = std::sin(M_PI * double(i - (from - length)) / double(length));
                out[size_t(i)] += float(0.25 * (w - lowPassed) * env);
            }
        }
        for (int64_t i = std::max<int64_t>(0, from); i < to && i < frames; ++i) {
            const double ms = 1000.0 * double(i) / rate;
            // The drift: a random sway of the held pitch around 4 Hz, as no singer holds a note dead still.
            driftSpeed += driftStep * (-25.0 * driftSpeed - 625.0 * drift) + driftNoise * white(random);
            drift += driftStep * driftSpeed;
            const double midi = synth::detail::NoteMidiAt(n, ms) + singer.driftCents / 100.0 * std::tanh(drift);
            const double hz = MidiToHz(midi);
            phase += 2 * M_PI * hz / rate;
            if (phase > 2 * M_PI * 1e6) phase = std::fmod(phase, 2 * M_PI);
            const double env = (legatoIn ? 1.0 : Raised((ms - n.startMs) / 30.0)) *
                               (legatoOut ? 1.0 : Raised((n.startMs + n.lengthMs - ms) / 30.0));
            double v = 0;
            for (int h = 1; h * hz < std::min(8000.0, rate * 0.45); ++h) {
                v += VowelGain(h * hz) / h * std::sin(h * phase + 0.3 * h * h);
            }
            v = env * (v + 0.02 * white(random));
            out[size_t(i)] += float(v);
            if (env > 0.99) {
                squares += v * v;
                ++counted;
            }
        }
    }
    for (double atMs : singer.breathAtMs) {
        // A breath: noise through a broad resonance near 1.5 kHz, 250 ms long, 12 dB under the voice.
        const double r = 0.9, w0 = 2 * M_PI * 1500.0 / rate;
        const auto start = int64_t(atMs * rate / 1000.0), length = int64_t(0.25 * rate);
        double y1 = 0, y2 = 0;
        for (int64_t i = 0; i < length && start + i < frames; ++i) {
            const double y = white(random) + 2 * r * std::cos(w0) * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            out[size_t(start + i)] += float(0.02 * y * std::sin(M_PI * double(i) / length));
        }
    }
    const double rms = counted > 0 ? std::sqrt(squares / double(counted)) : 1.0;
    for (float& v : out) v = float(v / rms);
    return out;
}

// A decaying harmonic tone (a struck string) or a held one (a pad), added into out.
inline void Tone(std::vector<float>& out, int rate, int64_t from, int64_t length, double midi, int partials,
                 double decayPerSecond, double attackMs, double gain, double tilt = 1.0) {
    const double hz = MidiToHz(midi);
    for (int64_t i = 0; i < length && from + i < int64_t(out.size()); ++i) {
        const double t = double(i) / rate;
        const double env =
            std::exp(-decayPerSecond * t) * Raised(t * 1000.0 / attackMs) * Raised(double(length - i) / (0.01 * rate));
        double v = 0;
        for (int h = 1; h <= partials && h * hz < rate * 0.45; ++h) {
            v += std::sin(2 * M_PI * h * hz * t) / std::pow(h, tilt);
        }
        out[size_t(from + i)] += float(gain * env * v);
    }
}

// The accompaniment at 120 beats a minute: piano chords on the beats (left), a pad (right), a bass and
// kick and snare (centred), a hi-hat (right); its left and right channels.
inline void Backing(int rate, int64_t frames, std::mt19937& random, std::vector<float>& left,
                    std::vector<float>& right) {
    std::normal_distribution<double> white(0, 1);
    const int64_t beat = rate / 2;
    std::vector<float> piano(size_t(frames), 0.0f), pad(size_t(frames), 0.0f), bass(size_t(frames), 0.0f),
        drums(size_t(frames), 0.0f), hat(size_t(frames), 0.0f);
    for (int64_t b = 0; b * beat < frames; ++b) {
        const int bar = int(b / 4);
        const int root = ChordRoot(bar), third = ChordThird(bar);
        const int64_t at = b * beat;
        for (int n : {root + 12, root + 12 + third, root + 19}) Tone(piano, rate, at, beat, n, 8, 4.0, 3, 0.3);
        if (b % 4 == 0) {
            for (int n : {root, root + third, root + 7}) Tone(pad, rate, at, 4 * beat, n, 5, 0.0, 150, 0.15);
        }
        // A round bass: its partials fall by 12 dB an octave, as a bass guitar's do under the mix.
        Tone(bass, rate, at, beat, root - 12, 8, 2.0, 5, 0.6, 2.0);
        if (b % 2 == 0) {
            double phase = 0;
            for (int64_t i = 0; i < int64_t(0.15 * rate) && at + i < frames; ++i) {
                const double t = double(i) / rate;
                phase += 2 * M_PI * (50.0 + 70.0 * std::exp(-t * 30.0)) / rate;
                drums[size_t(at + i)] += float(0.8 * std::exp(-t * 25.0) * std::sin(phase));
            }
        } else {
            for (int64_t i = 0; i < int64_t(0.12 * rate) && at + i < frames; ++i) {
                const double t = double(i) / rate;
                drums[size_t(at + i)] +=
                    float(std::exp(-t * 30.0) * (0.25 * white(random) + 0.2 * std::sin(2 * M_PI * 180.0 * t)));
            }
        }
        for (int half = 0; half < 2; ++half) {
            double previous = 0;
            const int64_t from = at + half * beat / 2;
            for (int64_t i = 0; i < int64_t(0.04 * rate) && from + i < frames; ++i) {
                const double w = white(random);
                hat[size_t(from + i)] += float(0.15 * (w - previous) * std::exp(-double(i) / (0.01 * rate)));
                previous = w;
            }
        }
    }
    left.assign(size_t(frames), 0.0f);
    right.assign(size_t(frames), 0.0f);
    AddPanned(left, right, piano, -0.45, 1.0);
    AddPanned(left, right, pad, 0.5, 1.0);
    AddPanned(left, right, bass, 0.0, 1.0);
    AddPanned(left, right, drums, 0.0, 1.0);
    AddPanned(left, right, hat, 0.6, 1.0);
}

// A Schroeder reverb per channel (four combs into two all-passes), the channels' delays apart, so that
// its tail is spread across the stereo image.
inline std::vector<float> Reverb(const std::vector<float>& x, int rate, double seconds, int channel) {
    static const double kCombMs[2][4] = {{29.7, 37.1, 41.1, 43.7}, {31.3, 35.9, 40.3, 45.1}};
    static const double kAllPassMs[2][2] = {{5.0, 1.7}, {5.3, 1.9}};
    std::vector<float> out(x.size(), 0.0f);
    for (double ms : kCombMs[channel]) {
        const auto d = size_t(ms * rate / 1000.0);
        const double g = std::pow(10.0, -3.0 * ms / 1000.0 / seconds);
        std::vector<float> y(x.size(), 0.0f);
        for (size_t i = 0; i < x.size(); ++i) y[i] = float(x[i] + (i >= d ? g * y[i - d] : 0.0));
        for (size_t i = 0; i < x.size(); ++i) out[i] += 0.25f * y[i];
    }
    for (double ms : kAllPassMs[channel]) {
        const auto d = size_t(ms * rate / 1000.0);
        const double g = 0.7;
        std::vector<float> y(x.size(), 0.0f);
        for (size_t i = 0; i < x.size(); ++i) {
            const double delayedIn = i >= d ? out[i - d] : 0.0, delayedOut = i >= d ? y[i - d] : 0.0;
            y[i] = float(-g * out[i] + delayedIn + g * delayedOut);
        }
        out.swap(y);
    }
    return out;
}

}  // namespace detail

inline GeneratedSong RenderSong(const Song& song) {
    const int rate = song.sampleRate;
    const auto frames = int64_t(song.lengthMs * rate / 1000.0);
    std::mt19937 random(song.seed);
    std::vector<float> left(size_t(frames), 0.0f), right(size_t(frames), 0.0f);
    if (song.backing) detail::Backing(rate, frames, random, left, right);
    const double backingRms =
        std::sqrt(0.5 * (detail::Rms(left) * detail::Rms(left) + detail::Rms(right) * detail::Rms(right)));
    // The lead's level: leadToBackingDb over the backing, or a fixed level without one.
    const double leadGain =
        song.backing && backingRms > 0 ? backingRms * std::pow(10.0, song.leadToBackingDb / 20.0) : 0.1;
    for (const Singer& singer : song.singers) {
        const std::vector<float> voice = detail::Voice(singer, rate, frames, random);
        // Constant-power panning keeps a centred voice at 0.707 a channel: 1.414 makes its mid its RMS.
        detail::AddPanned(left, right, voice, singer.pan, M_SQRT2 * leadGain * std::pow(10.0, singer.levelDb / 20.0));
    }
    if (song.reverbWet > 0) {
        std::vector<float> mid(static_cast<size_t>(frames));
        for (size_t i = 0; i < mid.size(); ++i) mid[i] = 0.5f * (left[i] + right[i]);
        const std::vector<float> wetL = detail::Reverb(mid, rate, song.reverbSeconds, 0);
        const std::vector<float> wetR = detail::Reverb(mid, rate, song.reverbSeconds, 1);
        const double dryRms = detail::Rms(mid), wetRms = 0.5 * (detail::Rms(wetL) + detail::Rms(wetR));
        const double wet = wetRms > 0 ? song.reverbWet * dryRms / wetRms : 0;
        const double dry = 1.0 - song.reverbWet;
        for (size_t i = 0; i < mid.size(); ++i) {
            left[i] = float(dry * left[i] + wet * wetL[i]);
            right[i] = float(dry * right[i] + wet * wetR[i]);
        }
    }
    // To 16 bits, the loudest sample at -3 dBFS.
    float peak = 1e-9f;
    for (size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    const float scale = 0.707f * 32767.0f / peak;
    GeneratedSong out;
    out.pcm.sampleRate = rate;
    out.pcm.channels = 2;
    out.pcm.samples.resize(size_t(frames) * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        const float l = left[i] * scale, r = right[i] * scale;
        out.pcm.samples[2 * i] = int16_t(std::lround(song.mono ? 0.5f * (l + r) : l));
        out.pcm.samples[2 * i + 1] = int16_t(std::lround(song.mono ? 0.5f * (l + r) : r));
    }

    const auto count = int64_t(std::ceil(song.lengthMs / kHopMs));
    out.truthHz.assign(size_t(count), 0.0);
    out.nearChange.assign(size_t(count), 0);
    if (song.singers.empty()) return out;
    const Singer& lead = song.singers.front();
    for (int64_t n = 0; n < count; ++n) {
        const double ms = double(n) * kHopMs;
        for (const SungNote& note : lead.notes) {
            if (ms >= note.startMs && ms < note.startMs + note.lengthMs) {
                out.truthHz[size_t(n)] = MidiToHz(synth::detail::NoteMidiAt(note, ms));
            }
            if (std::fabs(ms - note.startMs) <= 30 || std::fabs(ms - note.startMs - note.lengthMs) <= 30) {
                out.nearChange[size_t(n)] = 1;
            }
        }
    }
    return out;
}

// What a melody got right against the song's lead, over the frames away from its notes' edges.
inline synth::Accuracy Measure(const GeneratedSong& song, const PitchTrace& trace) {
    synth::Take truth;
    truth.truthHz = song.truthHz;
    truth.nearChange = song.nearChange;
    return synth::Measure(truth, trace);
}

// A melody over the chords of the bars it spans: phrases of four bars with rests between, notes of a
// quarter to a whole beat on the chords' tones and steps between them, some with vibrato, some reached by a
// glide, within [lowMidi, lowMidi + 12].
inline std::vector<SungNote> Melody(double lengthMs, int lowMidi, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<SungNote> notes;
    static const int kScale[] = {0, 2, 4, 5, 7, 9, 11};
    auto inKey = [&](int midi) {
        return std::find(std::begin(kScale), std::end(kScale), ((midi % 12) + 12) % 12) != std::end(kScale);
    };
    double ms = 500;
    int previous = lowMidi + 5;
    while (ms < lengthMs - 1500) {
        // A phrase of 3 to 6 s, then a rest of a beat or two (a breath).
        const double phraseEnd = std::min(lengthMs - 500, ms + 3000 + 3000 * unit(random));
        bool joined = false;
        while (ms < phraseEnd) {
            static const double kLengths[] = {250, 500, 500, 750, 1000};
            const double length = kLengths[int(unit(random) * 5) % 5];
            int midi = previous + int(std::lround((unit(random) - 0.5) * 7));
            midi = std::clamp(midi, lowMidi, lowMidi + 12);
            while (!inKey(midi)) ++midi;
            SungNote note;
            note.startMs = ms;
            note.lengthMs = std::min(length, phraseEnd - ms);
            note.midi = midi;
            if (note.lengthMs >= 750 && unit(random) < 0.6) note.vibratoCents = 30 + 30 * unit(random);
            if (joined && midi != previous && unit(random) < 0.3) {
                note.glideMs = 80;
                note.glideFromMidi = previous;
            }
            if (note.lengthMs >= 100) notes.push_back(note);
            ms += length;
            previous = midi;
            // Most notes are joined to the next; some are parted by a short gap.
            joined = unit(random) < 0.7;
            if (!joined) ms += 100;
        }
        ms += 500 + 500 * std::floor(unit(random) * 2);
    }
    return notes;
}

}  // namespace sonavel::pitch::songsynth
