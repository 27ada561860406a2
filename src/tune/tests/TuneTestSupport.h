// Generated takes sung off their notes, and the measures of a correction, shared by the tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "pitch/Notes.h"
#include "pitch/PitchTracker.h"
#include "pitch/VoiceSynth.h"

namespace sonavel::tune::testing {

struct OffTake {
    PcmBuffer pcm;                   // stereo, both sides alike
    std::vector<pitch::Note> notes;  // what should have been sung
    pitch::synth::Take truth;        // what was sung, frame by frame
};

// Notes of lengthMs each, back to back after a lead, sung offCents[i % size] off with vibrato.
inline OffTake SingOff(const std::vector<int>& midis, const std::vector<double>& offCents, double vibratoCents,
                       double noteMs = 600, int rate = 44100, double gapMs = 80) {
    pitch::synth::Scene scene;
    scene.sampleRate = rate;
    OffTake off;
    double at = 200;
    for (size_t i = 0; i < midis.size(); ++i) {
        pitch::synth::SungNote sung;
        sung.startMs = at;
        sung.lengthMs = noteMs;
        sung.midi = midis[i] + offCents[i % offCents.size()] / 100.0;
        sung.vibratoCents = vibratoCents;
        scene.notes.push_back(sung);
        pitch::Note note;
        note.startMs = int64_t(at);
        note.lengthMs = int64_t(noteMs);
        note.midi = midis[i];
        off.notes.push_back(note);
        at += noteMs + gapMs;
    }
    scene.lengthMs = at + 300;
    scene.voiceRms = 0.1;
    off.truth = pitch::synth::Render(scene);
    off.pcm.sampleRate = rate;
    off.pcm.channels = 2;
    off.pcm.samples.resize(off.truth.take.size() * 2);
    for (size_t f = 0; f < off.truth.take.size(); ++f) {
        const auto v = int16_t(std::lround(std::clamp(off.truth.take[f] * 32768.0f, -32768.0f, 32767.0f)));
        off.pcm.samples[2 * f] = off.pcm.samples[2 * f + 1] = v;
    }
    return off;
}

// The note sung at frame i (its midi), or 0 between notes.
inline int NoteAt(const std::vector<pitch::Note>& notes, size_t frame) {
    const int64_t t = int64_t(frame) * pitch::kHopMs;
    for (const pitch::Note& n : notes) {
        if (t >= n.startMs && t < n.EndMs()) return n.midi;
    }
    return 0;
}

// Of the frames where a note is sung (away from its changes), the share the tracker hears within cents of it.
inline double ShareWithin(const PcmBuffer& pcm, const OffTake& off, double cents) {
    const pitch::PitchTrace trace = pitch::TracePitch(pcm);
    int64_t counted = 0, near = 0;
    for (size_t i = 0; i < off.truth.truthHz.size() && i < trace.frames.size(); ++i) {
        const int note = NoteAt(off.notes, i);
        if (note == 0 || off.truth.truthHz[i] <= 0 || off.truth.nearChange[i]) continue;
        ++counted;
        if (trace.frames[i].Voiced() &&
            pitch::OctaveFoldedSemitones(pitch::HzToMidi(trace.frames[i].hz), note) * 100 <= cents) {
            ++near;
        }
    }
    return counted > 0 ? double(near) / double(counted) : 0;
}

}  // namespace sonavel::tune::testing
