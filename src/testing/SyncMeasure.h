// How far a take sits from the clip it was recorded along: clips with chirp marks, and the marks
// found again in a take. Shared by the PulseAudio tests and bench/sync_take.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTypes.h"
#include "engine/AudioEditor.h"

namespace sonavel::synccheck {

constexpr int kRate = 44100;
constexpr int64_t kMarkFrames = kRate / 4;

// Music that tells every frame apart, with a spectrum as wide as a song's: a sweeping tone over a hiss.
// A take of it can be matched frame for frame against what was played.
inline int16_t Sweep(int64_t f) {
    uint64_t hash = uint64_t(f) + 0x9e3779b97f4a7c15u;
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9u;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebu;
    const double hiss = double((hash ^ (hash >> 31)) >> 48) / 65535.0 * 2 - 1;
    return int16_t(std::lround(7000.0 * std::sin(0.0123 * double(f) + 1e-6 * double(f * f)) + 2500.0 * hiss));
}

// A stereo clip of seconds at 44100 Hz: a mark (a 0.25 s chirp from 300 Hz to 6 kHz under a Hann
// window, at amplitude) at the start and every markEverySeconds after it, over a bed of quiet
// music (a hiss through a gentle low-pass, an eighth of the amplitude), as a song goes on between
// its beats.
inline PcmBuffer MarkedClip(double seconds, double markEverySeconds, int16_t amplitude) {
    constexpr double kPi = 3.14159265358979323846;
    PcmBuffer clip;
    clip.sampleRate = kRate;
    clip.channels = 2;
    const auto frames = int64_t(seconds * kRate);
    const auto every = int64_t(markEverySeconds * kRate);
    clip.samples.assign(size_t(frames * 2), 0);
    uint32_t seed = 2024;
    double bed = 0;
    for (int64_t f = 0; f < frames; ++f) {
        seed = seed * 1664525u + 1013904223u;
        bed = 0.7 * bed + 0.3 * (double(seed >> 8) / double(1u << 24) * 2 - 1);
        const auto value = int16_t(std::lround(amplitude / 8.0 * 2.5 * bed));
        clip.samples[size_t(2 * f)] = value;
        clip.samples[size_t(2 * f + 1)] = value;
    }
    for (int64_t start = 0; start + kMarkFrames <= frames; start += every) {
        for (int64_t f = 0; f < kMarkFrames; ++f) {
            const double t = double(f) / kRate, duration = double(kMarkFrames) / kRate;
            const double phase = 2 * kPi * (300.0 * t + 0.5 * (6000.0 - 300.0) / duration * t * t);
            const double window = 0.5 - 0.5 * std::cos(2 * kPi * double(f) / double(kMarkFrames - 1));
            const auto value = int16_t(std::lround(amplitude * window * std::sin(phase)));
            clip.samples[size_t(2 * (start + f))] = int16_t(clip.samples[size_t(2 * (start + f))] + value);
            clip.samples[size_t(2 * (start + f) + 1)] = int16_t(clip.samples[size_t(2 * (start + f) + 1)] + value);
        }
        if (every <= 0) break;
    }
    return clip;
}

// A mark's correlation above this says it is in the take. By chance, over a mark's 11025 frames,
// the correlation stays near 0.01; the bed of music, the sound server's resampling and a short
// glitch of a busy stream inside the mark lower the peak without moving it.
constexpr double kMarkFound = 0.4;

struct Mark {
    double atMs = 0;      // where the mark is in the clip
    double offsetMs = 0;  // where it is in the take, relative to that (positive: late)
    double score = 0;     // normalised correlation there, 0..1
};

// Every mark of the clip that lies within the take, searched within +-searchMs of its place.
inline std::vector<Mark> FindMarks(const PcmBuffer& take, const PcmBuffer& clip, double markEverySeconds,
                                   double searchMs) {
    std::vector<Mark> marks;
    const auto every = int64_t(markEverySeconds * kRate);
    const auto search = int64_t(searchMs * kRate / 1000);
    // The clip's first mark with its bed: what the take must hold at every mark's place, give or
    // take the bed (far quieter).
    std::vector<float> chirp(static_cast<size_t>(kMarkFrames));
    double chirpEnergy = 0;
    for (int64_t f = 0; f < kMarkFrames; ++f) {
        chirp[size_t(f)] = clip.samples[size_t(f * clip.channels)];
        chirpEnergy += double(chirp[size_t(f)]) * chirp[size_t(f)];
    }
    std::vector<float> voice(static_cast<size_t>(take.frames()));
    for (int64_t f = 0; f < take.frames(); ++f) voice[size_t(f)] = take.samples[size_t(f * take.channels)];
    for (int64_t start = 0; start + kMarkFrames + search <= take.frames() && start + kMarkFrames <= clip.frames();
         start += every) {
        Mark mark;
        mark.atMs = 1000.0 * double(start) / kRate;
        mark.score = -1;
        for (int64_t lag = -search; lag <= search; ++lag) {
            if (start + lag < 0) continue;
            double sum = 0, energy = 0;
            const float* at = voice.data() + start + lag;
            for (int64_t f = 0; f < kMarkFrames; ++f) {
                sum += double(at[f]) * chirp[size_t(f)];
                energy += double(at[f]) * at[f];
            }
            const double score = energy > 0 ? sum / std::sqrt(energy * chirpEnergy) : 0;
            if (score > mark.score) {
                mark.score = score;
                mark.offsetMs = 1000.0 * double(lag) / kRate;
            }
        }
        marks.push_back(mark);
        if (every <= 0) break;
    }
    return marks;
}

// One word for how a take was lined up, as sync_check prints it.
inline const char* SourceName(TakeSync::Source source) {
    switch (source) {
        case TakeSync::Source::kProbe:
            return "probe";
        case TakeSync::Source::kMusic:
            return "music";
        case TakeSync::Source::kStreamClock:
            return "clock";
        case TakeSync::Source::kReportedLatency:
            return "reported";
        case TakeSync::Source::kNone:
            break;
    }
    return "none";
}

// How a take was lined up and what the stream did meanwhile, for the test's output.
// The PulseAudio server of the session this runs in ($XDG_RUNTIME_DIR/pulse/pid); 0 when none.
inline long SoundServerPid() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return 0;
    long pid = 0;
    if (std::FILE* file = std::fopen((std::string(runtime) + "/pulse/pid").c_str(), "r")) {
        if (std::fscanf(file, "%ld", &pid) != 1) pid = 0;
        std::fclose(file);
    }
    return pid;
}

// Where a take's music is stopped in the tests and the bench: between the clip's marks.
constexpr int kStallAfterMs = 1200;

// After afterMs, stops the server for ms and lets it go on, as a busy computer starves it:
// through ALSA's pulse plugin the stream then often slips by a buffer without reporting it.
inline void StallSoundServer(long pid, int afterMs, int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    kill(pid_t(pid), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    kill(pid_t(pid), SIGCONT);
}

inline void PrintSync(const TakeSync& sync) {
    std::printf(
        "take lined up by the %s: round trip %.2f ms (probe correlation %.3f, music %.3f, moved %+.2f ms; stream "
        "clock said %.2f ms); %s\n",
        SourceName(sync.source), sync.roundTripMs, sync.probePeak, sync.musicPeak, sync.roundTripMovedMs,
        sync.clockRoundTripMs, sync.confident ? "confident" : sync.reason.c_str());
    std::printf(
        "stream during the take: %lld underruns, %lld overruns, %lld round-trip steps; music moved %lld times (by up "
        "to %+.2f ms), %lld mended\n",
        static_cast<long long>(sync.underruns), static_cast<long long>(sync.overruns),
        static_cast<long long>(sync.delaySteps), static_cast<long long>(sync.musicSteps), sync.largestStepMs,
        static_cast<long long>(sync.musicStepsMended));
}

}  // namespace sonavel::synccheck
