// The studio's keys on the real window: Space, R, Esc, Ctrl+O, Ctrl+S, + and −; and a click on a clip knob
// that does not move it leaves the clip as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "rows/TakeList.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;

QString Song(WindowFixture& w, int seconds) {
    PcmBuffer song;
    song.samples.assign(size_t(seconds) * 44100 * 2, 1500);
    const QString path = QDir(w.WorkDir()).filePath("song.wav");
    EncodeFile(path.toStdString(), song, 0, song.frames(), FileFormat::Wav);
    return path;
}

// A key, and the work it started (a song that opens, a mix that saves) waited for as a singer would.
void Key(WindowFixture& w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&w.Window(), Qt::Key(key), modifiers);
    w.Settle();
}

TEST(Keys, EveryKeyDoesWhatItsButtonDoes) {
    WindowFixture w;
    // Ctrl+O opens a song, as the open button does.
    w.Dialogs().AnswerOpen(Song(w, 20));
    Key(w, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(w.Music().State(), RowState::kReady) << w.ErrorText();

    // Space plays the music (the only row with something to play), pauses it and plays on.
    Key(w, Qt::Key_Space);
    EXPECT_EQ(w.Music().State(), RowState::kPlaying);
    w.Run(200);
    Key(w, Qt::Key_Space);
    EXPECT_EQ(w.Music().State(), RowState::kPaused);
    Key(w, Qt::Key_Space);
    EXPECT_EQ(w.Music().State(), RowState::kPlaying);
    // Esc stops it.
    Key(w, Qt::Key_Escape);
    w.Run(50);
    EXPECT_EQ(w.Music().State(), RowState::kReady);

    // R starts a take and ends it; Space then plays the take, the row used last.
    w.Device().SetCapture(std::vector<float>(size_t{44100} * 2 * 2, 0.1f));
    Key(w, Qt::Key_R);
    EXPECT_EQ(w.Voice().State(), RowState::kRecording);
    w.Run(1000);
    Key(w, Qt::Key_R);
    EXPECT_EQ(w.Voice().State(), RowState::kReady);
    EXPECT_TRUE(w.Model().HasTake());
    Key(w, Qt::Key_Space);
    EXPECT_EQ(w.Voice().State(), RowState::kPlaying);
    Key(w, Qt::Key_Escape);
    w.Run(50);
    EXPECT_EQ(w.Voice().State(), RowState::kReady);

    // + and − move the key, within the studio's range.
    Key(w, Qt::Key_Plus);
    Key(w, Qt::Key_Plus);
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 2);
    Key(w, Qt::Key_Minus);
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, 1);
    for (int i = 0; i < 10; ++i) Key(w, Qt::Key_Minus);
    EXPECT_EQ(w.Model().GetClipSound().keySemitones, -6);
    Key(w, Qt::Key_Escape);

    // Ctrl+S saves the mix, as the save button does.
    const QString target = QDir(w.WorkDir()).filePath("keys.mp3");
    w.Dialogs().AnswerSave(target, 1);
    Key(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(target)) << w.ErrorText();
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

TEST(Keys, AClickOnAClipKnobWithoutADragChangesNothing) {
    WindowFixture w;
    w.Dialogs().AnswerOpen(Song(w, 60));
    w.Click(w.Music().OpenButton());
    const Clip before = w.Model().GetClip();
    const QString shownBefore = w.Music().ClipEndLabel()->text();
    for (SkinImage* knob : {w.Music().EndKnob(), w.Music().StartKnob()}) {
        w.Click(knob);
        EXPECT_EQ(w.Model().GetClip().startFrames, before.startFrames);
        EXPECT_EQ(w.Model().GetClip().endFrames, before.endFrames);
        EXPECT_EQ(w.Music().ClipEndLabel()->text(), shownBefore);
    }
    EXPECT_FALSE(w.Window().isHidden());
}

// A key as the keyboard sends it: to the widget that has the focus, else to the window.
void KeyboardKey(WindowFixture& w, int key) {
    QWidget* to = QApplication::focusWidget();
    if (to == nullptr || to->window() != &w.Window()) to = &w.Window();
    QTest::keyClick(to, Qt::Key(key));
    w.Settle();
}

// Whatever the singer opened and closed before (the take list, clicked through; the studio's menu), the arrows
// move the knob pressed last and + and − the key, as they did before.
TEST(Keys, TheKeysWorkAfterAnyListOrMenuCloses) {
    WindowFixture w;
    w.Dialogs().AnswerOpen(Song(w, 30));
    w.Click(w.Music().OpenButton());
    w.Settle();
    w.Device().SetCapture(std::vector<float>(size_t{44100} * 2 * 3, 0.1f));
    w.Click(w.Voice().RecordButton());
    w.Run(1000);
    w.Click(w.Voice().RecordButton());
    w.Settle();
    ASSERT_TRUE(w.Model().HasTake()) << w.ErrorText();
    TakeList& takes = w.Window().Takes();
    auto openList = [&w] {
        QWidget* track = w.Voice().Track();
        w.PressRelease(track, Qt::RightButton);
        QContextMenuEvent event(QContextMenuEvent::Mouse, track->rect().center(),
                                track->mapToGlobal(track->rect().center()));
        QCoreApplication::sendEvent(track, &event);
        w.ProcessEvents();
    };
    auto clickLine = [&takes, &w] {
        QListWidget* list = takes.List();
        w.Click(list->viewport(), list->visualItemRect(list->item(0)).center());
    };
    const struct {
        const char* name;
        std::function<void()> openAndClose;
    } cases[] = {
        {"nothing opened yet", [] {}},
        {"the take list: a line, then 关闭",
         [&] {
             openList();
             clickLine();
             w.Click(takes.CloseButton());
         }},
        {"the take list: a line, the arrows in the list, 选用, then 关闭",
         [&] {
             openList();
             clickLine();
             QTest::keyClick(takes.List(), Qt::Key_Down);
             w.Click(takes.ChooseButton());
             w.Settle();
             w.Click(takes.CloseButton());
         }},
        {"the take list closed by Esc",
         [&] {
             openList();
             clickLine();
             KeyboardKey(w, Qt::Key_Escape);
             if (takes.Panel()->isVisible()) w.Click(takes.CloseButton());
         }},
        {"the studio's menu, closed by Esc",
         [&] {
             QMenu* menu = w.Window().Menu().Menu();
             menu->popup(w.Window().mapToGlobal(QPoint(200, 40)));
             w.ProcessEvents();
             QTest::keyClick(menu, Qt::Key_Escape);
             w.ProcessEvents();
         }},
    };
    const int32_t second = w.Music().Editor().Position.MsToSamples(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.openAndClose();
        ASSERT_FALSE(takes.Panel()->isVisible());
        // The start knob pressed last: the arrows move the clip's start.
        w.Click(w.Music().StartKnob());
        const int32_t before = w.Model().GetClip().startFrames;
        KeyboardKey(w, Qt::Key_Right);
        KeyboardKey(w, Qt::Key_Right);
        EXPECT_EQ(w.Model().GetClip().startFrames, before + 2 * second);
        KeyboardKey(w, Qt::Key_Left);
        EXPECT_EQ(w.Model().GetClip().startFrames, before + second);
        const int key = w.Model().GetClipSound().keySemitones;
        KeyboardKey(w, Qt::Key_Plus);
        EXPECT_EQ(w.Model().GetClipSound().keySemitones, key + 1);
        KeyboardKey(w, Qt::Key_Minus);
        EXPECT_EQ(w.Model().GetClipSound().keySemitones, key);
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

// + and − count every click, also two clicks quick enough to make a double click.
TEST(Keys, QuickClicksOnTheKeyButtonsCountEach) {
    WindowFixture w;
    w.Dialogs().AnswerOpen(Song(w, 20));
    w.Click(w.Music().OpenButton());
    w.Settle();
    const struct {
        const char* name;
        SkinImage* (MusicRow::*button)() const;
        int step;
    } cases[] = {{"+", &MusicRow::KeyUpButton, 1}, {"−", &MusicRow::KeyDownButton, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int key = w.Model().GetClipSound().keySemitones;
        w.DoubleClick((w.Music().*c.button)());
        EXPECT_EQ(w.Model().GetClipSound().keySemitones, key + 2 * c.step);
        w.Click((w.Music().*c.button)());
        EXPECT_EQ(w.Model().GetClipSound().keySemitones, key + 3 * c.step);
    }
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
}

}  // namespace
}  // namespace sonavel
