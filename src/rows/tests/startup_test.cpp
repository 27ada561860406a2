// The rows right after the window opens: only record and open respond, the volume controls always do, the
// times read zero, the knobs stand where the skin puts them and the levels are full.
#include <gtest/gtest.h>

#include "rows/tests/RowTestSupport.h"

namespace sonavel {
namespace {

TEST(RowsAtStart, OnlyRecordAndOpenRespondAndEverythingStandsAtItsStart) {
    guitest::WindowFixture w;
    EXPECT_EQ(w.Enables(), "10000 100000 0000");
    EXPECT_EQ(w.Voice().State(), RowState::kEmpty);
    EXPECT_EQ(w.Music().State(), RowState::kEmpty);
    EXPECT_EQ(w.Mix().State(), RowState::kEmpty);
    EXPECT_TRUE(w.Model().MixStale());
    for (VolumeControl* volume : {&w.Voice().Volume(), &w.Music().Volume()}) {
        EXPECT_TRUE(volume->Knob()->isEnabled());
        EXPECT_TRUE(volume->MuteButton()->isEnabled());
        EXPECT_EQ(volume->Knob()->x(), 490);
    }
    for (QLabel* label : {w.Voice().TimeLabel(), w.Voice().LengthLabel()}) EXPECT_EQ(label->text(), "00:00");
    for (QLabel* label : {w.Music().ClipStartLabel(), w.Music().ClipEndLabel()}) EXPECT_EQ(label->text(), "00:00.0");
    EXPECT_EQ(w.Music().KeyLabel()->text(), "原调");
    EXPECT_EQ(w.Model().RecordLimitMs(), 30000);
    for (Source source : {Source::kVoice, Source::kMusic}) {
        EXPECT_EQ(w.Model().GetLevel(source).volume, 65535);
        EXPECT_TRUE(w.Model().GetLevel(source).soundOn);
    }
    EXPECT_EQ(w.Voice().Knob()->x(), w.Voice().Track()->x());
    EXPECT_EQ(w.Music().StartKnob()->x(), 55);
    EXPECT_EQ(w.Music().EndKnob()->x(), 450);
    const AudioEditor& take = w.Voice().Editor();
    EXPECT_EQ(take.SampleRate(), 44100);
    EXPECT_EQ(take.Channels(), 2);
    EXPECT_EQ(w.Mix().Editor().SampleRate(), 44100);
    EXPECT_EQ(w.Mix().Editor().Channels(), 2);
}

}  // namespace
}  // namespace sonavel
