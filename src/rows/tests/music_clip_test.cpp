// The two clip knobs on the real window: drags to the track's ends and onto each other, releases without a
// move, and the clip they give in samples, in the song's selection, in the times and as the take's limit.
#include <gtest/gtest.h>

#include <functional>

#include "rows/tests/RowTestSupport.h"
#include "ui/KnobLabel.h"
#include "ui/TimeLabel.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using rowtest::KnobOffset;

// Ten seconds: 441000 samples, 1116 per pixel with 180 left over at the right end.
constexpr int32_t kFrames = 10 * rowtest::kRate;
constexpr int32_t kSpp = kFrames / 395;

int StartKnob(WindowFixture& w) { return KnobOffset(w.Music().StartKnob(), w.Music().Track()); }
int EndKnob(WindowFixture& w) { return KnobOffset(w.Music().EndKnob(), w.Music().Track()); }

TEST(MusicClip, KnobReleasesSetTheClipTheSelectionTheTimeAndTheLimit) {
    using Act = std::function<void(WindowFixture&)>;
    auto drag = [](SkinImage* (MusicRow::*knob)() const, int dx) {
        return [knob, dx](WindowFixture& w) { w.Drag((w.Music().*knob)(), dx); };
    };
    auto then = [](const Act& a, const Act& b) {
        return [a, b](WindowFixture& w) {
            a(w);
            b(w);
        };
    };
    const auto start = &MusicRow::StartKnob;
    const auto end = &MusicRow::EndKnob;
    const struct {
        const char* name;
        Act act;          // mouse input on the knobs, ending in a release
        int left, right;  // knob offsets afterwards, in pixels
        const char* total;
        bool unchanged = false;  // the clip is still the whole song as opened
        bool endKept = false;    // the end knob was never released elsewhere: the clip still ends with the song
    } cases[] = {
        // Right after an open the clip is the whole song, to its last sample; a release that leaves a knob where
        // it was (a click, a drag held at the track's end) keeps it so. Any other release moves that knob's end
        // of the clip alone: the other end stays exactly where it was (the song's end lies 180 samples beyond
        // the last whole pixel).
        {"end released without a move", [](WindowFixture& w) { w.Click(w.Music().EndKnob()); }, 0, 395, "00:10", true,
         true},
        {"start released without a move", [](WindowFixture& w) { w.Click(w.Music().StartKnob()); }, 0, 395, "00:10",
         true, true},
        {"start dragged past the track's start", drag(start, -80), 0, 395, "00:10", true, true},
        {"end dragged past the track's end", drag(end, 80), 0, 395, "00:10", true, true},
        {"start moved in", drag(start, 100), 100, 395, "00:07", false, true},
        {"end moved in", drag(end, -150), 0, 245, "00:06"},
        {"both moved in", then(drag(start, 40), drag(end, -200)), 40, 195, "00:03"},
        {"start stops on the end knob", then(drag(end, -200), drag(start, 400)), 195, 195, "00:00"},
        {"end stops on the start knob", then(drag(start, 120), drag(end, -400)), 120, 120, "00:00"},
        // Both at the end: the end knob lies on top and can go neither way.
        {"both at the end stay there", then(drag(start, 450), then(drag(end, -60), drag(end, 60))), 395, 395, "00:00",
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        rowtest::OpenSong(w, rowtest::IndexedWav(w, "song.wav", kFrames));
        w.Model().MarkMixFresh();

        c.act(w);

        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        EXPECT_EQ(StartKnob(w), c.left);
        EXPECT_EQ(EndKnob(w), c.right);
        const Clip& clip = w.Model().GetClip();
        const AudioEditor& song = w.Music().Editor();
        const int32_t endFrames = c.endKept ? kFrames : c.right * kSpp;
        // Knobs on one pixel are an empty clip.
        const int32_t startFrames = c.left == c.right ? endFrames : c.left * kSpp;
        EXPECT_EQ(clip.startFrames, startFrames);
        EXPECT_EQ(clip.endFrames, endFrames);
        if (!c.unchanged) {
            EXPECT_TRUE(song.Position.HasSelection());
            EXPECT_EQ(song.Position.SelectionStart(), startFrames);
            EXPECT_EQ(song.Position.SelectionEnd(), endFrames);
        }
        const int32_t ms = song.Position.SamplesToMs(endFrames - startFrames);
        EXPECT_EQ(clip.lengthMs, ms);
        EXPECT_EQ(w.Model().RecordLimitMs(), ms);
        EXPECT_EQ(TimeText(clip.lengthMs), c.total);
        // The labels under the track say where the knobs stand in the song.
        EXPECT_EQ(w.Music().ClipStartLabel()->text(), TimeTextTenths(song.Position.SamplesToMs(startFrames)));
        EXPECT_EQ(w.Music().ClipEndLabel()->text(), TimeTextTenths(song.Position.SamplesToMs(endFrames)));
        EXPECT_EQ(w.Model().MixStale(), !c.unchanged) << "only a changed clip makes the mix stale";
        EXPECT_EQ(w.Music().State(), RowState::kReady);
        EXPECT_EQ(w.Enables(), "10000 110011 1001");
    }
}

TEST(MusicClip, NothingButTheKnobMovesDuringADragAndMovesWithoutAPressDoNothing) {
    WindowFixture w;
    MusicRow& music = w.Music();
    rowtest::OpenSong(w, rowtest::IndexedWav(w, "song.wav", kFrames));
    w.Model().MarkMixFresh();

    // A hover over the knob and beyond it, no button held.
    const QPoint centre = w.Centre(music.StartKnob());
    w.Move(centre);
    w.Move(centre + QPoint(30, 0));
    w.ProcessEvents();
    EXPECT_EQ(StartKnob(w), 0);

    // Grab the knob 10 px right of its left edge, drag it out of its own area (X beyond its width).
    const QPoint grab = w.ToWindow(music.StartKnob(), QPoint(10, 17));
    w.Press(grab);
    for (int dx = 5; dx <= 70; dx += 5) w.Move(grab + QPoint(dx, 0));
    w.ProcessEvents();
    EXPECT_EQ(StartKnob(w), 70);
    EXPECT_EQ(w.Model().GetClip().startFrames, 0);
    EXPECT_EQ(w.Model().GetClip().endFrames, kFrames);
    EXPECT_EQ(music.ClipEndLabel()->text(), "00:10.0");
    EXPECT_FALSE(w.Model().MixStale());
    EXPECT_FALSE(music.Editor().Position.HasSelection());

    // Back left past the start while still held: the grabbed point follows, the knob stops at the start.
    for (int dx = 65; dx >= -40; dx -= 5) w.Move(grab + QPoint(dx, 0));
    w.ProcessEvents();
    EXPECT_EQ(StartKnob(w), 0);
    w.Move(grab + QPoint(25, 0));
    w.Release(grab + QPoint(25, 0));
    w.ProcessEvents();
    EXPECT_EQ(StartKnob(w), 25);
    EXPECT_EQ(w.Model().GetClip().startFrames, 25 * kSpp);
    EXPECT_EQ(w.Model().GetClip().endFrames, kFrames);
    EXPECT_TRUE(w.Model().MixStale());

    // After the release, moves without a press leave it.
    w.Move(w.Centre(music.StartKnob()) + QPoint(20, 0));
    w.ProcessEvents();
    EXPECT_EQ(StartKnob(w), 25);
}

TEST(MusicClip, KnobsTakeNoMouseWhileTheRowIsNotReady) {
    WindowFixture w;
    MusicRow& music = w.Music();
    // No song yet.
    w.Drag(music.StartKnob(), 100);
    w.Drag(music.EndKnob(), -100);
    EXPECT_EQ(StartKnob(w), 0);
    EXPECT_EQ(EndKnob(w), 395);
    EXPECT_EQ(w.Model().RecordLimitMs(), 30000);

    // While the song plays.
    rowtest::OpenSong(w, rowtest::IndexedWav(w, "song.wav", kFrames));
    w.Click(music.PlayButton());
    w.Run(100);
    w.Drag(music.EndKnob(), -100);
    EXPECT_EQ(EndKnob(w), 395);
    EXPECT_EQ(w.Model().GetClip().endFrames, kFrames);
    EXPECT_FALSE(music.Editor().Position.HasSelection());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// A clip of no length, with and without a key of its own: Play, Record and 补录 are refused with a word, nothing
// waits for a render, every row is given back, and pulled apart again the clip plays.
TEST(MusicClip, AClipOfNoLengthIsRefusedAndNothingWaitsForIt) {
    struct Case {
        const char* name;
        int key;
        std::function<void(WindowFixture&)> start;
        const char* refused;
    };
    const Case cases[] = {
        {"play, original key", 0, [](WindowFixture& w) { w.Click(w.Music().PlayButton()); }, "无法播放"},
        {"play, a key up", 1, [](WindowFixture& w) { w.Click(w.Music().PlayButton()); }, "无法播放"},
        {"record, a key up", 1, [](WindowFixture& w) { w.Click(w.Voice().RecordButton()); }, "无法录音"},
        {"record, original key", 0, [](WindowFixture& w) { w.Click(w.Voice().RecordButton()); }, "无法录音"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        rowtest::OpenSong(w, rowtest::IndexedWav(w, "song.wav", kFrames));
        w.Device().SetCapture(rowtest::ToneSamples(440, 3000));
        for (int i = 0; i < c.key; ++i) w.Click(w.Music().KeyUpButton());
        // Both knobs dragged to one point in the middle of the song.
        w.Drag(w.Music().EndKnob(), -200);
        w.Drag(w.Music().StartKnob(), 300);
        ASSERT_EQ(w.Model().GetClip().startFrames, w.Model().GetClip().endFrames);
        ASSERT_GT(w.Model().GetClip().startFrames, 0);

        c.start(w);
        w.Run(300);
        ASSERT_EQ(w.Errors().size(), 1);
        EXPECT_TRUE(w.Errors()[0].startsWith(c.refused)) << w.ErrorText();
        EXPECT_TRUE(w.Errors()[0].contains("两个旋钮")) << w.ErrorText();
        EXPECT_EQ(w.Music().State(), RowState::kReady);
        EXPECT_FALSE(w.Music().StartWaiting()) << "no start waits for a render";
        EXPECT_FALSE(w.Music().Locked());
        EXPECT_FALSE(w.Voice().Locked());
        EXPECT_FALSE(w.Voice().Starting());
        EXPECT_EQ(w.Enables().substr(0, 12), "10000 110011");

        // Apart again, the clip plays.
        w.Drag(w.Music().EndKnob(), 60);
        ASSERT_GT(w.Model().GetClip().endFrames, w.Model().GetClip().startFrames);
        w.Click(w.Music().PlayButton());
        w.Run(400);
        EXPECT_NE(w.Music().State(), RowState::kReady) << w.ErrorText();
        EXPECT_EQ(w.Errors().size(), 1);
    }
}

}  // namespace
}  // namespace sonavel
