// Mute buttons and volume knobs of rows 1 and 2 on the real window: limits, steps, images, device volume.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "app/testing/WindowFixture.h"
#include "panels/tests/PanelTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

// What a test sees of one row's pair.
struct VolumeRowView {
    const char* name;
    TImage* button;
    TImage* knob;
    // The pointers borrow from the form, so a view shows live values and must not outlive the
    // window it was built from.
    TAudioEditor2* editor;
    int32_t* volume;
    bool* soundOn;
    QString openBmp;
    QString closeBmp;
};

// The tests loop over both rows on one window, so what the first row leaves behind, such as the
// mix flag or errors, has to be reset for the second.
std::vector<VolumeRowView> Rows(TMainForm& f) {
    return {
        {"voice", f.VolumeBtn1, f.VolumeSlider1, f.AudioRecorder.get(), &f.V.Volume1, &f.V.SoundOn1,
         "img/MVolumeOpen1.bmp", "img/MVolumeClose1.bmp"},
        {"music", f.VolumeBtn2, f.VolumeSlider2, f.AudioPlayer.get(), &f.V.Volume2, &f.V.SoundOn2,
         "img/MVolumeOpen2.bmp", "img/MVolumeClose2.bmp"},
    };
}

// One step per pixel of the 50 pixel travel, rounded down to 1310. The highest volume a drag can
// set is therefore 50 * 1310 = 65500.
constexpr int kStep = 65535 / 50;
constexpr int kMinLeft = 440;
constexpr int kMaxLeft = 490;

TEST(VolumeKnob, DragsStopAtBothLimitsAndSetTheDeviceInWholeSteps) {
    WindowFixture w;
    TMainForm& f = w.Form();
    for (const VolumeRowView& row : Rows(f)) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.knob->Left(), kMaxLeft);

        struct Move {
            int dx;
            int left;
        };
        // Each drag starts where the last one ended: 490 to 483, then clamped at 440, then 452,
        // then clamped at 490.
        for (const Move& m :
             std::vector<Move>{{-7, kMaxLeft - 7}, {-300, kMinLeft}, {12, kMinLeft + 12}, {300, kMaxLeft}}) {
            // Set before each drag, so each one has to clear the flag by itself.
            f.SetMixUpToDate(true);
            w.Drag(row.knob, m.dx);
            EXPECT_EQ(row.knob->Left(), m.left) << m.dx;
            // The volume follows from the knob's place alone: at 483 it is 43 * 1310 = 56330.
            EXPECT_EQ(*row.volume, (m.left - kMinLeft) * kStep) << m.dx;
            EXPECT_EQ(row.editor->PlayDevice.Volume(), *row.volume) << m.dx;
            EXPECT_FALSE(f.V.MixUpToDate) << m.dx;
        }
        // The right end is one step short of 65535 for good; the left end is silent but not muted.
        EXPECT_EQ(*row.volume, 65535 - 35);
        w.Drag(row.knob, -300);
        EXPECT_EQ(*row.volume, 0);
        EXPECT_TRUE(*row.soundOn);
        EXPECT_EQ(row.button->PicturePath(), row.openBmp);

        // A knob pushed against its limit still marks the mix stale.
        f.SetMixUpToDate(true);
        w.Drag(row.knob, -20);
        EXPECT_EQ(row.knob->Left(), kMinLeft);
        EXPECT_FALSE(f.V.MixUpToDate);

        // Moves without a press change nothing.
        f.SetMixUpToDate(true);
        // The pointer passes over the knob with no button held, which must not count as a drag.
        const QPoint c = w.Centre(row.knob);
        w.Move(c);
        w.Move(c + QPoint(15, 0));
        w.ProcessEvents();
        EXPECT_EQ(row.knob->Left(), kMinLeft);
        EXPECT_EQ(*row.volume, 0);
        EXPECT_TRUE(f.V.MixUpToDate);
    }
}

TEST(MuteButton, TogglesImageAndDeviceAndADragWhileMutedWaitsForTheUnmute) {
    WindowFixture w;
    TMainForm& f = w.Form();
    for (const VolumeRowView& row : Rows(f)) {
        SCOPED_TRACE(row.name);
        f.SetMixUpToDate(true);
        w.Click(row.button);
        EXPECT_FALSE(*row.soundOn);
        EXPECT_EQ(row.button->PicturePath(), row.closeBmp);
        EXPECT_EQ(row.editor->PlayDevice.Volume(), 0);
        // Muting silences the device but keeps the row's volume. It is still the initial 65535, as
        // no drag has rounded it to whole steps yet.
        EXPECT_EQ(*row.volume, 65535);
        EXPECT_FALSE(f.V.MixUpToDate);

        f.SetMixUpToDate(true);
        w.Drag(row.knob, -20);
        // 20 pixels left of 490 is 470, so 30 steps or 39300. The value is stored while the device
        // stays at 0, and the unmute below applies it.
        EXPECT_EQ(*row.volume, 30 * kStep);
        EXPECT_EQ(row.editor->PlayDevice.Volume(), 0);
        EXPECT_FALSE(f.V.MixUpToDate);

        f.SetMixUpToDate(true);
        w.Click(row.button);
        EXPECT_TRUE(*row.soundOn);
        EXPECT_EQ(row.button->PicturePath(), row.openBmp);
        EXPECT_EQ(row.editor->PlayDevice.Volume(), 30 * kStep);
        EXPECT_FALSE(f.V.MixUpToDate);
    }
    EXPECT_TRUE(w.Errors().isEmpty());
}

// A toggle whose picture cannot be loaded has to leave the sound flag, the picture, the device
// volume and the mix flag as they were, so that row and device still agree.
TEST(MuteButton, AMissingPictureLeavesTheRowAsItWas) {
    WindowFixture w;
    TMainForm& f = w.Form();
    QTemporaryDir elsewhere;  // a current directory without "img"
    for (const VolumeRowView& row : Rows(f)) {
        SCOPED_TRACE(row.name);
        // The window is shared by both rows, so the first row's error must go before one error is
        // expected again.
        w.Errors().clear();
        f.SetMixUpToDate(true);
        const QString home = QDir::currentPath();
        // The picture paths are relative, so changing the current directory is enough to make the
        // load fail.
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
        w.Click(row.button);
        // Restored before the checks, because a failing ASSERT returns at once and would leave
        // later tests in the temporary directory.
        ASSERT_TRUE(QDir::setCurrent(home));
        ASSERT_EQ(w.Errors().size(), 1);
        EXPECT_TRUE(w.Errors().front().contains("MVolumeClose")) << w.Errors().front().toStdString();
        EXPECT_TRUE(*row.soundOn);
        EXPECT_EQ(row.button->PicturePath(), row.openBmp);
        EXPECT_EQ(row.editor->PlayDevice.Volume(), 65535);
        EXPECT_TRUE(f.V.MixUpToDate);

        // With the skin back the button works again.
        w.Click(row.button);
        // The failed click did not count as a toggle, so this one mutes.
        EXPECT_FALSE(*row.soundOn);
        EXPECT_EQ(row.editor->PlayDevice.Volume(), 0);
    }
}

}  // namespace
}  // namespace sonavel
