// Notes cut from hand-made melody traces (steady, vibrato, steps, glides, dips), lined up with lyrics, and
// the key read from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pitch/MelodyExport.h"
#include "pitch/MelodyFile.h"
#include "pitch/MelodyNotes.h"
#include "pitch/UltraStarNotes.h"

namespace {

using namespace sonavel::pitch;

// A stretch of a hand-made trace: from fromMs to toMs the pitch is midiAt(ms into the stretch); NaN: unvoiced.
struct Stretch {
    // The end is exclusive: with {100, 600} and {600, 1100} the frame at 600 belongs to the second
    // stretch alone, so stretches that touch leave no unvoiced frame between them.
    int64_t fromMs, toMs;
    std::function<double(double)> midiAt;
};

// Lays one frame on each multiple of kHopMs below lengthMs. A frame that no stretch covers keeps
// the default pitch of PitchFrame, which is how the cases below make rests and dips. Where
// stretches overlap, the later one in the list overwrites the earlier.
PitchTrace Trace(int64_t lengthMs, const std::vector<Stretch>& stretches) {
    PitchTrace trace;
    for (int64_t ms = 0; ms < lengthMs; ms += kHopMs) {
        PitchFrame f;
        f.timeMs = ms;
        for (const Stretch& s : stretches) {
            if (ms >= s.fromMs && ms < s.toMs) {
                const double midi = s.midiAt(double(ms - s.fromMs));
                // NaN only skips the assignment, so it does not silence a pitch that an earlier
                // stretch already gave this frame.
                if (!std::isnan(midi)) f.hz = float(MidiToHz(midi));
            }
        }
        trace.frames.push_back(f);
    }
    return trace;
}

// The returned function holds its own copy of midi, so it may outlive this call, as it does inside
// a Stretch.
std::function<double(double)> Held(double midi) {
    return [midi](double) { return midi; };
}

// What one note should come out as. The test compares the pitch exactly but the times with a
// tolerance, so these are the ideal edges of the stretches.
struct Expected {
    int64_t startMs, lengthMs;
    int midi;
};

struct SegmentCase {
    std::string name;
    PitchTrace trace;
    std::vector<Expected> notes;
};

std::vector<SegmentCase> SegmentCases() {
    std::vector<SegmentCase> cases;
    cases.push_back({"steady", Trace(1000, {{200, 700, Held(69)}}), {{200, 500, 69}}});
    // The swing runs from 63.4 to 64.6, past the rounding edges on both sides of 64, about every
    // 182 ms. Rounding frame by frame would cut it into many notes; one note at the centre is
    // wanted.
    cases.push_back(
        {"vibrato does not split",
         Trace(1500, {{100, 1300, [](double ms) { return 64 + 0.6 * std::sin(2 * M_PI * 5.5 * ms / 1000); }}}),
         {{100, 1200, 64}}});
    // Slower than vibrato, one swing in 900 ms, but no more than 0.3 semitones from 62, so the
    // pitch never comes nearer to another semitone.
    cases.push_back({"drift does not split",
                     Trace(1500, {{100, 1300, [](double ms) { return 62 + 0.3 * std::sin(2 * M_PI * ms / 900); }}}),
                     {{100, 1200, 62}}});
    // No unvoiced frame lies at 600, so the change of pitch alone has to part the notes, and the
    // first ends where the second begins.
    cases.push_back({"legato step makes two joined notes",
                     Trace(1200, {{100, 600, Held(60)}, {600, 1100, Held(64)}}),
                     {{100, 500, 60}, {600, 500, 64}}});
    // The slide belongs to the note it leads to: 300 ms of glide and 500 ms held give the 800 ms
    // from 500. The pitch must be that of the held part, 67, not an average pulled down by the
    // slide.
    cases.push_back(
        {"a glide joins two: the later note starts where it starts",
         Trace(1500,
               {{100, 500, Held(60)}, {500, 800, [](double ms) { return 60 + 7 * ms / 300; }}, {800, 1300, Held(67)}}),
         {{100, 400, 60}, {500, 800, 67}}});
    // The 40 ms without pitch, from 500 to 540, count towards the note: 100 to 900 is 800 ms.
    cases.push_back(
        {"a short dip is bridged", Trace(1200, {{100, 500, Held(57)}, {540, 900, Held(57)}}), {{100, 800, 57}}});
    // The counterpart of the bridged dip: here 200 ms without pitch, from 400 to 600, end the note
    // although the pitch returns unchanged.
    cases.push_back({"a rest parts two notes of one pitch",
                     Trace(1200, {{100, 400, Held(57)}, {600, 900, Held(57)}}),
                     {{100, 300, 57}, {600, 300, 57}}});
    // The 30 ms at 65 are absorbed, so the length runs on from 100 to 900 and the pitch stays 60.
    cases.push_back({"a blip under 60 ms joins its note",
                     Trace(1200, {{100, 500, Held(60)}, {500, 530, Held(65)}, {530, 900, Held(60)}}),
                     {{100, 800, 60}}});
    cases.push_back({"a crumb alone is no note", Trace(500, {{100, 140, Held(60)}}), {}});
    // Each pitch lies only 5 cents below the edge where rounding would go up a semitone, 60.45
    // against 60.5, so a small error in handling the tuning shows as a wrong note.
    cases.push_back({"a song tuned 45 cents sharp keeps its semitones",
                     Trace(1500, {{100, 500, Held(60.45)}, {600, 1000, Held(62.45)}, {1100, 1400, Held(64.45)}}),
                     {{100, 400, 60}, {600, 400, 62}, {1100, 300, 64}}});
    return cases;
}

TEST(MelodyNotesTest, SegmentsHandMadeTraces) {
    for (const SegmentCase& c : SegmentCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<Note> notes = SegmentNotes(c.trace);
        ASSERT_EQ(notes.size(), c.notes.size());
        for (size_t k = 0; k < notes.size(); ++k) {
            // Tight enough to tell the cases apart: the later note of the glide case may start
            // from 470 to 530, but not at 800, where its held pitch begins.
            EXPECT_NEAR(double(notes[k].startMs), double(c.notes[k].startMs), 30.0) << k;
            EXPECT_NEAR(double(notes[k].lengthMs), double(c.notes[k].lengthMs), 40.0) << k;
            EXPECT_EQ(notes[k].midi, c.notes[k].midi) << k;
            EXPECT_EQ(notes[k].kind, NoteKind::kSung);
            if (k > 0) {
                // Notes may touch but not overlap; the tolerances above would let a small overlap
                // through.
                EXPECT_LE(notes[k - 1].EndMs(), notes[k].startMs);
            }
        }
    }
}

// Cents are counted from the nearest semitone, positive when sharp: 60.3 gives 30, while 59.8 and
// 66.8 both lie 20 below theirs and agree on -20. Without a voiced frame the answer is exactly 0.
TEST(MelodyNotesTest, TuningOfTheTrace) {
    EXPECT_NEAR(TuningCents(Trace(1000, {{0, 1000, Held(60.3)}})), 30.0, 0.5);
    EXPECT_NEAR(TuningCents(Trace(1000, {{0, 500, Held(59.8)}, {500, 1000, Held(66.8)}})), -20.0, 0.5);
    EXPECT_EQ(TuningCents(Trace(1000, {})), 0.0);
}

// Line, text and kind keep the defaults of Note; the checks on untimed words below rely on the
// line being 0 and the text empty.
Note At(int64_t startMs, int64_t lengthMs, int midi) {
    Note n;
    n.startMs = startMs;
    n.lengthMs = lengthMs;
    n.midi = midi;
    return n;
}

sonavel::lyrics::LyricLine Line(int32_t from, int32_t to, const char* text,
                                std::vector<sonavel::lyrics::Syllable> syllables = {}) {
    sonavel::lyrics::LyricLine line;
    line.startMs = from;
    line.endMs = to;
    line.text = QString::fromUtf8(text);
    line.syllables = std::move(syllables);
    return line;
}

TEST(MelodyNotesTest, LinesOfLyricsAreLinesOfNotes) {
    sonavel::lyrics::Lyrics words;
    words.lines.push_back(Line(1000, 3000, "第一句"));
    words.lines.push_back(Line(3000, 5000, "第二句"));
    words.lines.push_back(Line(9000, 10000, "没有音符"));
    words.lines.push_back(Line(11000, 12000, "第四句"));
    // By their middles: 900 + 200 = 1100 falls in the first line though the note starts before it,
    // and 2900 + 200 = 3100 falls in the second though it starts in the first. The last note sits
    // in the fourth lyric line but gets number 2.
    const std::vector<Note> notes = AlignToLyrics(
        {At(900, 400, 60), At(1500, 500, 62), At(2900, 400, 64), At(3400, 500, 65), At(11200, 300, 67)}, words);
    ASSERT_EQ(notes.size(), 5u);
    // A note a little early or over a line's end goes by its middle; a line without notes takes no number.
    const std::vector<int> lines = {0, 0, 1, 1, 2};
    // Without syllables the first note of a line carries the whole text, and the notes after it
    // carry the continuation mark.
    const std::vector<std::string> texts = {"第一句", "~", "第二句", "~", "第四句"};
    for (size_t k = 0; k < notes.size(); ++k) {
        EXPECT_EQ(notes[k].line, lines[k]) << k;
        EXPECT_EQ(notes[k].text, texts[k]) << k;
    }

    sonavel::lyrics::Lyrics untimed = words;
    untimed.timed = false;
    const std::vector<Note> asTheyWere = AlignToLyrics({At(900, 400, 60), At(3400, 500, 65)}, untimed);
    EXPECT_EQ(asTheyWere[1].line, 0);
    EXPECT_TRUE(asTheyWere[1].text.empty());
}

TEST(MelodyNotesTest, SyllablesSplitAndNameNotes) {
    sonavel::lyrics::Lyrics words;
    sonavel::lyrics::Syllable a{1000, 1500, QString::fromUtf8("月"), {}, 0, 0, 0};
    sonavel::lyrics::Syllable b{1500, 2500, QString::fromUtf8("亮"), {}, 0, 0, 0};
    words.lines.push_back(Line(1000, 2500, "月亮", {a, b}));
    // One note held over both syllables is split where the second starts; a second note inside the held
    // syllable is its continuation.
    const std::vector<Note> notes = AlignToLyrics({At(1000, 1000, 60), At(2000, 400, 62)}, words);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].startMs, 1000);
    EXPECT_EQ(notes[0].lengthMs, 500);
    EXPECT_EQ(notes[0].text, "月");
    EXPECT_EQ(notes[1].startMs, 1500);
    EXPECT_EQ(notes[1].midi, 60);
    EXPECT_EQ(notes[1].text, "亮");
    EXPECT_EQ(notes[2].text, "~");
}

TEST(MelodyNotesTest, KeyOfTheNotes) {
    struct KeyCase {
        std::string name;
        std::vector<int> midis;  // each a note of 500 ms
        // A pitch class from 0 for C up to 11, so 66 modulo 12 gives the 6 of the third case.
        int tonic;
        bool minor;
        std::string shown;
    };
    // The A minor notes all belong to the C major scale too, so the set of notes cannot decide.
    // The weight does: A and E sound four times each, C only twice.
    const std::vector<KeyCase> cases = {
        {"C major scale and triad", {60, 62, 64, 65, 67, 69, 71, 72, 60, 64, 67, 60, 67}, 0, false, "C 大调"},
        {"A minor", {57, 60, 64, 57, 59, 60, 62, 64, 65, 64, 57, 57, 52}, 9, true, "A 小调"},
        {"F sharp major", {66, 68, 70, 71, 73, 75, 77, 78, 66, 70, 73, 66}, 6, false, "升 F 大调"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Note> notes;
        for (size_t k = 0; k < c.midis.size(); ++k) notes.push_back(At(int64_t(k) * 500, 500, c.midis[k]));
        const SongKey key = EstimateKey(notes);
        EXPECT_EQ(key.tonic, c.tonic);
        EXPECT_EQ(key.minor, c.minor);
        EXPECT_EQ(key.Name(), c.shown);
        EXPECT_GT(key.clarity, 0.5);
    }
    EXPECT_EQ(EstimateKey({}).clarity, 0.0);
}

}  // namespace

namespace {

TEST(MelodyFileTest, KeptMelodyRoundTripsAndRefusesOthers) {
    const std::string path = ::testing::TempDir() + "melody-test.txt";
    KeptMelody kept;
    kept.outcome = MelodyOutcome::kFound;
    kept.key = {9, true, 0.75};
    kept.notes = {At(100, 400, 57), At(500, 250, 60)};
    ASSERT_TRUE(WriteMelodyFile(path, kept));
    const std::optional<KeptMelody> back = ReadMelodyFile(path);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->outcome, kept.outcome);
    EXPECT_EQ(back->key.Name(), "A 小调");
    EXPECT_DOUBLE_EQ(back->key.clarity, 0.75);
    ASSERT_EQ(back->notes.size(), 2u);
    EXPECT_EQ(back->notes[1].startMs, 500);
    EXPECT_EQ(back->notes[1].lengthMs, 250);
    EXPECT_EQ(back->notes[1].midi, 60);

    {
        // The inner block closes the stream, and so flushes the text, before the file is read
        // again.
        std::ofstream other(path, std::ios::trunc);
        other << "something else\n";
    }
    EXPECT_FALSE(ReadMelodyFile(path).has_value());
    EXPECT_FALSE(ReadMelodyFile(path + ".missing").has_value());
    std::remove(path.c_str());

    // The key follows the content, not where it lies.
    sonavel::PcmBuffer a;
    a.samples = {1, 2, 3, 4};
    sonavel::PcmBuffer b = a;
    EXPECT_EQ(MelodyContentKey(a), MelodyContentKey(b));
    // Only the last sample changes, so the key has to depend on the content right to its end.
    b.samples[3] = 5;
    EXPECT_NE(MelodyContentKey(a), MelodyContentKey(b));
    EXPECT_EQ(MelodyContentKey(a).size(), 16u);
}

}  // namespace

namespace {

Note Sung(int64_t startMs, int64_t lengthMs, int midi, int line, const char* text) {
    Note n = At(startMs, lengthMs, midi);
    n.line = line;
    n.text = text;
    return n;
}

TEST(MelodyExportTest, UltraStarTextReadsBackUnchanged) {
    UltraStarExport song;
    song.title = "月亮代表我的心";
    song.artist = "某人";
    song.audioFile = "月亮.mp3";
    // The times must come back to the millisecond, so the beats written to the text have to be
    // fine enough for steps such as 1630 - 1230 = 400 and 2000 - 1230 = 770. The last text has a
    // space inside, which must survive as well.
    song.notes = {Sung(1230, 400, 57, 0, "你"), Sung(1630, 250, 60, 0, "问"), Sung(2000, 600, 64, 0, "我"),
                  Sung(4000, 350, 55, 1, "爱"), Sung(4350, 1000, 72, 1, "你 有")};
    song.notes[2].golden = true;
    const std::string text = UltraStarText(song);
    EXPECT_NE(text.find("#MP3:月亮.mp3\n"), std::string::npos);
    EXPECT_NE(text.find("#GAP:1230\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "E\n");
    const UltraStarSong back = ParseUltraStar(text);
    EXPECT_EQ(back.title, song.title);
    EXPECT_EQ(back.artist, song.artist);
    ASSERT_EQ(back.notes.size(), song.notes.size());
    for (size_t k = 0; k < song.notes.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(back.notes[k].startMs, song.notes[k].startMs);
        EXPECT_EQ(back.notes[k].lengthMs, song.notes[k].lengthMs);
        EXPECT_EQ(back.notes[k].midi, song.notes[k].midi);
        EXPECT_EQ(back.notes[k].line, song.notes[k].line);
        EXPECT_EQ(back.notes[k].golden, song.notes[k].golden);
        EXPECT_EQ(back.notes[k].kind, NoteKind::kSung);
        EXPECT_EQ(back.notes[k].text, song.notes[k].text);
    }
}

TEST(MelodyExportTest, LinesAtRestsAndTheTraceAsText) {
    const std::vector<Note> lined = LinesAtRests({At(0, 500, 60), At(600, 500, 62), At(2000, 300, 64)}, 800);
    EXPECT_EQ(lined[0].line, 0);
    EXPECT_EQ(lined[1].line, 0);
    EXPECT_EQ(lined[2].line, 1);

    PitchTrace trace;
    // An unvoiced frame, then exactly A4, then a quarter of a semitone above C4, which the plain
    // text shows as +25 cents.
    trace.frames = {{0, 0.0f, 0.0f}, {10, 440.0f, 1.0f}, {20, float(MidiToHz(60.25)), 1.0f}};
    const std::string plain = MelodyText(trace, false);
    EXPECT_NE(plain.find("A4"), std::string::npos);
    EXPECT_NE(plain.find("C4    +25"), std::string::npos);
    const std::string csv = MelodyText(trace, true);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "time_ms,hz,midi");
    // An unvoiced frame keeps its row with both pitch fields empty, so the rows still follow the
    // frames one for one.
    EXPECT_NE(csv.find("\n0,,\n10,440.00,69.00\n"), std::string::npos);
}

}  // namespace
