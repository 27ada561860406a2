// Mute buttons and volume knobs of the voice and music rows on the real window: limits, steps, pictures,
// the playback volume and the stale mix.
#include <gtest/gtest.h>

#include <vector>

#include "rows/tests/RowTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

constexpr int kMinLeft = 440;
constexpr int kMaxLeft = 490;

// The volume at a knob's left edge: the 50 px of the ramp map onto 0..65535, rounded to the nearest.
int32_t VolumeAtLeft(int left) { return int32_t((int64_t(left - kMinLeft) * 65535 + 25) / 50); }

// What a test sees of one row's pair.
struct VolumeView {
    const char* name;
    Source source;
    VolumeControl* control;
    const AudioEditor* editor;
    const char* openPicture;
    const char* mutedPicture;
};

std::vector<VolumeView> Rows(WindowFixture& w) {
    return {
        {"voice", Source::kVoice, &w.Voice().Volume(), &w.Voice().Editor(), "MVolumeOpen1.bmp", "MVolumeClose1.bmp"},
        {"music", Source::kMusic, &w.Music().Volume(), &w.Music().Editor(), "MVolumeOpen2.bmp", "MVolumeClose2.bmp"},
    };
}

TEST(VolumeKnob, DragsStopAtBothLimitsAndSetTheDeviceInWholeSteps) {
    WindowFixture w;
    for (const VolumeView& row : Rows(w)) {
        SCOPED_TRACE(row.name);
        SkinImage* knob = row.control->Knob();
        ASSERT_EQ(knob->x(), kMaxLeft);
        auto volume = [&] { return w.Model().GetLevel(row.source).volume; };

        const struct {
            int dx;
            int left;
        } moves[] = {{-7, kMaxLeft - 7}, {-300, kMinLeft}, {12, kMinLeft + 12}, {300, kMaxLeft}};
        for (const auto& m : moves) {
            w.Model().MarkMixFresh();
            w.Drag(knob, m.dx);
            EXPECT_EQ(knob->x(), m.left) << m.dx;
            EXPECT_EQ(volume(), VolumeAtLeft(m.left)) << m.dx;
            EXPECT_EQ(row.editor->PlayDevice.Volume(), volume()) << m.dx;
            EXPECT_TRUE(w.Model().MixStale()) << m.dx;
        }
        // The right end is full volume again; the left end is silent but not muted.
        EXPECT_EQ(volume(), 65535);
        w.Drag(knob, -300);
        EXPECT_EQ(volume(), 0);
        EXPECT_TRUE(w.Model().GetLevel(row.source).soundOn);
        EXPECT_EQ(row.control->MuteButton()->ShownName(), row.openPicture);

        // A knob pushed against its limit still marks the mix stale.
        w.Model().MarkMixFresh();
        w.Drag(knob, -20);
        EXPECT_EQ(knob->x(), kMinLeft);
        EXPECT_TRUE(w.Model().MixStale());

        // Moves without a press change nothing.
        w.Model().MarkMixFresh();
        const QPoint c = w.Centre(knob);
        w.Move(c);
        w.Move(c + QPoint(15, 0));
        w.ProcessEvents();
        EXPECT_EQ(knob->x(), kMinLeft);
        EXPECT_EQ(volume(), 0);
        EXPECT_FALSE(w.Model().MixStale());
    }
}

TEST(MuteButton, TogglesPictureAndDeviceAndADragWhileMutedWaitsForTheUnmute) {
    WindowFixture w;
    for (const VolumeView& row : Rows(w)) {
        SCOPED_TRACE(row.name);
        const Level& level = w.Model().GetLevel(row.source);
        w.Model().MarkMixFresh();
        w.Click(row.control->MuteButton());
        EXPECT_FALSE(level.soundOn);
        EXPECT_EQ(row.control->MuteButton()->ShownName(), row.mutedPicture);
        EXPECT_EQ(row.editor->PlayDevice.Volume(), 0);
        EXPECT_EQ(level.volume, 65535);
        EXPECT_TRUE(w.Model().MixStale());

        w.Model().MarkMixFresh();
        w.Drag(row.control->Knob(), -20);
        EXPECT_EQ(level.volume, VolumeAtLeft(kMaxLeft - 20));
        EXPECT_EQ(row.editor->PlayDevice.Volume(), 0);
        EXPECT_TRUE(w.Model().MixStale());

        w.Model().MarkMixFresh();
        w.Click(row.control->MuteButton());
        EXPECT_TRUE(level.soundOn);
        EXPECT_EQ(row.control->MuteButton()->ShownName(), row.openPicture);
        EXPECT_EQ(row.editor->PlayDevice.Volume(), VolumeAtLeft(kMaxLeft - 20));
        EXPECT_TRUE(w.Model().MixStale());
    }
    EXPECT_TRUE(w.Errors().isEmpty());
}

// The volume controls are never locked: they work while another row records, plays or loads.
TEST(VolumeKnob, WorksWhileTheOtherRowsAreLocked) {
    WindowFixture w;
    w.Device().SetCapture(rowtest::ToneSamples(440, 2000));
    w.Click(w.Voice().RecordButton());
    ASSERT_EQ(w.Enables(), "10000 000000 0000");
    for (const VolumeView& row : Rows(w)) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.control->Knob()->isEnabled());
        EXPECT_TRUE(row.control->MuteButton()->isEnabled());
        w.Drag(row.control->Knob(), -10);
        EXPECT_EQ(w.Model().GetLevel(row.source).volume, VolumeAtLeft(kMaxLeft - 10));
    }
    w.Click(w.Voice().RecordButton());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
