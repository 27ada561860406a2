// The score on hand-made note tables, and the strip's model that draws trace and notes.
#include "pitch/Score.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pitch/Notes.h"
#include "pitch/PitchStripModel.h"

namespace {

using namespace sonavel::pitch;

// A trace of lengthMs whose frame at t sings hz(t) (0: unvoiced).
PitchTrace TraceOf(int64_t lengthMs, const std::function<double(int64_t)>& hz) {
    PitchTrace trace;
    for (int64_t t = 0; t < lengthMs; t += kHopMs) trace.frames.push_back({t, float(hz(t)), 1.0f});
    return trace;
}

Note N(int64_t startMs, int64_t lengthMs, int midi, int line = 0, bool golden = false,
       NoteKind kind = NoteKind::kSung) {
    Note n;
    n.startMs = startMs;
    n.lengthMs = lengthMs;
    n.midi = midi;
    n.line = line;
    n.golden = golden;
    n.kind = kind;
    return n;
}

double Sung(double midi) { return MidiToHz(midi); }

struct ScoreCase {
    std::string name;
    std::vector<Note> notes;
    std::function<double(int64_t)> hz;
    double overall;
};

TEST(Score, CreditsPitchLengthAndGoldenNotes) {
    const std::vector<Note> one = {N(100, 400, 60)};
    const std::vector<ScoreCase> cases = {
        {"on the note", one, [](int64_t) { return Sung(60); }, 100},
        {"an octave below", one, [](int64_t) { return Sung(48); }, 100},
        {"two octaves above", one, [](int64_t) { return Sung(84.3); }, 100},
        {"half a semitone off", one, [](int64_t) { return Sung(60.5); }, 100},
        {"one semitone off", one, [](int64_t) { return Sung(59); }, 50},
        {"one and a quarter off", one, [](int64_t) { return Sung(61.25); }, 25},
        {"one and a half off", one, [](int64_t) { return Sung(61.5); }, 0},
        {"a fifth off", one, [](int64_t) { return Sung(67); }, 0},
        {"eleven semitones off is one", one, [](int64_t) { return Sung(71); }, 50},
        {"silent", one, [](int64_t) { return 0.0; }, 0},
        {"silent for the second half", one, [](int64_t t) { return t < 300 ? Sung(60) : 0.0; }, 50},
        {"time-weighted", {N(0, 400, 60), N(400, 100, 64)}, [](int64_t) { return Sung(60); }, 80},
        {"golden counts double",
         {N(0, 200, 60), N(200, 200, 64, 0, true)},
         [](int64_t) { return Sung(64); },
         100.0 * 2 / 3},
        {"rap asks for a voice only",
         {N(0, 200, 60, 0, false, NoteKind::kRap), N(200, 200, 60, 0, false, NoteKind::kRap)},
         [](int64_t t) { return t < 200 ? Sung(70) : 0.0; },
         50},
        {"freestyle is not scored",
         {N(0, 200, 60), N(200, 300, 70, 0, false, NoteKind::kFreestyle)},
         [](int64_t) { return Sung(60); },
         100},
        {"a note past the take's end counts as far as the take goes",
         {N(900, 400, 60)},
         [](int64_t t) { return t < 950 ? Sung(60) : Sung(66); },
         50},
        {"a note begun before the take counts from its start",
         {N(-300, 400, 60)},
         [](int64_t t) { return t < 50 ? Sung(60) : 0.0; },
         50},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TakeScore score = ScoreTake(TraceOf(1000, c.hz), c.notes);
        ASSERT_TRUE(score.overall.has_value());
        EXPECT_NEAR(*score.overall, c.overall, 0.01);  // the trace holds hertz as floats
    }
}

TEST(Score, ScoresEachLineAndNothingWithoutNotes) {
    const std::vector<Note> notes = {N(0, 300, 60, 0), N(300, 100, 62, 0), N(500, 200, 67, 1), N(700, 200, 69, 1, true),
                                     N(1500, 200, 60, 2)};
    // Line 0 right, line 1 a semitone off on the plain note and right on the golden one.
    const PitchTrace trace = TraceOf(1200, [](int64_t t) {
        if (t < 300) return Sung(60);
        if (t < 400) return Sung(62);
        if (t < 700) return Sung(68);
        return Sung(69);
    });
    const TakeScore score = ScoreTake(trace, notes);
    ASSERT_EQ(score.lines.size(), 2u);  // line 2 lies after the take
    EXPECT_EQ(score.lines[0].line, 0);
    EXPECT_NEAR(score.lines[0].score, 100, 1e-6);
    EXPECT_EQ(score.lines[0].notesMs, 400);
    EXPECT_EQ(score.lines[1].line, 1);
    EXPECT_NEAR(score.lines[1].score, 100.0 * (20 * 0.5 + 2 * 20) / (20 + 2 * 20), 0.01);
    ASSERT_TRUE(score.overall.has_value());
    EXPECT_NEAR(*score.overall, 100.0 * (40 + 10 + 40) / (40 + 20 + 40), 0.01);

    EXPECT_FALSE(ScoreTake(trace, {}).overall.has_value());
    EXPECT_TRUE(ScoreTake(trace, {}).lines.empty());
    EXPECT_FALSE(ScoreTake(trace, {N(5000, 300, 60)}).overall.has_value());
    EXPECT_FALSE(ScoreTake(trace, {N(0, 300, 60, 0, false, NoteKind::kFreestyle)}).overall.has_value());
    EXPECT_FALSE(ScoreTake(PitchTrace{}, notes).overall.has_value());
}

TEST(Notes, MoveIntoTheTakeWithTheClipsStartAndKey) {
    const std::vector<Note> take = NotesForTake({N(15000, 500, 60), N(16000, 250, 67, 1)}, 14000, -2);
    ASSERT_EQ(take.size(), 2u);
    EXPECT_EQ(take[0].startMs, 1000);
    EXPECT_EQ(take[0].lengthMs, 500);
    EXPECT_EQ(take[0].midi, 58);
    EXPECT_EQ(take[1].startMs, 2000);
    EXPECT_EQ(take[1].midi, 65);
    EXPECT_EQ(take[1].line, 1);
}

TEST(PitchStripModel, RatesAndPlacesTheVoiceAgainstTheNotes) {
    PitchStripModel model;
    model.SetNotes({N(500, 200, 62), N(0, 400, 60), N(700, 100, 50, 1, false, NoteKind::kFreestyle)});
    EXPECT_EQ(model.Notes().front().startMs, 0);  // sorted
    model.SetTrace(TraceOf(600, [](int64_t t) {
        if (t < 100) return Sung(60.3);  // green
        if (t < 200) return Sung(49);    // an octave and a semitone below: amber
        if (t < 300) return Sung(62.6);  // red
        if (t < 400) return 0.0;         // unvoiced: not drawn
        if (t < 500) return Sung(70);    // no note: neutral
        return Sung(50);                 // an octave below 62: green, drawn on the note
    }));
    model.Append({600, float(Sung(62)), 1.0f});
    const std::vector<StripPoint> points = model.PointsIn(0, 700);
    ASSERT_EQ(points.size(), 10u + 10 + 10 + 10 + 10 + 1);
    auto at = [&](int64_t ms) {
        for (const StripPoint& p : points) {
            if (p.timeMs == ms) return p;
        }
        ADD_FAILURE() << "no point at " << ms;
        return StripPoint{};
    };
    EXPECT_EQ(at(50).rating, PitchRating::kGreen);
    EXPECT_EQ(at(150).rating, PitchRating::kAmber);
    EXPECT_NEAR(at(150).drawnMidi, 61, 1e-3);
    EXPECT_EQ(at(250).rating, PitchRating::kRed);
    EXPECT_EQ(at(450).rating, PitchRating::kNone);
    EXPECT_NEAR(at(450).drawnMidi, 70, 1e-3);
    EXPECT_EQ(at(550).rating, PitchRating::kGreen);
    EXPECT_NEAR(at(550).drawnMidi, 62, 1e-3);
    EXPECT_NEAR(at(550).midi, 50, 1e-3);
    EXPECT_EQ(at(600).rating, PitchRating::kGreen);

    EXPECT_EQ(model.PointsIn(100, 200).size(), 10u);
    EXPECT_EQ(model.NotesIn(350, 520).size(), 2u);
    EXPECT_EQ(model.NoteAt(750), nullptr);  // freestyle: nothing to rate against
    ASSERT_NE(model.NoteAt(699), nullptr);
    EXPECT_EQ(model.NoteAt(699)->midi, 62);
    EXPECT_EQ(model.NoteAt(700), nullptr);

    const auto [low, high] = model.MidiRangeIn(0, 400);
    EXPECT_LE(low, 60);
    EXPECT_GE(high, 62);
    EXPECT_GE(high - low, 12);
    EXPECT_EQ(PitchStripModel().MidiRangeIn(0, 1000), std::make_pair(54, 66));
    ASSERT_TRUE(model.Score().overall.has_value());

    EXPECT_NE(PitchStripModel::Colour(PitchRating::kGreen), PitchStripModel::Colour(PitchRating::kAmber));
    EXPECT_NE(PitchStripModel::Colour(PitchRating::kAmber), PitchStripModel::Colour(PitchRating::kRed));
    EXPECT_EQ(PitchStripModel::NoteName(60), "C4");
    EXPECT_EQ(PitchStripModel::NoteName(61), "C#4");
    EXPECT_EQ(PitchStripModel::NoteName(21), "A0");
    EXPECT_EQ(PitchStripModel::NoteName(36), "C2");
}

}  // namespace
