// 修音 on the real window: the chosen take, sung 40 cents sharp over a song with karaoke notes, is tuned by a job
// into a new take on the notes, the original kept, and A/B switches the voice row between the two.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <algorithm>
#include <cmath>

#include "app/TuneControl.h"
#include "pitch/PitchTracker.h"
#include "rows/StudioModel.h"
#include "rows/TakeList.h"
#include "rows/VoiceRow.h"
#include "rows/tests/RowTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

// A4 (UltraStar pitch 9) for four seconds from the song's start (a beat is 50 ms).
const char* const kLongNote = "#TITLE:A4\n#BPM:300\n#GAP:0\n: 0 80 9 la\nE\n";

QAction* TuneItem(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == text || action->text().startsWith(text)) return action;
    }
    return nullptr;
}

// The median pitch of pcm between 0.5 and 2 s.
double MedianHzOf(const PcmBuffer& pcm) {
    const pitch::PitchTrace trace = pitch::TracePitch(pcm);
    std::vector<double> hz;
    for (const pitch::PitchFrame& f : trace.frames) {
        if (f.timeMs >= 500 && f.timeMs < 2000 && f.Voiced()) hz.push_back(f.hz);
    }
    if (hz.empty()) return 0;
    std::nth_element(hz.begin(), hz.begin() + std::ptrdiff_t(hz.size() / 2), hz.end());
    return hz[hz.size() / 2];
}

class TuneWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&w.Model(), &StudioModel::notice, [this](const QString& text) { notices << text; });
    }
    QMenu* TuneMenu() {
        auto* menu = w.Window().findChild<QMenu*>(QStringLiteral("menu"));
        QAction* tune = menu != nullptr ? TuneItem(menu, QStringLiteral("修音")) : nullptr;
        return tune != nullptr ? tune->menu() : nullptr;
    }
    WindowFixture w;
    QStringList notices;
};

TEST_F(TuneWindowTest, TheChosenTakeIsTunedIntoANewTakeOnItsNotesAndABSwitchesBetweenThem) {
    QMenu* menu = TuneMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(TuneItem(menu, QStringLiteral("修音（100%）"))->isEnabled()) << "no take yet";
    w.Window().Tuning().Tune(1.0);
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(notices.last().contains(QStringLiteral("请先"))) << notices.last().toStdString();

    const QString song = w.WorkDir() + "/歌.wav";
    PcmBuffer silence;
    silence.samples.assign(size_t(20 * rowtest::kRate) * 2, 0);
    rowtest::WriteSong(song, silence);
    QFile notes(w.WorkDir() + "/歌.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(kLongNote);
    notes.close();
    rowtest::OpenSong(w, song);
    w.Settle();
    // A4 and 40 cents.
    const double sharp = 440.0 * std::exp2(0.4 / 12);
    w.Device().SetCapture(rowtest::ToneSamples(sharp, 4000));
    w.Click(w.Voice().RecordButton());
    w.Run(2500);
    w.Click(w.Voice().RecordButton());
    w.Settle();
    TakeList& takes = w.Window().Takes();
    ASSERT_EQ(takes.Chosen(), 1);
    const PcmBuffer sung = w.Voice().Editor().Content();
    ASSERT_NEAR(MedianHzOf(sung), sharp, 1.5);

    QAction* full = TuneItem(menu, QStringLiteral("修音（100%）"));
    ASSERT_TRUE(full->isEnabled());
    full->trigger();
    w.Settle();
    ASSERT_EQ(takes.Takes().takes.size(), 2u) << "the original stays";
    EXPECT_EQ(takes.Chosen(), 2) << "the tuned take is chosen";
    EXPECT_EQ(w.Window().Tuning().TunedFrom(2), 1);
    const PcmBuffer tuned = w.Voice().Editor().Content();
    EXPECT_EQ(tuned.frames(), sung.frames()) << "the length to the frame";
    EXPECT_NEAR(MedianHzOf(tuned), 440.0, 1.5) << "on A4";
    EXPECT_TRUE(notices.last().contains(QStringLiteral("第 1 遍已存为第 2 遍"))) << notices.last().toStdString();

    // A/B: the original, then the tuned take again, each in the voice row.
    QAction* ab = TuneItem(menu, QStringLiteral("A/B"));
    ASSERT_TRUE(ab->isEnabled());
    ab->trigger();
    w.Settle();
    EXPECT_EQ(takes.Chosen(), 1);
    EXPECT_NEAR(MedianHzOf(w.Voice().Editor().Content()), sharp, 1.5);
    EXPECT_TRUE(notices.last().startsWith(QStringLiteral("A："))) << notices.last().toStdString();
    TuneItem(menu, QStringLiteral("A/B"))->trigger();
    w.Settle();
    EXPECT_EQ(takes.Chosen(), 2);
    EXPECT_TRUE(notices.last().startsWith(QStringLiteral("B："))) << notices.last().toStdString();
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
