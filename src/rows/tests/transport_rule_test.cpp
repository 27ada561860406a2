// The transport rule and the rows' enables on their own: what a state enables, what a lock keeps, and that
// every way out of an activity (its end, a failure, a newer activity of the same row) gives the rows back.
#include <gtest/gtest.h>

#include <QWidget>
#include <stdexcept>

#include "rows/Row.h"
#include "rows/TransportRule.h"
#include "ui/SkinImage.h"

namespace sonavel {
namespace {

// A row of two controls: the first on when ready, the second on when playing.
class TwoButtonRow : public Row {
public:
    explicit TwoButtonRow(QWidget* surface) : a(new SkinImage(surface)), b(new SkinImage(surface)) {
        Govern({a, b}, {{RowState::kEmpty, "00"}, {RowState::kReady, "10"}, {RowState::kPlaying, "01"}});
    }
    using Row::SetState;
    QString ActivityReason() const override { return QStringLiteral("busy"); }
    QString WhyDisabled(size_t control) const override { return QStringLiteral("off %1").arg(control); }
    std::string Enables() const { return std::string(a->isEnabled() ? "1" : "0") + (b->isEnabled() ? "1" : "0"); }
    SkinImage* a;
    SkinImage* b;
};

struct Rows {
    QWidget surface;
    TransportRule rule;
    TwoButtonRow first{&surface};
    TwoButtonRow second{&surface};
    TwoButtonRow third{&surface};
    Rows() {
        for (Row* row : {static_cast<Row*>(&first), static_cast<Row*>(&second), static_cast<Row*>(&third)}) {
            rule.Add(*row);
        }
        first.SetState(RowState::kReady);
        second.SetState(RowState::kReady);
        third.SetState(RowState::kEmpty);
    }
    std::string Enables() const { return first.Enables() + " " + second.Enables() + " " + third.Enables(); }
};

TEST(TransportRule, AnActivityLocksTheOtherRowsAndItsEndGivesThemBack) {
    Rows rows;
    ASSERT_EQ(rows.Enables(), "10 10 00");
    {
        TransportRule::Activity playing = rows.rule.Begin(rows.first, RowState::kPlaying);
        playing.Started();
        EXPECT_TRUE(rows.rule.Running());
        EXPECT_EQ(rows.Enables(), "01 00 00");
        EXPECT_TRUE(rows.second.Locked());
        // A locked control's hint says what runs; the owner's disabled one why it is off.
        EXPECT_EQ(rows.second.a->toolTip(), "\nbusy");
        EXPECT_EQ(rows.first.a->toolTip(), "\noff 0");
        // A locked row keeps its stored state and takes a new one without showing it.
        EXPECT_EQ(rows.second.State(), RowState::kReady);
        rows.third.SetState(RowState::kReady);
        EXPECT_EQ(rows.third.Enables(), "00");
        // Only one row runs at a time.
        EXPECT_THROW((void)rows.rule.Begin(rows.second, RowState::kPlaying), std::logic_error);
        rows.first.SetState(RowState::kReady);
    }
    EXPECT_FALSE(rows.rule.Running());
    EXPECT_EQ(rows.Enables(), "10 10 10");
}

TEST(TransportRule, AnActivityThatFailsBeforeItRunsPutsEverythingBack) {
    Rows rows;
    try {
        TransportRule::Activity starting = rows.rule.Begin(rows.second, RowState::kPlaying);
        EXPECT_EQ(rows.Enables(), "00 01 00");
        throw std::runtime_error("the sound card did not open");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rows.second.State(), RowState::kReady);
    EXPECT_EQ(rows.Enables(), "10 10 00");
    EXPECT_FALSE(rows.rule.Running());
}

// A row that stopped its playback holds the activity until the playback's end arrives; a new play of the
// same row before that takes the activity over, and the old one's end gives nothing back twice.
TEST(TransportRule, ANewActivityOfTheSameRowTakesTheOldOneOver) {
    Rows rows;
    TransportRule::Activity first = rows.rule.Begin(rows.first, RowState::kPlaying);
    first.Started();
    rows.first.SetState(RowState::kReady);  // stopped; the end has not arrived
    TransportRule::Activity second = rows.rule.Begin(rows.first, RowState::kPlaying);
    second.Started();
    first.End();
    EXPECT_EQ(rows.Enables(), "01 00 00") << "the newer activity still runs";
    rows.first.SetState(RowState::kReady);
    second.End();
    EXPECT_EQ(rows.Enables(), "10 10 00");
}

TEST(TransportRule, BuildingLocksEveryRowAndChangesNoState) {
    Rows rows;
    {
        TransportRule::Activity building = rows.rule.BeginAll();
        EXPECT_EQ(rows.Enables(), "00 00 00");
        EXPECT_EQ(rows.first.State(), RowState::kReady);
    }
    EXPECT_EQ(rows.Enables(), "10 10 00");
}

TEST(TransportRule, AMovedActivityEndsOnce) {
    Rows rows;
    TransportRule::Activity held;
    {
        TransportRule::Activity playing = rows.rule.Begin(rows.third, RowState::kPlaying);
        playing.Started();
        held = std::move(playing);
    }
    EXPECT_EQ(rows.Enables(), "00 00 01") << "moving it away ended nothing";
    held.End();
    held.End();
    EXPECT_EQ(rows.Enables(), "10 10 01");
}

}  // namespace
}  // namespace sonavel
