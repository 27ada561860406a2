// 修音: a take's pitch pulled toward its notes (or, without notes, its song's scale) by Rubber Band's R3 engine with
// the formants kept, through a pitch scale that changes along the take.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/AudioTypes.h"
#include "pitch/Notes.h"
#include "pitch/PitchFrame.h"

namespace sonavel::tune {

// Pitch classes allowed by a scale: bit n for pitch class n (0 = C).
using ScaleMask = uint16_t;
// The major scale on tonic (0 = C ... 11 = B), or its natural minor.
ScaleMask ScaleOf(int tonic, bool minor);

struct TuneSettings {
    // 0..1: how much of the way to the note the pitch goes. Under one half the voice's own vibrato and slides are
    // left as sung (only their centre moves); from there to 1 they are flattened too, wholly at 1.
    double strength = 1.0;
    // How fast the correction follows a change of note or of the voice's centre: the time constant of its glide,
    // in ms (small: a hard retune; large: a gentle one).
    double speedMs = 20.0;
};

// What to pull toward. notes (in ms of the take, as pitch::NotesForTake gives them): a sung note covering a frame
// is its target, an octave of it folded to the voice; frames outside every note are left. scale: used where no
// notes are given (0: no scale, nothing is corrected).
struct TuneTarget {
    std::vector<pitch::Note> notes;
    ScaleMask scale = 0;
};

// What a correction did, for the tool and the window to tell.
struct TuneReport {
    int64_t voicedFrames = 0;     // 10 ms frames where a voice was heard
    int64_t correctedFrames = 0;  // ... of them with a target
    double meanShiftCents = 0;    // the mean size of the shift over the corrected frames
};

// Per 10 ms frame of trace, the shift in semitones the correction applies there.
std::vector<double> CorrectionCurve(const pitch::PitchTrace& trace, const TuneTarget& target,
                                    const TuneSettings& settings, TuneReport* report = nullptr);

// take shifted along curveSemitones (one value per pitch::kHopMs, the last held past its end) by Rubber Band R3
// with formants preserved; the result has take's rate, channels and length to the frame. Channels that are
// alike are shifted once. Any thread; blocks for the work.
PcmBuffer ShiftAlong(const PcmBuffer& take, const std::vector<double>& curveSemitones);

// Both: the take's pitch traced, the curve made, the take shifted.
PcmBuffer CorrectTake(const PcmBuffer& take, const TuneTarget& target, const TuneSettings& settings,
                      TuneReport* report = nullptr);

// The seam for notes from elsewhere (a melody heard in the song): whatever yields the notes of a clip in ms of
// the take gives a target.
using NoteSource = std::function<std::vector<pitch::Note>()>;
inline TuneTarget TargetOfNotes(const NoteSource& source) { return TuneTarget{source(), 0}; }

// The scale that fits notes best (a major or natural minor key), by the time each pitch class is held.
ScaleMask ScaleOfNotes(const std::vector<pitch::Note>& notes);
// The scale of music (any rate and channels), from its pitch classes' energy against the major and minor
// key profiles. 0 when the music holds too little pitched sound to tell.
ScaleMask ScaleOfMusic(const PcmBuffer& music, int64_t fromFrame = 0, int64_t frames = -1);
// A scale moved by semitones (a clip in another key).
ScaleMask TransposeScale(ScaleMask scale, int semitones);

}  // namespace sonavel::tune
