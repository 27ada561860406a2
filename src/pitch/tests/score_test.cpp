// The score on hand-made note tables, and the strip's model that draws trace and notes.
#include "pitch/Score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pitch/Notes.h"
#include "pitch/PitchStripModel.h"
#include "pitch/PitchTracker.h"
#include "pitch/VoiceSynth.h"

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
        {"one semitone off", one, [](int64_t) { return Sung(59); }, 100.0 / 3},
        {"three quarters off", one, [](int64_t) { return Sung(60.75); }, 100.0 * 2 / 3},
        {"one and a quarter off", one, [](int64_t) { return Sung(61.25); }, 0},
        {"one and a half off", one, [](int64_t) { return Sung(61.5); }, 0},
        {"a fifth off", one, [](int64_t) { return Sung(67); }, 0},
        {"eleven semitones off is one", one, [](int64_t) { return Sung(71); }, 100.0 / 3},
        {"silent", one, [](int64_t) { return 0.0; }, 0},
        // Timing is forgiven within 150 ms of each note: a voice up to that much early or late counts as on time,
        // while what is not sung at all still counts against it.
        {"sung from 100 ms early, silent for the second half", one, [](int64_t t) { return t < 300 ? Sung(60) : 0.0; },
         75},
        {"on time, silent for the second half", one, [](int64_t t) { return t >= 100 && t < 300 ? Sung(60) : 0.0; },
         50},
        {"200 ms of voice 150 ms late", one, [](int64_t t) { return t >= 250 && t < 450 ? Sung(60) : 0.0; }, 50},
        {"in from 150 ms late", one, [](int64_t t) { return t >= 250 ? Sung(60) : 0.0; }, 100},
        {"time-weighted", {N(0, 400, 60), N(400, 100, 64)}, [](int64_t) { return Sung(60); }, 80},
        {"golden counts double",
         {N(0, 200, 60), N(200, 200, 64, 0, true)},
         [](int64_t) { return Sung(64); },
         100.0 * 2 / 3},
        {"rap asks for a voice only",
         {N(0, 200, 60, 0, false, NoteKind::kRap), N(200, 200, 60, 0, false, NoteKind::kRap)},
         [](int64_t t) { return t < 200 ? Sung(70) : 0.0; },
         100.0 * (20 + 15) / 40},
        {"rap: a voice missing for longer than the slack",
         {N(0, 200, 60, 0, false, NoteKind::kRap), N(200, 400, 60, 0, false, NoteKind::kRap)},
         [](int64_t t) { return t < 200 ? Sung(70) : 0.0; },
         100.0 * (20 + 15) / 60},
        {"freestyle is not scored",
         {N(0, 200, 60), N(200, 300, 70, 0, false, NoteKind::kFreestyle)},
         [](int64_t) { return Sung(60); },
         100},
        {"a note past the take's end counts as far as the take goes",
         {N(600, 800, 60)},
         [](int64_t t) { return t < 800 ? Sung(60) : Sung(66); },
         100.0 * 35 / 40},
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

// A melody of one-second notes from 1 s (C4 E4 G4 C5) sung as a singer would get it wrong: late, early, sharp, flat.
// Timing within 150 ms of each note is free and pitch decides: 0.34 s late loses only the 0.19 s beyond the
// slack at each note's start, a whole semitone off earns a third.
TEST(Score, PitchDecidesAndTimingIsForgivenAtTheNotesEdges) {
    const std::vector<int> melody = {60, 64, 67, 72};
    std::vector<Note> notes;
    for (size_t i = 0; i < melody.size(); ++i) {
        notes.push_back(N(1000 + int64_t(i) * 1000, 1000, melody[i], int(i / 2)));
    }
    // The melody as sung lateMs late (negative: early), semitones off.
    auto sung = [&melody](int64_t lateMs, double semitones) {
        return [&melody, lateMs, semitones](int64_t t) {
            const int64_t at = t - lateMs - 1000;
            if (at < 0 || at >= int64_t(melody.size()) * 1000) return 0.0;
            return Sung(melody[size_t(at / 1000)] + semitones);
        };
    };
    const struct {
        const char* name;
        std::function<double(int64_t)> hz;
        double overall, line0, line1;
    } cases[] = {
        {"on time, in tune", sung(0, 0), 100, 100, 100},
        {"0.15 s late", sung(150, 0), 100, 100, 100},
        {"0.15 s early", sung(-150, 0), 100, 100, 100},
        {"0.34 s late", sung(340, 0), 81, 81, 81},
        {"0.34 s early", sung(-340, 0), 81, 81, 81},
        {"a semitone sharp", sung(0, 1), 100.0 / 3, 100.0 / 3, 100.0 / 3},
        {"a semitone flat and 0.2 s late", sung(200, -1), 95.0 / 3, 95.0 / 3, 95.0 / 3},
        {"a quarter tone sharp", sung(0, 0.25), 100, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TakeScore score = ScoreTake(TraceOf(5500, c.hz), notes);
        ASSERT_TRUE(score.overall.has_value());
        EXPECT_NEAR(*score.overall, c.overall, 0.01);
        ASSERT_EQ(score.lines.size(), 2u);
        EXPECT_NEAR(score.lines[0].score, c.line0, 0.01);
        EXPECT_NEAR(score.lines[1].score, c.line1, 0.01);
    }
}

// The same through the tracker: a generated voice with vibrato in a quiet room sings a ballad's line of notes of
// 0.8 to 1.6 s, on time, 0.34 s late and a semitone sharp; the scores as the studio gives them.
TEST(Score, ATrackedVoiceIsScoredByItsPitchMoreThanItsTiming) {
    const std::vector<std::pair<int, int>> line = {{62, 800}, {64, 1200}, {66, 1000}, {69, 1600},
                                                   {67, 900}, {66, 1100}, {64, 1400}, {62, 1500}};
    std::vector<Note> notes;
    int64_t at = 500;
    for (const auto& [midi, ms] : line) {
        notes.push_back(N(at, ms, midi, notes.size() < 4 ? 0 : 1));
        at += ms;
    }
    auto score = [&notes, at](double lateMs, double semitones) {
        synth::Scene scene;
        scene.lengthMs = double(at) + 1000;
        scene.roomNoiseDb = -40;
        for (const Note& n : notes) {
            synth::SungNote sung;
            sung.startMs = double(n.startMs) + lateMs;
            sung.lengthMs = double(n.lengthMs);
            sung.midi = n.midi + semitones;
            sung.vibratoCents = 30;
            scene.notes.push_back(sung);
        }
        const synth::Take take = synth::Render(scene);
        sonavel::PcmBuffer pcm;
        pcm.sampleRate = scene.sampleRate;
        pcm.channels = 1;
        for (const float v : take.take) pcm.samples.push_back(int16_t(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)));
        return ScoreTake(TracePitch(pcm), notes);
    };
    const TakeScore onTime = score(0, 0);
    const TakeScore late = score(340, 0);
    const TakeScore sharp = score(0, 1);
    for (const TakeScore* s : {&onTime, &late, &sharp}) {
        ASSERT_TRUE(s->overall.has_value());
        ASSERT_EQ(s->lines.size(), 2u);
    }
    std::printf(
        "tracked: on time %.1f (lines %.1f %.1f), 0.34 s late %.1f (%.1f %.1f), a semitone sharp %.1f (%.1f %.1f)\n",
        *onTime.overall, onTime.lines[0].score, onTime.lines[1].score, *late.overall, late.lines[0].score,
        late.lines[1].score, *sharp.overall, sharp.lines[0].score, sharp.lines[1].score);
    EXPECT_GE(*onTime.overall, 95);
    EXPECT_GE(*late.overall, 80);
    EXPECT_LE(*sharp.overall, 50);
    for (size_t l = 0; l < 2; ++l) {
        EXPECT_GE(late.lines[l].score, 80) << "line " << l;
        EXPECT_LE(sharp.lines[l].score, 50) << "line " << l;
    }
}

// Overlapping notes share no frame: each frame counts for the note over it that began last, so the work grows
// with notes plus frames (a hundred thousand copies of one note cost no more than one).
TEST(Score, OverlappingNotesShareTheirFrames) {
    std::vector<Note> inside = {N(0, 1000, 60), N(400, 200, 67)};
    const PitchTrace trace = TraceOf(1000, [](int64_t) { return Sung(60); });
    TakeScore score = ScoreTake(trace, inside);
    ASSERT_TRUE(score.overall.has_value());
    EXPECT_NEAR(*score.overall, 80, 0.01) << "the inner note takes its 200 ms from the outer one";
    EXPECT_EQ(score.lines[0].notesMs, 1000);

    const std::vector<Note> copies(100000, N(0, 1000, 60));
    score = ScoreTake(trace, copies);
    ASSERT_TRUE(score.overall.has_value());
    EXPECT_NEAR(*score.overall, 100, 0.01);
    EXPECT_EQ(score.lines[0].notesMs, 1000);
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
    EXPECT_NEAR(score.lines[1].score, 100.0 * (20.0 / 3 + 2 * 20) / (20 + 2 * 20), 0.01);
    ASSERT_TRUE(score.overall.has_value());
    EXPECT_NEAR(*score.overall, 100.0 * (40 + 20.0 / 3 + 40) / (40 + 20 + 40), 0.01);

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
