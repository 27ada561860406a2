// The studio's keys on the real window: Space, R, Esc, Ctrl+O, Ctrl+S, + and −; and a click on a clip knob
// that does not move it leaves the clip as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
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

}  // namespace
}  // namespace sonavel
