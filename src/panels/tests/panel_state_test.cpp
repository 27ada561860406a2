// Row states and enables, the start-up reset, ShowTime and the placement of the row-1 knob, on the real window.
#include <gtest/gtest.h>

#include <vector>

#include "app/testing/WindowFixture.h"
#include "panels/tests/PanelTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using paneltest::Enables;

constexpr const char* kStartEnables = "10000 100000 0000";

TEST(PanelStartup, OnlyRecordAndOpenRespondAndEveryScaleComesFromThePlacedSkin) {
    WindowFixture w;
    TMainForm& f = w.Form();
    // A reference, so the checks read the form's live values and not a copy.
    const MainVars& v = f.V;

    EXPECT_EQ(Enables(f), kStartEnables);
    EXPECT_EQ(v.RecorderState, psEmpty);
    EXPECT_EQ(v.PlayerState, psEmpty);
    EXPECT_EQ(v.MixerState, psEmpty);
    EXPECT_FALSE(v.MixUpToDate);
    // The volume controls have no digit in the Enables string, so they are checked on their own.
    for (TImage* always : {f.VolumeBtn1, f.VolumeSlider1, f.VolumeBtn2, f.VolumeSlider2}) {
        EXPECT_TRUE(always->Enabled());
    }
    for (QLabel* label : {f.CurTime1, f.TotalTime1, f.CurTime2, f.TotalTime2}) EXPECT_EQ(label->text(), "00:00");

    EXPECT_EQ(v.RecordLimit, 30000);
    EXPECT_EQ(v.Slider1MinLeft, f.Track1->Left());
    EXPECT_EQ(v.Slider1Travel, 395);
    EXPECT_EQ(v.Slider1MaxLeft, 450);
    // Multiplying before dividing keeps the fraction of 44.1 samples per millisecond: 30000 × 441
    // / 10 is 1323000, and over 395 pixels that gives 3349.
    EXPECT_EQ(v.SamplesPerPixel1, 30000 * 441 / 10 / 395);
    EXPECT_EQ(f.Slider1->Left(), v.Slider1MinLeft);

    EXPECT_EQ(v.Volume1, 65535);
    EXPECT_EQ(v.Volume2, 65535);
    EXPECT_TRUE(v.SoundOn1);
    EXPECT_TRUE(v.SoundOn2);
    EXPECT_EQ(v.VolumeSlider1MinLeft, 440);
    EXPECT_EQ(v.VolumeSlider1MaxLeft, 490);
    EXPECT_EQ(v.VolumeSlider1Travel, 50);
    // 65535 / 50 is 1310 after the fraction is dropped, and 50 × 1310 is only 65500, so full
    // volume cannot be reached by multiplying pixels alone.
    EXPECT_EQ(v.VolumePerPixel1, 65535 / 50);
    EXPECT_EQ(v.VolumeSlider2MinLeft, 440);
    EXPECT_EQ(v.VolumeSlider2MaxLeft, 490);
    EXPECT_EQ(v.VolumePerPixel2, 65535 / 50);

    EXPECT_EQ(v.Slider2MinLeft, f.Track2->Left());
    EXPECT_EQ(v.Slider2MaxLeft, 450);
    EXPECT_EQ(v.Slider2Travel, 395);
    EXPECT_EQ(v.RightSlider2Offset, 395);
    // With no song there is nothing to spread over the track, so the scale is 0 although the right
    // knob already stands at the full offset of 395.
    EXPECT_EQ(v.SamplesPerPixel2, 0);
}

// One Set routine, applied to a row after it was given a stored state.
struct SetCase {
    const char* name;
    int row;  // 1 voice, 2 music, 3 mix
    // Set just before the commands, so that a command which keeps the stored state or the enables
    // has something other than the start values to keep.
    PanelState before;
    // Applied in order. psLock and psRestore act on the controls and are never stored themselves.
    std::vector<PanelState> commands;
    PanelState stored;       // the row's variable afterwards
    const char* rowEnables;  // the row's controls afterwards
};

// A row other than 1, 2 or 3 would change nothing here, while Stored and RowOf treat such a number
// as row 3.
void Set(TMainForm& f, int row, PanelState state) {
    if (row == 1) f.SetRecorderState(state);
    if (row == 2) f.SetPlayerState(state);
    if (row == 3) f.SetMixerState(state);
}

PanelState Stored(const TMainForm& f, int row) {
    return row == 1 ? f.V.RecorderState : row == 2 ? f.V.PlayerState : f.V.MixerState;
}

std::string RowOf(const std::string& enables, int row) {
    // The digits of the rows are five, six and four, each group followed by one space: row 2
    // starts at 5 + 1 = 6 and row 3 at 6 + 6 + 1 = 13.
    const size_t first = row == 1 ? 0 : row == 2 ? 6 : 13;
    const size_t length = row == 1 ? 5 : row == 2 ? 6 : 4;
    return enables.substr(first, length);
}

TEST(PanelState, SetRoutinesFollowTheEnableTablesAndLockKeepsTheStoredState) {
    // A state without a line in a row's table is still stored, but the controls stay as the state
    // before it left them: row 3 paused, then recording, still reads 1010. Locking twice and
    // restoring must bring back paused, so a second lock may not overwrite what the first one
    // kept.
    const std::vector<SetCase> cases = {
        {"row 1 empty", 1, psReady, {psEmpty}, psEmpty, "10000"},
        {"row 1 recording", 1, psEmpty, {psRecording}, psRecording, "10000"},
        {"row 1 ready", 1, psEmpty, {psReady}, psReady, "11001"},
        {"row 1 playing", 1, psReady, {psPlaying}, psPlaying, "00110"},
        {"row 1 paused", 1, psPlaying, {psPaused}, psPaused, "01010"},
        {"row 1 lock keeps ready", 1, psReady, {psLock}, psReady, "00000"},
        {"row 1 lock twice, restore", 1, psPaused, {psLock, psLock, psRestore}, psPaused, "01010"},
        {"row 1 loading has no line", 1, psReady, {psLoading}, psLoading, "11001"},
        {"row 2 empty", 2, psReady, {psEmpty}, psEmpty, "100000"},
        {"row 2 loading", 2, psEmpty, {psLoading}, psLoading, "000000"},
        {"row 2 ready", 2, psEmpty, {psReady}, psReady, "110011"},
        {"row 2 playing", 2, psReady, {psPlaying}, psPlaying, "001100"},
        {"row 2 paused", 2, psPlaying, {psPaused}, psPaused, "010100"},
        {"row 2 lock keeps ready", 2, psReady, {psLock}, psReady, "000000"},
        {"row 2 lock then restore", 2, psReady, {psLock, psRestore}, psReady, "110011"},
        {"row 2 recording has no line", 2, psReady, {psRecording}, psRecording, "110011"},
        {"row 3 empty", 3, psReady, {psEmpty}, psEmpty, "0000"},
        {"row 3 ready", 3, psEmpty, {psReady}, psReady, "1001"},
        {"row 3 playing", 3, psReady, {psPlaying}, psPlaying, "0110"},
        {"row 3 paused", 3, psPlaying, {psPaused}, psPaused, "1010"},
        {"row 3 lock keeps playing", 3, psPlaying, {psLock}, psPlaying, "0000"},
        {"row 3 restore while empty", 3, psEmpty, {psRestore}, psEmpty, "0000"},
        {"row 3 lock then restore", 3, psReady, {psLock, psRestore}, psReady, "1001"},
        {"row 3 recording has no line", 3, psPaused, {psRecording}, psRecording, "1010"},
        {"row 3 loading has no line", 3, psReady, {psLoading}, psLoading, "1001"},
    };
    WindowFixture w;
    TMainForm& f = w.Form();
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One window serves the whole table, so each case first puts all three rows back to their
        // start state.
        f.ResetPanels();
        Set(f, c.row, c.before);
        for (PanelState command : c.commands) Set(f, c.row, command);
        EXPECT_EQ(Stored(f, c.row), c.stored);
        const std::string enables = Enables(f);
        EXPECT_EQ(RowOf(enables, c.row), c.rowEnables);
        for (int other = 1; other <= 3; ++other) {
            if (other == c.row) continue;
            // The case's row is the only one that may change; the other two must still read as
            // they do at start-up.
            EXPECT_EQ(RowOf(enables, other), RowOf(kStartEnables, other)) << "row " << other;
        }
    }
}

TEST(PanelState, SetMixUpToDateOnlyStoresTheFlag) {
    WindowFixture w;
    TMainForm& f = w.Form();
    f.SetMixUpToDate(true);
    EXPECT_TRUE(f.V.MixUpToDate);
    // The flag has no effect on the controls, so changing it must leave row 3 exactly as it was.
    EXPECT_EQ(Enables(f), kStartEnables);
    f.SetMixUpToDate(false);
    EXPECT_FALSE(f.V.MixUpToDate);
}

TEST(ShowTime, WritesMinutesAndSecondsWithAtLeastTwoDigitsEach) {
    // Fractions of a second are dropped, and minutes grow past two digits instead of rolling into
    // hours: 754999 ms is 754 s, or 12 × 60 + 34. The largest value is 2147483 s, or 35791 × 60 +
    // 23. Negative times show zero, down to INT32_MIN, which has no positive counterpart in 32
    // bits.
    const std::vector<std::pair<int32_t, const char*>> cases = {
        {0, "00:00"},      {999, "00:00"},       {1000, "00:01"},         {59999, "00:59"},    {60000, "01:00"},
        {754000, "12:34"}, {754999, "12:34"},    {5999999, "99:59"},      {6000000, "100:00"}, {-1, "00:00"},
        {-61000, "00:00"}, {INT32_MIN, "00:00"}, {INT32_MAX, "35791:23"},
    };
    WindowFixture w;
    TMainForm& f = w.Form();
    for (const auto& [ms, text] : cases) {
        f.ShowTime(f.CurTime2, ms);
        EXPECT_EQ(f.CurTime2->text(), text) << ms << " ms";
    }
}

TEST(PlaceSlider1, PutsTheKnobWholePixelsAlongTheTrackAndAZeroScaleAtTheStart) {
    WindowFixture w;
    TMainForm& f = w.Form();
    const int32_t spp = f.V.SamplesPerPixel1;
    const int32_t minLeft = f.V.Slider1MinLeft;
    // The cases below need a scale above 1: with 1, spp - 1 would be 0 and spp / 2 would add
    // nothing, so rounding down would not be tried.
    ASSERT_GT(spp, 1);
    struct Case {
        int32_t position;
        int32_t offset;
    };
    // With a scale of 3349, 197 × 3349 + 1674 = 661427 and dividing again gives 197. The last case
    // puts the knob at offset 400, five pixels past Slider1MaxLeft, because the routine leaves the
    // limit to its callers.
    const std::vector<Case> cases = {
        {0, 0},           {spp - 1, 0},  // between two multiples: the lower one
        {spp, 1},         {197 * spp + spp / 2, 197},
        {395 * spp, 395},  // the end of the track: Slider1MaxLeft
        {400 * spp, 400},  // beyond the span: no clamp
    };
    for (const Case& c : cases) {
        f.PlaceSlider1(c.position);
        EXPECT_EQ(f.V.Slider1Offset, c.offset) << c.position;
        EXPECT_EQ(f.Slider1->Left(), minLeft + c.offset) << c.position;
    }
    EXPECT_EQ(minLeft + 395, f.V.Slider1MaxLeft);

    // A span shorter than the travel gives a zero scale: the knob stays at the start.
    f.V.SamplesPerPixel1 = 0;
    // Dividing by this scale would be a division by zero, so PlaceSlider1 must treat it apart. The
    // knob still stands at offset 400 from the last case, so the first call has to move it back
    // and not merely leave it alone.
    for (int32_t position : {0, 394, 123456}) {
        f.PlaceSlider1(position);
        EXPECT_EQ(f.V.Slider1Offset, 0);
        EXPECT_EQ(f.Slider1->Left(), minLeft);
    }
}

}  // namespace
}  // namespace sonavel
