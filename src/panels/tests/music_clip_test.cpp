// The two clip knobs of the music row on the real window: drags to the track's ends and onto each other,
// releases without a move, and the clip they give in samples, in the player's selection and in the times.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "panels/tests/MusicTestSupport.h"
#include "panels/tests/PanelTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

constexpr int kMinLeft = 55;
constexpr int kMaxLeft = 450;
// Ten seconds: 441000 samples, 1116 per pixel with 180 left over at the right end.
constexpr int32_t kFrames = 10 * musictest::kRate;
constexpr int32_t kSpp = kFrames / 395;

struct KnobCase {
    const char* name;
    std::function<void(WindowFixture&)> act;  // mouse input on the knobs, ending in a release
    int left, right;                          // knob offsets afterwards, in pixels
    const char* total;                        // TotalTime2
};

TEST(MusicClip, KnobReleasesSetTheClipTheSelectionTheTimeAndTheLimit) {
    auto drag = [](TImage* TMainForm::*knob, int dx) {
        return [knob, dx](WindowFixture& w) { w.Drag(w.Form().*knob, dx); };
    };
    auto then = [](std::function<void(WindowFixture&)> a, std::function<void(WindowFixture&)> b) {
        return [a, b](WindowFixture& w) {
            a(w);
            b(w);
        };
    };
    const KnobCase cases[] = {
        // Right after an open the clip ends at the song's end; any release re-derives it from the knob,
        // short of the end by the remainder of 180 samples.
        {"right released without a move", [](WindowFixture& w) { w.Click(w.Form().RightSlider2); }, 0, 395, "00:09"},
        {"left released without a move", [](WindowFixture& w) { w.Click(w.Form().LeftSlider2); }, 0, 395, "00:09"},
        {"left dragged past the track's start", drag(&TMainForm::LeftSlider2, -80), 0, 395, "00:09"},
        {"right dragged past the track's end", drag(&TMainForm::RightSlider2, 80), 0, 395, "00:09"},
        {"left moved in", drag(&TMainForm::LeftSlider2, 100), 100, 395, "00:07"},
        {"right moved in", drag(&TMainForm::RightSlider2, -150), 0, 245, "00:06"},
        {"both moved in", then(drag(&TMainForm::LeftSlider2, 40), drag(&TMainForm::RightSlider2, -200)), 40, 195,
         "00:03"},
        {"left stops on the right knob", then(drag(&TMainForm::RightSlider2, -200), drag(&TMainForm::LeftSlider2, 400)),
         195, 195, "00:00"},
        {"right stops on the left knob", then(drag(&TMainForm::LeftSlider2, 120), drag(&TMainForm::RightSlider2, -400)),
         120, 120, "00:00"},
        // Both at the end: the right knob lies on top and can go neither way.
        {"both at the end stay there",
         then(drag(&TMainForm::LeftSlider2, 450),
              then(drag(&TMainForm::RightSlider2, -60), drag(&TMainForm::RightSlider2, 60))),
         395, 395, "00:00"},
    };
    for (const KnobCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture w;
        TMainForm& f = w.Form();
        musictest::OpenSong(w, musictest::IndexedWav(w, "song.wav", kFrames));
        ASSERT_EQ(f.V.SamplesPerPixel2, kSpp);
        f.SetMixUpToDate(true);

        c.act(w);

        EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join('\n').toStdString();
        EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft + c.left);
        EXPECT_EQ(f.RightSlider2->Left(), kMinLeft + c.right);
        EXPECT_EQ(f.V.LeftSlider2Offset, c.left);
        EXPECT_EQ(f.V.RightSlider2Offset, c.right);
        EXPECT_EQ(f.V.ClipStart, c.left * kSpp);
        EXPECT_EQ(f.V.ClipEnd, c.right * kSpp);
        EXPECT_TRUE(f.AudioPlayer->Position.HasSelection());
        EXPECT_EQ(f.AudioPlayer->Position.SelectionStart(), c.left * kSpp);
        EXPECT_EQ(f.AudioPlayer->Position.SelectionEnd(), c.right * kSpp);
        const int32_t ms = f.AudioPlayer->Position.SamplesToMs((c.right - c.left) * kSpp);
        EXPECT_EQ(f.V.ClipLength, ms);
        EXPECT_EQ(f.V.RecordLimit, ms);
        EXPECT_EQ(f.TotalTime2->text(), c.total);
        EXPECT_EQ(f.CurTime2->text(), "00:00");
        EXPECT_FALSE(f.V.MixUpToDate);
        EXPECT_FALSE(f.V.LeftSlider2Dragging);
        EXPECT_FALSE(f.V.RightSlider2Dragging);
        EXPECT_EQ(f.V.PlayerState, psReady);
        EXPECT_EQ(paneltest::Enables(f), "10000 110011 1001");
    }
}

TEST(MusicClip, NothingButTheKnobMovesDuringADragAndMovesWithoutAPressDoNothing) {
    WindowFixture w;
    TMainForm& f = w.Form();
    musictest::OpenSong(w, musictest::IndexedWav(w, "song.wav", kFrames));
    f.SetMixUpToDate(true);

    // A hover over the knob and beyond it, no button held.
    const QPoint centre = w.Centre(f.LeftSlider2);
    w.Move(centre);
    w.Move(centre + QPoint(30, 0));
    w.ProcessEvents();
    EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft);

    // Grab the knob 10 px right of its left edge, drag it out of its own area (X beyond its width).
    const QPoint grab = w.ToWindow(f.LeftSlider2, QPoint(10, 17));
    w.Press(grab);
    for (int dx = 5; dx <= 70; dx += 5) w.Move(grab + QPoint(dx, 0));
    w.ProcessEvents();
    EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft + 70);
    EXPECT_TRUE(f.V.LeftSlider2Dragging);
    EXPECT_EQ(f.V.LeftSlider2Offset, 0);
    EXPECT_EQ(f.V.ClipStart, 0);
    EXPECT_EQ(f.V.ClipEnd, kFrames);
    EXPECT_EQ(f.TotalTime2->text(), "00:10");
    EXPECT_TRUE(f.V.MixUpToDate);
    EXPECT_FALSE(f.AudioPlayer->Position.HasSelection());

    // Back left past the start while still held: the grabbed point follows, the knob stops at the start.
    for (int dx = 65; dx >= -40; dx -= 5) w.Move(grab + QPoint(dx, 0));
    w.ProcessEvents();
    EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft);
    w.Move(grab + QPoint(25, 0));
    w.Release(grab + QPoint(25, 0));
    w.ProcessEvents();
    EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft + 25);
    EXPECT_EQ(f.V.ClipStart, 25 * kSpp);
    EXPECT_EQ(f.V.ClipEnd, 395 * kSpp);
    EXPECT_FALSE(f.V.MixUpToDate);
    EXPECT_EQ(f.V.LeftSlider2DownX, 0);
}

TEST(MusicClip, KnobsTakeNoMouseWhileTheRowIsNotReady) {
    WindowFixture w;
    TMainForm& f = w.Form();
    // No song yet.
    w.Drag(f.LeftSlider2, 100);
    w.Drag(f.RightSlider2, -100);
    EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft);
    EXPECT_EQ(f.RightSlider2->Left(), kMaxLeft);
    EXPECT_EQ(f.V.RecordLimit, 30000);

    // While the song plays.
    musictest::OpenSong(w, musictest::IndexedWav(w, "song.wav", kFrames));
    w.Click(f.PlayBtn2);
    w.Run(100);
    w.Drag(f.RightSlider2, -100);
    EXPECT_EQ(f.RightSlider2->Left(), kMaxLeft);
    EXPECT_EQ(f.V.ClipEnd, kFrames);
    EXPECT_FALSE(f.AudioPlayer->Position.HasSelection());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.Errors().join('\n').toStdString();
}

}  // namespace
}  // namespace sonavel
