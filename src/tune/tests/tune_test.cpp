// 修音 on a table of generated takes sung off their notes: how near the notes it brings them at each strength, the
// vibrato it keeps, the scale it falls back to, and the length it keeps to the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tune/PitchCorrection.h"
#include "tune/tests/TuneTestSupport.h"

namespace sonavel::tune {
namespace {

using testing::ShareWithin;
using testing::SingOff;

// The swing of the traced pitch round each note's own mean, in cents (the vibrato as heard).
double Swing(const PcmBuffer& pcm, const testing::OffTake& off) {
    const pitch::PitchTrace trace = pitch::TracePitch(pcm);
    double sum = 0;
    int64_t count = 0;
    for (const pitch::Note& note : off.notes) {
        std::vector<double> cents;
        for (size_t i = size_t((note.startMs + 100) / pitch::kHopMs); i < size_t((note.EndMs() - 100) / pitch::kHopMs);
             ++i) {
            if (i < trace.frames.size() && trace.frames[i].Voiced())
                cents.push_back(pitch::HzToMidi(trace.frames[i].hz) * 100);
        }
        if (cents.size() < 10) continue;
        const double mean = std::accumulate(cents.begin(), cents.end(), 0.0) / double(cents.size());
        for (const double c : cents) sum += (c - mean) * (c - mean);
        count += int64_t(cents.size());
    }
    return count > 0 ? std::sqrt(sum / double(count)) : 0;
}

// A step of the curve on a steady tone: the shift is heard from the frame it is asked for, at either rate.
TEST(PitchCorrection, AStepOfTheCurveLandsWhereItIsAsked) {
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const testing::OffTake tone = SingOff({60}, {0}, 0, 3000, rate);
        constexpr size_t kStep = 150;
        std::vector<double> curve(400, 0.0);
        std::fill(curve.begin() + kStep, curve.end(), 1.0);
        const PcmBuffer shifted = ShiftAlong(tone.pcm, curve);
        ASSERT_EQ(shifted.frames(), tone.pcm.frames());
        const pitch::PitchTrace trace = pitch::TracePitch(shifted);
        // Where the traced pitch passes half the step, against where the curve passes it (kStep - 0.5).
        double crossing = 0;
        for (size_t i = kStep - 30; i < kStep + 30; ++i) {
            const double a = pitch::HzToMidi(trace.frames[i].hz) - 60, b = pitch::HzToMidi(trace.frames[i + 1].hz) - 60;
            if (a < 0.5 && b >= 0.5) crossing = double(i) + (0.5 - a) / (b - a);
        }
        EXPECT_NEAR(crossing, double(kStep) - 0.5, 1.5) << "frames of 10 ms";
        EXPECT_NEAR(pitch::HzToMidi(trace.frames[kStep + 20].hz), 61, 0.02);
        EXPECT_NEAR(pitch::HzToMidi(trace.frames[kStep - 20].hz), 60, 0.02);
    }
}

TEST(PitchCorrection, AtFullStrengthTakesSungOffTheirNotesComeWithin20CentsAndKeepTheirLength) {
    struct Case {
        const char* name;
        std::vector<int> midis;
        std::vector<double> offCents;
        double vibratoCents;
        int rate;
    };
    const Case cases[] = {
        {"sharp with vibrato", {60, 62, 64, 65, 67}, {40, 55, 35}, 25, 44100},
        {"flat and sharp by turns", {57, 60, 64, 62, 60}, {-45, 50, -60, 30}, 15, 44100},
        {"a high voice at 48 kHz", {69, 72, 71, 74}, {-45, 50}, 30, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::OffTake off = SingOff(c.midis, c.offCents, c.vibratoCents, 600, c.rate);
        const double before = ShareWithin(off.pcm, off, 20);
        EXPECT_LT(before, 0.2) << "sung off: few frames near the notes";
        TuneReport report;
        const PcmBuffer corrected = CorrectTake(off.pcm, TuneTarget{off.notes, 0}, TuneSettings{1.0, 20}, &report);
        EXPECT_EQ(corrected.frames(), off.pcm.frames()) << "the length to the frame";
        EXPECT_EQ(corrected.channels, off.pcm.channels);
        EXPECT_EQ(corrected.sampleRate, off.pcm.sampleRate);
        const double after = ShareWithin(corrected, off, 20);
        EXPECT_GE(after, 0.9) << "before " << before;
        EXPECT_GT(report.correctedFrames, report.voicedFrames / 2);
        EXPECT_GT(report.meanShiftCents, 25);
    }
}

TEST(PitchCorrection, StrengthMovesTheCentreAsFarAsAskedAndUnderOneHalfKeepsTheVibrato) {
    const testing::OffTake off = SingOff({60, 64, 67}, {50}, 35);
    const pitch::PitchTrace trace = pitch::TracePitch(off.pcm);
    // No strength, no correction at all.
    const std::vector<double> none = CorrectionCurve(trace, TuneTarget{off.notes, 0}, TuneSettings{0.0, 20});
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](double s) { return s == 0; }));
    const double swing = Swing(off.pcm, off);
    ASSERT_GT(swing, 15) << "the take has its vibrato";
    const struct {
        double strength;
        double minSwingShare, maxSwingShare;
    } rows[] = {{0.3, 0.75, 1.3}, {0.5, 0.75, 1.3}, {1.0, 0.0, 0.5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strength);
        const std::vector<double> curve =
            CorrectionCurve(trace, TuneTarget{off.notes, 0}, TuneSettings{row.strength, 20});
        // Mid-note the shift is about strength times the 50 cents the voice is off.
        const size_t mid = size_t((off.notes[1].startMs + off.notes[1].lengthMs / 2) / pitch::kHopMs);
        double meanShift = 0;
        for (size_t i = mid - 10; i < mid + 10; ++i) meanShift += curve[i] / 20;
        EXPECT_NEAR(meanShift, -0.5 * row.strength, 0.12);
        const double kept = Swing(ShiftAlong(off.pcm, curve), off) / swing;
        EXPECT_GE(kept, row.minSwingShare) << "vibrato kept";
        EXPECT_LE(kept, row.maxSwingShare);
    }
}

TEST(PitchCorrection, WithoutNotesTheSongsScaleIsTheTarget) {
    // C major, each note sung 40 cents sharp of a degree of the scale.
    const testing::OffTake off = SingOff({60, 62, 64, 65, 67, 69}, {40}, 20);
    const PcmBuffer corrected = CorrectTake(off.pcm, TuneTarget{{}, ScaleOf(0, false)}, TuneSettings{1.0, 20});
    EXPECT_EQ(corrected.frames(), off.pcm.frames());
    EXPECT_GE(ShareWithin(corrected, off, 20), 0.9);
    // A scale without those degrees pulls elsewhere; no target at all leaves the curve flat.
    const pitch::PitchTrace trace = pitch::TracePitch(off.pcm);
    const std::vector<double> flat = CorrectionCurve(trace, TuneTarget{}, TuneSettings{1.0, 20});
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](double s) { return s == 0; }));
}

TEST(PitchCorrection, ScalesFromKeysNotesAndMusic) {
    EXPECT_EQ(ScaleOf(0, false), 0b101010110101);  // C D E F G A B
    EXPECT_EQ(ScaleOf(9, true), ScaleOf(0, false)) << "A minor holds C major's notes";
    EXPECT_EQ(ScaleOf(2, false), 0b101011010110);  // D E F# G A B C#
    EXPECT_EQ(TransposeScale(ScaleOf(0, false), 2), ScaleOf(2, false));
    EXPECT_EQ(TransposeScale(ScaleOf(0, false), -3), ScaleOf(9, false));
    // Notes of a D major tune, the tonic held longest.
    std::vector<pitch::Note> tune;
    int64_t at = 0;
    for (const int midi : {62, 66, 69, 74, 71, 69, 67, 66, 64, 62, 61, 62}) {
        pitch::Note n;
        n.startMs = at;
        n.lengthMs = midi % 12 == 2 ? 800 : 400;
        n.midi = midi;
        tune.push_back(n);
        at += n.lengthMs;
    }
    EXPECT_EQ(ScaleOfNotes(tune), ScaleOf(2, false));
    EXPECT_EQ(ScaleOfNotes({}), 0);
    // The same tune played: its scale heard in the sound.
    std::vector<int> midis;
    for (const pitch::Note& n : tune) midis.push_back(n.midi);
    const testing::OffTake played = SingOff(midis, {0}, 0, 500);
    EXPECT_EQ(ScaleOfMusic(played.pcm), ScaleOf(2, false));
    EXPECT_EQ(ScaleOfMusic(PcmBuffer{44100, 2, std::vector<int16_t>(44100 * 2, 0)}), 0) << "silence has no key";
}

TEST(PitchCorrection, NotesFromAnySourceMakeATarget) {
    const TuneTarget target = TargetOfNotes([] {
        pitch::Note n;
        n.startMs = 100;
        n.lengthMs = 300;
        n.midi = 65;
        return std::vector<pitch::Note>{n};
    });
    ASSERT_EQ(target.notes.size(), 1u);
    EXPECT_EQ(target.notes[0].midi, 65);
    EXPECT_EQ(target.scale, 0);
}

}  // namespace
}  // namespace sonavel::tune
