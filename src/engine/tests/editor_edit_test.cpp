// Edits of the audio editor at their edges: conversions, selection, delete, silence, mix, save.
#include <climits>
#include <cmath>

#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

// Frame f holds f on the left and -f on the right: every frame is recognisable.
PcmBuffer Ramp(int64_t frames, int rate = 44100) {
    // The right channel negates the left, so a swapped channel or a frame read one sample off
    // shows up as a wrong sign; only frame 0 holds the same value, 0, in both.
    return MakePcm(rate, 2, frames, [](int64_t f, int c) { return int16_t(c == 0 ? f : -f); });
}

// Each test gets a fresh editor on its own virtual hub. Most load known samples, apply one edit
// and then compare every frame with a formula, so content that moved by a single frame is caught
// as surely as a wrong length.
class EditorEdit : public ::testing::Test {
protected:
    ScratchDir dir;
    VirtualHub vhub;
    // Declared after the hub because it is built from it: members are constructed in order of
    // declaration and destroyed in reverse, so the editor is gone before the hub it refers to.
    AudioEditor editor{vhub.hub};
};

TEST_F(EditorEdit, ConvertsMillisecondsAndSamplesTruncatingAndClamped) {
    // Both directions share this type. In toSamples ms is the input and samples the expected
    // result; in toMs it is the other way round.
    struct Case {
        int rate;
        int32_t ms;
        int32_t samples;
    };
    // Fractions are cut towards zero, not rounded: 22050 * 999 / 1000 = 22027.95 gives 22027, and
    // -1 ms at 44100 Hz gives -44 from -44.1. INT32_MAX ms at 44100 Hz is about 44 times more than
    // an int32_t can hold, so the result stops at the limit instead of wrapping.
    const Case toSamples[] = {{44100, 1000, 44100},         {44100, 1, 44},      {44100, -1, -44},
                              {8000, 1234, 9872},           {22050, 999, 22027}, {44100, INT32_MAX, INT32_MAX},
                              {96000, INT32_MIN, INT32_MIN}};
    for (const Case& c : toSamples) {
        editor.NewFile(c.rate, 2);
        EXPECT_EQ(editor.Position.MsToSamples(c.ms), c.samples) << c.rate << " Hz, " << c.ms << " ms";
    }
    // One frame short of a second is still 999 ms, as 44099 * 1000 / 44100 is 999.98. Seven
    // samples at 8000 Hz are 0.875 ms and give 0.
    const Case toMs[] = {{44100, 999, 44099}, {44100, 1000, 44100}, {8000, 0, 7}, {22050, -1000, -22050}};
    for (const Case& c : toMs) {
        editor.NewFile(c.rate, 1);
        EXPECT_EQ(editor.Position.SamplesToMs(c.samples), c.ms) << c.rate << " Hz, " << c.samples << " samples";
    }
}

TEST_F(EditorEdit, DeleteSelectionAtItsEdges) {
    struct Case {
        const char* name;
        int32_t start, end;
        // Half-open range: removedTo is the first frame that stays. Equal values mean that nothing
        // is removed.
        int64_t removedFrom, removedTo;  // the frames that must be gone
    };
    // Bounds outside the content are cut to it, so 95 to 200 removes only the 5 frames from 95 to
    // 99. A reversed selection removes nothing; its ends are not swapped.
    const Case cases[] = {
        {"at start", 0, 10, 0, 10},         {"at end", 90, 100, 90, 100}, {"empty", 50, 50, 50, 50},
        {"past the end", 95, 200, 95, 100}, {"reversed", 60, 40, 60, 60}, {"before start", -5, 10, 0, 10},
        {"whole", 0, 100, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPcm(editor, dir, Ramp(100));
        editor.Position.Select(c.start, c.end);
        // Holds for the empty and the reversed case too: a selection exists once Select was
        // called, whatever its length. Deleting clears it even if no frame went.
        EXPECT_TRUE(editor.Position.HasSelection());
        editor.DeleteSelection();
        EXPECT_FALSE(editor.Position.HasSelection());
        const int64_t removed = c.removedTo - c.removedFrom;
        ASSERT_EQ(editor.Position.Length(), 100 - removed);
        const auto& s = editor.Content().samples;
        for (int64_t f = 0; f < 100 - removed; ++f) {
            // Frames before the gap keep their place and later ones move up by its length. With 0
            // to 10 removed, frame 0 now holds what was frame 10.
            const int64_t original = f < c.removedFrom ? f : f + removed;
            ASSERT_EQ(s[size_t(2 * f)], original);
            ASSERT_EQ(s[size_t(2 * f + 1)], -original);
        }
    }
}

// With no selection a delete must leave the content alone, not fall back to the play position or
// to everything.
TEST_F(EditorEdit, DeleteWithoutSelectionChangesNothingAndPlayPositionFollows) {
    LoadPcm(editor, dir, Ramp(100));
    editor.Position.SetPlayPosition(80);
    editor.DeleteSelection();
    EXPECT_EQ(editor.Position.Length(), 100);
    editor.Position.Select(10, 30);
    editor.DeleteSelection();
    // The 20 removed frames all lay before the play position, so it moves from 80 to 60 and stays
    // on the same audio.
    EXPECT_EQ(editor.Position.PlayPosition(), 60);
    editor.Position.Select(0, editor.Position.Length());
    editor.DeleteSelection();
    EXPECT_EQ(editor.Position.Length(), 0);
    EXPECT_EQ(editor.Position.PlayPosition(), 0);
}

// A selection decides where the silence goes by its start alone; without one the play position
// does. The selected frames are kept, not replaced, which is why the length grows by the full 441
// frames in each case.
TEST_F(EditorEdit, InsertSilenceAtSelectionStartPlayPositionOrIntoEmptiedContent) {
    struct Case {
        const char* name;
        bool select;
        int32_t at;  // selection start, or play position
        int64_t expectedAt;
    };
    // A start of 500 in 100 frames is pulled back to the end, so the silence is appended at 100
    // and no gap is filled in between.
    const Case cases[] = {{"selection", true, 10, 10},
                          {"selection past end", true, 500, 100},
                          {"play position", false, 30, 30},
                          {"start", false, 0, 0}};
    const int64_t silence = 441;  // 10 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading anew also drops the selection of the previous case; otherwise the play position
        // cases would insert at that selection.
        LoadPcm(editor, dir, Ramp(100));
        if (c.select) {
            editor.Position.Select(c.at, c.at + 5);
        } else {
            editor.Position.SetPlayPosition(c.at);
        }
        editor.Effects.InsertSilence(10);
        ASSERT_EQ(editor.Position.Length(), 100 + silence);
        const auto& s = editor.Content().samples;
        for (int64_t f = 0; f < 100 + silence; ++f) {
            int64_t expected = 0;
            if (f < c.expectedAt) expected = f;
            if (f >= c.expectedAt + silence) expected = f - silence;
            ASSERT_EQ(s[size_t(2 * f)], expected) << f;
        }
    }
    // The mix ground: select all, delete, then silence is the whole content.
    editor.Position.Select(0, editor.Position.Length());
    // Emptying keeps the sample rate, so the 1000 ms inserted next become 44100 frames.
    editor.DeleteSelection();
    editor.Effects.InsertSilence(1000);
    EXPECT_EQ(editor.Position.Length(), 44100);
    for (int16_t v : editor.Content().samples) ASSERT_EQ(v, 0);
}

// Content and source are both ramps with different slopes, so a source placed one frame off or
// with its channels swapped gives wrong sums.
TEST_F(EditorEdit, MixFromFileAtLevels) {
    const PcmBuffer present = MakePcm(44100, 2, 200, [](int64_t f, int c) { return int16_t(1000 + f + c); });
    const PcmBuffer source = MakePcm(44100, 2, 200, [](int64_t f, int c) { return int16_t(-3 * f + 7 * int64_t{c}); });
    const std::string file = WriteWav(dir, "source.wav", source);
    for (double level : {100.0, 50.0, 0.0}) {
        SCOPED_TRACE(level);
        LoadPcm(editor, dir, present);
        editor.Position.Select(50, 150);
        // The first argument is the level of the content already there, the last that of the file.
        // Only the file's level varies here, and at 0 the content must come out as it was.
        editor.MixFromFile(100.0, file, level);
        ASSERT_EQ(editor.Position.Length(), 200);
        const auto& s = editor.Content().samples;
        for (int64_t f = 0; f < 200; ++f) {
            for (int c = 0; c < 2; ++c) {
                const size_t i = size_t(2 * f + c);
                double expected = present.samples[i];
                // The file's first frame lands on the selection's start, so content frame 51 takes
                // source frame 1. On the left at level 50 that is 1051 - 1.5 = 1049.5; the
                // tolerance of 0.5 accepts rounding either way.
                if (f >= 50 && f < 150) expected += source.samples[size_t(2 * (f - 50) + c)] * level / 100.0;
                ASSERT_NEAR(s[i], expected, 0.5) << "frame " << f;
            }
        }
    }
}

TEST_F(EditorEdit, MixFromFileConvertsRateAndChannels) {
    // 0.5 s of a constant at 22050 Hz mono becomes 0.5 s at 44100 Hz stereo.
    const PcmBuffer source = MakePcm(22050, 1, 11025, [](int64_t, int) { return int16_t(8000); });
    const std::string file = WriteWav(dir, "mono22.wav", source);
    editor.NewFile(44100, 2);
    editor.Effects.InsertSilence(1000);
    // The selection is twice as long as the converted source, so the second half must stay silent
    // and mixedFrames counts only what the file brought.
    editor.Position.Select(0, 44100);
    editor.MixFromFile(100.0, file, 100.0);
    ASSERT_EQ(editor.Position.Length(), 44100);
    const auto& s = editor.Content().samples;
    int64_t mixedFrames = 0;
    for (int64_t f = 0; f < 44100; ++f) {
        ASSERT_EQ(s[size_t(2 * f)], s[size_t(2 * f + 1)]) << "both channels carry the mono source";
        if (s[size_t(2 * f)] != 0) ++mixedFrames;
    }
    // Resampling may smear or trim the ends of the source, hence the margin of 64 frames. Without
    // rate conversion the count would be near 11025.
    EXPECT_NEAR(double(mixedFrames), 22050.0, 64.0);
    EXPECT_NEAR(s[size_t{2} * 10000], 8000, 80);  // the middle keeps its level
}

// The content grows to the selection's end, never to the file's: the selection sets both the new
// length and where the file is cut.
TEST_F(EditorEdit, MixFromFileExtendsPastTheEnd) {
    struct Case {
        const char* name;
        int32_t start, end;
        int64_t fileFrames;
        int64_t expectedLength;
    };
    const Case cases[] = {{"selection and file past the end", 80, 150, 70, 150},
                          {"file shorter: silence to the selection end", 80, 150, 30, 150},
                          {"file longer than the selection: cut at its end", 80, 120, 100, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPcm(editor, dir, MakePcm(44100, 2, 100, [](int64_t, int) { return int16_t(100); }));
        const std::string file =
            WriteWav(dir, "ext.wav", MakePcm(44100, 2, c.fileFrames, [](int64_t, int) { return int16_t(1000); }));
        editor.Position.Select(c.start, c.end);
        editor.MixFromFile(100.0, file, 100.0);
        ASSERT_EQ(editor.Position.Length(), c.expectedLength);
        const auto& s = editor.Content().samples;
        for (int64_t f = 0; f < c.expectedLength; ++f) {
            // The file covers the shorter of its own length and the selection. In the second case
            // it fills frames 80 to 109: up to 99 they hold 1100, then 1000, and from 110 to 149
            // the extension is silent.
            const bool inFile = f >= c.start && f < c.start + std::min<int64_t>(c.fileFrames, c.end - c.start);
            const int present = f < 100 ? 100 : 0;
            ASSERT_EQ(s[size_t(2 * f)], present + (inFile ? 1000 : 0)) << "frame " << f;
        }
    }
}

// 30000 + 20000 = 50000 would wrap to -15536 in 16 bits, a loud click; the sum has to stop at
// 32767, and at -32768 on the other side.
TEST_F(EditorEdit, MixFromFileSaturatesInsteadOfWrapping) {
    LoadPcm(editor, dir, MakePcm(44100, 2, 10, [](int64_t, int c) { return int16_t(c == 0 ? 30000 : -30000); }));
    const std::string file = WriteWav(
        dir, "loud.wav", MakePcm(44100, 2, 10, [](int64_t, int c) { return int16_t(c == 0 ? 20000 : -20000); }));
    editor.Position.Select(0, 10);
    editor.MixFromFile(100.0, file, 100.0);
    for (int64_t f = 0; f < 10; ++f) {
        EXPECT_EQ(editor.Content().samples[size_t(2 * f)], 32767);
        EXPECT_EQ(editor.Content().samples[size_t(2 * f + 1)], -32768);
    }
}

TEST_F(EditorEdit, SaveAllOrSelectionAndLoadKeepsTheFileFormat) {
    LoadPcm(editor, dir, Ramp(1000, 22050));
    EXPECT_EQ(editor.SampleRate(), 22050);
    const std::string all = dir.File("all.wav"), part = dir.File("part.wav");
    // Set before both saves on purpose: Save must write all 1000 frames in spite of it, while
    // SaveSelection writes 100 up to but not including 300.
    editor.Position.Select(100, 300);
    editor.Save(all, FileFormat::Wav);
    editor.SaveSelection(part, FileFormat::Wav);
    AudioEditor other(vhub.hub);
    other.Load(all);
    EXPECT_EQ(other.Position.Length(), 1000);
    EXPECT_EQ(other.SampleRate(), 22050);
    other.Load(part);
    ASSERT_EQ(other.Position.Length(), 200);
    EXPECT_EQ(other.Content().samples[0], 100);
    EXPECT_EQ(other.Content().samples[1], -100);
    EXPECT_FALSE(other.Position.HasSelection()) << "a load forgets the selection";

    // Closing empties the content but keeps the format of the last file.
    other.CloseFile();
    EXPECT_EQ(other.Position.Length(), 0);
    EXPECT_EQ(other.SampleRate(), 22050);
}

TEST_F(EditorEdit, FailuresAreAudioErrorsAndKeepTheContent) {
    LoadPcm(editor, dir, Ramp(100));
    // The cast passes a format number that Save has to refuse with an AudioError.
    EXPECT_THROW(editor.Save(dir.File("x.bin"), static_cast<FileFormat>(7)), AudioError);
    EXPECT_THROW(editor.Load(dir.File("missing.wav")), AudioError);
    EXPECT_THROW(editor.MixFromFile(100.0, dir.File("missing.wav"), 100.0), AudioError);
    // NewFile would replace the content, so a bad rate or channel count has to be refused before
    // anything is discarded.
    EXPECT_THROW(editor.NewFile(0, 2), AudioError);
    EXPECT_THROW(editor.NewFile(44100, 3), AudioError);
    EXPECT_EQ(editor.Position.Length(), 100);
    // Index 20 is the left sample of frame 10, which the ramp set to 10.
    EXPECT_EQ(editor.Content().samples[20], 10);
}

}  // namespace
}  // namespace sonavel
