// One step of a pitch trace (every 10 ms of a take) and the conversions between hertz and notes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace sonavel::pitch {

// The trace's step: frame n describes the voice around n * kHopMs into the take.
constexpr int kHopMs = 10;
// The range a voice is tracked in: C2 to C6 and a little beyond.
constexpr double kMinHz = 65.0;
constexpr double kMaxHz = 1100.0;

struct PitchFrame {
    int64_t timeMs = 0;
    // The fundamental; 0 when the frame is unvoiced (silence, breath, consonant, music, or a voice
    // the tracker could not follow: such a frame is never given a guessed pitch).
    float hz = 0.0f;
    // How likely the frame holds a pitched voice, from the frame alone (0..1).
    float voicedProbability = 0.0f;

    bool Voiced() const { return hz > 0.0f; }
};

struct PitchTrace {
    std::vector<PitchFrame> frames;  // frames[n].timeMs == n * kHopMs
};

// MIDI note number (A4 = 440 Hz = 69) of a frequency, fractional.
inline double HzToMidi(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }
inline double MidiToHz(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

// Distance in semitones between a sung pitch and a note, with octaves folded away (0..6): a voice
// an octave below the note sings the note.
inline double OctaveFoldedSemitones(double sungMidi, double noteMidi) {
    double d = std::fmod(std::fabs(sungMidi - noteMidi), 12.0);
    return d > 6.0 ? 12.0 - d : d;
}

}  // namespace sonavel::pitch
