// Takes kept on the real window with the virtual sound card: every take kept per song, the take list reached
// by a right click on the voice row (play, choose, favourite, delete asked), the mix following the chosen take,
// clearing forgotten songs, and 补录 (pre-roll, joins, crossfades, untouched parts).
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <cmath>
#include <numbers>

#include "app/Banner.h"
#include "app/StudioMenu.h"
#include "rows/PunchIn.h"
#include "rows/TakeList.h"
#include "rows/tests/RowTestSupport.h"
#include "ui/KnobLabel.h"
#include "ui/TimeLabel.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using rowtest::RecordTake;
using rowtest::Rms;

// Records about ms of what capture holds through the record button.
void RecordCapture(WindowFixture& w, std::vector<float> capture, int ms) {
    w.Device().SetCapture(std::move(capture));
    w.Click(w.Voice().RecordButton());
    ASSERT_EQ(w.Voice().State(), RowState::kRecording) << w.ErrorText();
    w.Run(ms);
    w.Click(w.Voice().RecordButton());
    ASSERT_EQ(w.Voice().State(), RowState::kReady);
    w.Run(50);
}

std::vector<float> Silence(int ms) { return std::vector<float>(size_t(ms) * rowtest::kRate / 1000 * 2, 0.0f); }

// A right click on the voice row's track, as a desktop delivers it.
void RightClickVoiceRow(WindowFixture& w) {
    QWidget* track = w.Voice().Track();
    w.PressRelease(track, Qt::RightButton);
    QContextMenuEvent event(QContextMenuEvent::Mouse, track->rect().center(),
                            track->mapToGlobal(track->rect().center()));
    QCoreApplication::sendEvent(track, &event);
    w.ProcessEvents();
}

// Clicks the list's line of take number.
void SelectTake(WindowFixture& w, int number) {
    QListWidget* list = w.Window().Takes().List();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(Qt::UserRole).toInt() != number) continue;
        w.Click(list->viewport(), list->visualItemRect(item).center());
        ASSERT_EQ(list->currentItem(), item);
        return;
    }
    FAIL() << "no line for take " << number;
}

QStringList Lines(WindowFixture& w) {
    QStringList lines;
    QListWidget* list = w.Window().Takes().List();
    for (int row = 0; row < list->count(); ++row) lines << list->item(row)->text();
    return lines;
}

// Builds the mix with the mix row's play button and returns its RMS; stops it again.
double MixRms(WindowFixture& w) {
    w.Click(w.Mix().PlayButton());
    EXPECT_FALSE(w.Model().MixStale()) << w.ErrorText();
    const double rms = Rms(w.Mix().Editor().Content());
    w.Click(w.Mix().StopButton());
    w.Run(50);
    return rms;
}

TEST(Takes, EveryTakeIsKeptAndTheMixFollowsTheChosenOne) {
    WindowFixture w;
    TakeList& takes = w.Window().Takes();
    RecordTake(w, 1000);  // a tone
    const int32_t firstMs = rowtest::TakeMs(w);
    RecordCapture(w, Silence(2000), 700);
    SongTakes kept = takes.Takes();
    ASSERT_EQ(kept.takes.size(), 2u) << "the second take did not replace the first";
    EXPECT_EQ(kept.chosen, 2) << "a new take becomes the chosen one";
    EXPECT_EQ(takes.Chosen(), 2);
    EXPECT_EQ(kept.takes[0].lengthMs, firstMs);
    EXPECT_EQ(kept.takes[1].lengthMs, rowtest::TakeMs(w));
    EXPECT_TRUE(kept.takes[0].made.isValid());
    EXPECT_TRUE(QFileInfo(takes.Store().PathOf(kept.song, kept.takes[0])).size() > 44100);
    EXPECT_LT(MixRms(w), 0.001) << "the mix is the silent take";

    RightClickVoiceRow(w);
    ASSERT_TRUE(takes.Panel()->isVisible());
    EXPECT_TRUE(w.Window().Menu().Menu()->isHidden()) << "the row's right click is the take list's";
    QStringList lines = Lines(w);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("第 2 遍") && lines[0].contains("（选用）")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("第 1 遍") && !lines[1].contains("（选用）")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(TimeText(firstMs))) << lines[1].toStdString();

    // Choosing the first take: the voice row holds it and the mix, stale, follows it.
    ASSERT_FALSE(w.Model().MixStale());
    SelectTake(w, 1);
    w.Click(takes.ChooseButton());
    EXPECT_EQ(takes.Chosen(), 1);
    EXPECT_EQ(takes.Takes().chosen, 1);
    EXPECT_TRUE(w.Model().MixStale());
    EXPECT_EQ(rowtest::TakeMs(w), firstMs);
    EXPECT_EQ(w.Voice().LengthLabel()->text(), TimeText(firstMs));
    EXPECT_TRUE(Lines(w)[1].contains("（选用）"));
    w.Click(takes.CloseButton());
    EXPECT_FALSE(takes.Panel()->isVisible());
    EXPECT_GT(MixRms(w), 0.1) << "the mix is the tone of the first take";
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(Takes, PlayFavouriteAndDeleteAskedFromTheList) {
    WindowFixture w;
    TakeList& takes = w.Window().Takes();
    RecordTake(w, 800);
    const int32_t firstMs = rowtest::TakeMs(w);
    RecordCapture(w, Silence(2000), 500);
    RightClickVoiceRow(w);

    // 试听 plays the first take's tone without choosing it.
    SelectTake(w, 1);
    w.Device().ClearOutput();
    w.Click(takes.PlayButton());
    w.Run(400);
    EXPECT_GT(Rms(w.Device().Output()), 0.1);
    EXPECT_EQ(takes.Chosen(), 2);

    w.Click(takes.FavouriteButton());
    EXPECT_TRUE(takes.Takes().Find(1)->favourite);
    EXPECT_TRUE(Lines(w)[1].startsWith("★ 第 1 遍")) << Lines(w)[1].toStdString();
    EXPECT_EQ(takes.DiskLabel()->text(), "全部录音占用 " + DiskSizeText(takes.Store().DiskBytes()));

    // Deleting is asked; a no keeps the take.
    SelectTake(w, 2);
    const QString secondFile = takes.Store().PathOf(takes.Song(), *takes.Takes().Find(2));
    w.Click(takes.DeleteButton());
    ASSERT_EQ(w.Dialogs().ConfirmAsked().size(), 1);
    EXPECT_TRUE(w.Dialogs().ConfirmAsked()[0].contains("第 2 遍")) << w.Dialogs().ConfirmAsked()[0].toStdString();
    EXPECT_EQ(takes.Takes().takes.size(), 2u);
    // A yes deletes the chosen take and its file; the take left becomes the chosen one and the voice row's.
    w.Dialogs().AnswerConfirm(true);
    SelectTake(w, 2);
    w.Click(takes.DeleteButton());
    EXPECT_EQ(takes.Takes().takes.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(secondFile));
    EXPECT_EQ(takes.Chosen(), 1);
    EXPECT_EQ(rowtest::TakeMs(w), firstMs);
    EXPECT_TRUE(w.Model().MixStale());
    EXPECT_EQ(Lines(w).size(), 1);
    w.Click(takes.CloseButton());
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(Takes, TakesArePerSongAndForgottenSongsAreCleared) {
    WindowFixture w;
    TakeList& takes = w.Window().Takes();
    RecordTake(w, 500);  // sung without a song
    const QString song = rowtest::IndexedWav(w, "song.wav", 3 * 44100);
    rowtest::OpenSong(w, song);
    ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();
    EXPECT_TRUE(takes.Takes().takes.empty()) << "the song's own list starts empty";
    RecordTake(w, 500);
    EXPECT_EQ(takes.Takes().takes.size(), 1u);
    EXPECT_EQ(takes.Takes().takes[0].clipLengthMs, 3000);
    EXPECT_EQ(takes.Store().Read(QString()).takes.size(), 1u);

    // A song last opened long ago, and the song open now, which stays whatever its date.
    const QString old = "/gone/old song.mp3";
    const QString wav = takes.Store().PathOf(song, takes.Takes().takes[0]);
    takes.Store().Add(old, wav, {});
    takes.Store().MarkOpened(old, QDateTime::currentDateTime().addDays(-90));
    takes.Store().MarkOpened(song, QDateTime::currentDateTime().addDays(-90));

    QMenu* menu = nullptr;
    for (QAction* a : w.Window().Menu().Menu()->actions()) {
        if (a->menu() != nullptr && a->text() == "录音") menu = a->menu();
    }
    ASSERT_NE(menu, nullptr);
    QAction* clear = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == "清理旧录音") clear = a;
    }
    ASSERT_NE(clear, nullptr);
    clear->trigger();  // asked, unanswered: no
    ASSERT_EQ(w.Dialogs().ConfirmAsked().size(), 1);
    EXPECT_TRUE(w.Dialogs().ConfirmAsked()[0].contains("1 首")) << w.Dialogs().ConfirmAsked()[0].toStdString();
    EXPECT_EQ(takes.Store().Read(old).takes.size(), 1u);
    w.Dialogs().AnswerConfirm(true);
    clear->trigger();
    EXPECT_TRUE(takes.Store().Read(old).takes.empty());
    EXPECT_EQ(takes.Takes().takes.size(), 1u) << "the open song's takes stay";
    EXPECT_EQ(takes.Store().Read(QString()).takes.size(), 1u) << "opened lately";
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// A voice that is the same level all along with a faint wobble: every frame differs from its neighbours, so a
// frame out of place shows, and a known level shows where the new voice stands.
std::vector<float> Wobble(double level, int ms) {
    std::vector<float> out;
    const int64_t frames = int64_t(ms) * rowtest::kRate / 1000;
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = float(level * (1.0 + 0.01 * std::sin(double(i) * 0.37)));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

// The angle of the crossfade at frame: spliced = old cos a + fresh sin a, solved for a (the old take is known,
// the new voice is a negative level, so the sum falls as a grows).
double FadeAngle(double spliced, double old, double fresh) {
    double lo = 0, hi = std::numbers::pi / 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (old * std::cos(mid) + fresh * std::sin(mid) > spliced ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

TEST(Takes, PunchInReplacesAPartWithEqualPowerJoinsWhereAsked) {
    WindowFixture w;
    TakeList& takes = w.Window().Takes();
    const QString song = rowtest::IndexedWav(w, "song.wav", 8 * 44100);
    rowtest::OpenSong(w, song);
    RecordCapture(w, Wobble(0.5, 7000), 5000);
    const PcmBuffer old = w.Voice().Editor().Content();
    ASSERT_GT(old.frames(), 4 * 44100);

    // The knob 3 s into the take: released there, the row plays from there.
    w.Drag(w.Voice().Knob(), 0);
    const int pixel = 3 * 44100 / int(old.frames() / (w.Voice().Track()->width() - w.Voice().Knob()->width()));
    w.Drag(w.Voice().Knob(), pixel);
    const int64_t point = w.Voice().KnobPosition();
    ASSERT_NEAR(double(point), 3.0 * 44100, 44100 * 0.05);

    // 补录 from the list: the song and the old take start two seconds before the point.
    RightClickVoiceRow(w);
    ASSERT_TRUE(takes.PunchButton()->isEnabled()) << takes.PunchButton()->toolTip().toStdString();
    w.Device().SetCapture(std::vector<float>(size_t(4) * 44100 * 2, -0.25f));
    w.Click(takes.PunchButton());
    ASSERT_EQ(w.Voice().State(), RowState::kRecording) << w.ErrorText();
    EXPECT_FALSE(takes.Panel()->isVisible());
    EXPECT_NEAR(double(takes.Punch().PreRollFrom()), double(point - 2 * 44100), 44.1);
    EXPECT_NEAR(double(w.Music().Editor().Position.PlayPosition()), double(takes.Punch().PreRollFrom()), 1.0)
        << "the song starts its pre-roll with the old take";
    w.Run(1000);
    // The banner says it is a 补录, and from where.
    const QString said = w.Window().BannerShows().line1;
    EXPECT_TRUE(
        said.startsWith(QStringLiteral("补录中（从 %1 起）").arg(TimeTextTenths(int32_t(point * 1000 / 44100)))))
        << said.toStdString();
    w.Run(2000);  // two seconds of pre-roll and a second sung anew
    w.Click(w.Voice().RecordButton());
    ASSERT_EQ(w.Voice().State(), RowState::kReady);

    // The result is a new take, chosen; the old one stays as it was.
    const SongTakes kept = takes.Takes();
    ASSERT_EQ(kept.takes.size(), 2u);
    EXPECT_EQ(kept.chosen, 2);
    EXPECT_EQ(kept.takes[1].punchedInto, 1);
    const PcmBuffer spliced = w.Voice().Editor().Content();
    ASSERT_EQ(spliced.frames(), old.frames()) << "the singer stopped before the old take's end";

    const PunchJoins joins = takes.Punch().LastJoins();
    EXPECT_EQ(joins.inFrames, point) << "the new voice takes over at the knob";
    ASSERT_GT(joins.outFrames, joins.inFrames + 44100 / 2);
    EXPECT_NEAR(double(joins.outFrames), double(point + 44100), 44100 * 0.08) << "about where the singer stopped";
    const int64_t half = joins.fadeFrames / 2;
    EXPECT_GE(joins.fadeFrames, 441);  // 10 to 20 ms
    EXPECT_LE(joins.fadeFrames, 882);

    // Untouched parts: the old take, sample for sample.
    const size_t inFrom = size_t(joins.inFrames - half) * 2;
    const size_t outTo = size_t(joins.outFrames + half) * 2;
    EXPECT_TRUE(std::equal(old.samples.begin(), old.samples.begin() + long(inFrom), spliced.samples.begin()));
    EXPECT_TRUE(
        std::equal(old.samples.begin() + long(outTo), old.samples.end(), spliced.samples.begin() + long(outTo)));
    // Between the crossfades, the new voice alone: the level it was sung at, all through.
    const double fresh = spliced.samples[size_t(joins.inFrames + half) * 2];
    EXPECT_NEAR(fresh, -0.25 * 32768, 2);
    for (size_t i = size_t(joins.inFrames + half) * 2; i < size_t(joins.outFrames - half) * 2; ++i) {
        ASSERT_EQ(spliced.samples[i], fresh) << i;
    }
    // Across each crossfade the angle from the old take to the new voice runs a quarter turn one way, and its
    // equal-power middle (45 degrees) lies within a millisecond of the join.
    for (const int64_t join : {joins.inFrames, joins.outFrames}) {
        SCOPED_TRACE(join);
        const bool in = join == joins.inFrames;
        int64_t middle = -1;
        double previous = in ? 0.0 : std::numbers::pi / 2;
        for (int64_t f = join - half; f < join + half; ++f) {
            const double a = FadeAngle(spliced.samples[size_t(f) * 2], old.samples[size_t(f) * 2], fresh);
            EXPECT_TRUE(in ? a >= previous - 0.01 : a <= previous + 0.01) << f;
            previous = a;
            if (middle < 0 && (in ? a >= std::numbers::pi / 4 : a <= std::numbers::pi / 4)) middle = f;
        }
        EXPECT_LE(std::abs(middle - join), 44) << "within a millisecond";
        EXPECT_NEAR(previous, in ? std::numbers::pi / 2 : 0.0, 0.01) << "a whole quarter turn";
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// 补录 re-sings a part of a take of this song: with no take of the open song in the voice row (none yet, or the
// last song's take still there) neither the list nor the menu offers it, and saying so.
TEST(Takes, PunchInIsOfferedOnlyOverATakeOfTheSongOpen) {
    WindowFixture w;
    TakeList& takes = w.Window().Takes();
    rowtest::OpenSong(w, rowtest::IndexedWav(w, "a.wav", 4 * 44100));
    QAction* menuPunch = nullptr;
    for (QAction* a : w.Window().Menu().Menu()->actions()) {
        if (a->menu() == nullptr || a->text() != QStringLiteral("录音")) continue;
        for (QAction* item : a->menu()->actions()) {
            if (item->text().startsWith(QStringLiteral("补录"))) menuPunch = item;
        }
    }
    ASSERT_NE(menuPunch, nullptr);
    auto offered = [&w, &takes, menuPunch](const char* when, bool expected) {
        SCOPED_TRACE(when);
        RightClickVoiceRow(w);
        ASSERT_TRUE(takes.Panel()->isVisible());
        EXPECT_EQ(takes.PunchButton()->isEnabled(), expected) << takes.PunchButton()->toolTip().toStdString();
        if (!expected) {
            EXPECT_TRUE(takes.PunchButton()->toolTip().contains(QStringLiteral("还没有")));
        }
        w.Click(takes.CloseButton());
        for (QAction* a : w.Window().Menu().Menu()->actions()) {
            if (a->menu() != nullptr && a->text() == QStringLiteral("录音")) emit a->menu()->aboutToShow();
        }
        EXPECT_EQ(menuPunch->isEnabled(), expected);
    };
    offered("no take yet", false);
    RecordCapture(w, Wobble(0.5, 3000), 1500);
    offered("a take of this song", true);
    rowtest::OpenSong(w, rowtest::IndexedWav(w, "b.wav", 4 * 44100));
    ASSERT_TRUE(w.Model().HasTake()) << "the last song's take is still in the voice row";
    offered("another song open, its list empty", false);
    // Asked anyway, it says why and records nothing.
    try {
        takes.StartPunchIn();
        ADD_FAILURE() << "a 补录 started over another song's take";
    } catch (const std::exception& refused) {
        EXPECT_TRUE(QString::fromUtf8(refused.what()).startsWith(QStringLiteral("无法补录"))) << refused.what();
    }
    EXPECT_EQ(w.Voice().State(), RowState::kReady);
    EXPECT_TRUE(takes.Takes().takes.empty());
}

}  // namespace
}  // namespace sonavel
