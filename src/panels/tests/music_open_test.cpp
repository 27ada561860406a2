// Opening background music on the real window: each kind of song, a second song, a cancelled dialog,
// songs that fail to load, very short songs, and a window that stays alive while a song decodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "panels/tests/MusicTestSupport.h"
#include "panels/tests/PanelTestSupport.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using musictest::IndexedWav;
using musictest::OpenSong;
using paneltest::Enables;

constexpr int kTravel = 395;  // Track2 width 430 less the knob's 35
// The knob's offset and its Left differ by this value: offset 0 stands at 55 and offset 395 at 55
// + 395 = 450, which is kMaxLeft. Change the three constants together.
constexpr int kMinLeft = 55;
constexpr int kMaxLeft = 450;
// Row 1 takes characters 0 to 4, row 2 characters 6 to 11 and row 3 characters 13 to 16, with a
// space between rows. The failed-open case cuts the string at these places.
constexpr const char* kOpenedEnables = "10000 110011 1001";  // row 1 empty, row 2 ready, row 3 ready

std::string Errors(WindowFixture& w) { return w.Errors().join('\n').toStdString(); }

// Row 2 and the limit as an open of a song of length frames must leave them.
void ExpectOpened(WindowFixture& w, int32_t frames) {
    TMainForm& f = w.Form();
    // The expected time comes from the player's own conversion, so it is rounded the same way as
    // the values the form stores.
    const int32_t ms = f.AudioPlayer->Position.SamplesToMs(frames);
    EXPECT_EQ(f.V.ClipLength, ms);
    EXPECT_EQ(f.V.ClipPosition, 0);
    // A song that opens sets the limit to its own length, even 0 for an empty song. Only a failed
    // open goes back to 30000.
    EXPECT_EQ(f.V.RecordLimit, ms);
    EXPECT_EQ(f.V.ClipStart, 0);
    EXPECT_EQ(f.V.ClipEnd, frames);
    // Whole-number division: 1000 frames give 2 samples per pixel, and anything under 395 frames
    // gives 0.
    EXPECT_EQ(f.V.SamplesPerPixel2, frames / kTravel);
    EXPECT_EQ(f.CurTime2->text(), "00:00");
    EXPECT_EQ(f.V.PlayerState, psReady);
    EXPECT_EQ(f.V.MixerState, psReady);
    // A mix made with the previous song no longer matches, so opening must clear the flag whatever
    // it was before.
    EXPECT_FALSE(f.V.MixUpToDate);
    EXPECT_FALSE(f.AudioPlayer->Position.HasSelection()) << "an open writes no selection";
}

// The format tells WriteSong how to encode the file, and the extension in the file name must agree
// with it.
struct KindCase {
    const char* file;
    FileFormat format;
};

TEST(MusicOpen, OpensEachKindOfSongWithTheClipOnTheWholeSong) {
    const KindCase cases[] = {
        {"song.mp3", FileFormat::Mp3}, {"song.wma", FileFormat::Wma}, {"song.wav", FileFormat::Wav}};
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh window for each kind keeps the error list and the count of dialogs at zero
        // before the open.
        WindowFixture w;
        TMainForm& f = w.Form();
        const QString path = w.WorkDir() + "/" + c.file;
        musictest::WriteSong(path, musictest::Sine(330, 5 * musictest::kRate), c.format);
        OpenSong(w, path);

        ASSERT_TRUE(w.Errors().isEmpty()) << Errors(w);
        ASSERT_EQ(w.Dialogs().Offered().size(), 1u);
        EXPECT_EQ(w.Dialogs().Offered().front().filter, musictest::kOpenFilter);
        EXPECT_FALSE(w.Dialogs().Offered().front().save);
        EXPECT_TRUE(f.OpenDlg.HideReadOnly);
        EXPECT_TRUE(f.OpenDlg.NoChangeDir);
        EXPECT_TRUE(f.OpenDlg.EnableSizing);

        // Lossy codecs may pad a little; the song is still five seconds long.
        const int32_t length = f.AudioPlayer->Position.Length();
        EXPECT_GE(length, 5 * musictest::kRate - 64);
        EXPECT_LE(length, 5 * musictest::kRate + 4096);
        ExpectOpened(w, length);
        EXPECT_EQ(f.TotalTime2->text(), "00:05");
        // Dividing by 100 accepts 5000 to 5099 ms. Codec padding under a tenth of a second passes,
        // while 4999 ms would give 49 and fail.
        EXPECT_EQ(f.V.RecordLimit / 100, 50);
        EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft);
        EXPECT_EQ(f.RightSlider2->Left(), kMaxLeft);
        EXPECT_EQ(f.V.LeftSlider2Offset, 0);
        EXPECT_EQ(f.V.RightSlider2Offset, kTravel);
        // Opening music must not touch the voice row, so row 1 is still empty although the mixer
        // row became ready.
        EXPECT_EQ(f.V.RecorderState, psEmpty);
        EXPECT_EQ(Enables(f), kOpenedEnables);
    }
}

TEST(MusicOpen, ASecondSongReplacesTheFirstAndItsClip) {
    WindowFixture w;
    TMainForm& f = w.Form();
    OpenSong(w, IndexedWav(w, "first.wav", 6 * musictest::kRate));
    // Both knobs are moved and the mix flag is set so that every value the second open has to
    // reset differs from its reset value beforehand.
    w.Drag(f.LeftSlider2, 100);
    w.Drag(f.RightSlider2, -100);
    f.SetMixUpToDate(true);
    ASSERT_EQ(f.LeftSlider2->Left(), kMinLeft + 100);
    ASSERT_TRUE(f.AudioPlayer->Position.HasSelection());

    // The odd 1234 frames make the length no multiple of 395. At 44100 frames a second it is
    // 133534 frames, the scale is 338, and 395 × 338 is only 133510. ClipEnd must be the true
    // length, not offset times scale, or the last 24 frames would be lost.
    const int32_t frames = 3 * musictest::kRate + 1234;
    OpenSong(w, IndexedWav(w, "second.wav", frames));

    ASSERT_TRUE(w.Errors().isEmpty()) << Errors(w);
    EXPECT_EQ(f.AudioPlayer->Position.Length(), frames);
    ExpectOpened(w, frames);
    EXPECT_EQ(f.TotalTime2->text(), "00:03");
    EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft);
    EXPECT_EQ(f.RightSlider2->Left(), kMaxLeft);
    EXPECT_EQ(Enables(f), kOpenedEnables);
}

TEST(MusicOpen, ACancelledDialogChangesNothing) {
    WindowFixture w;
    TMainForm& f = w.Form();
    OpenSong(w, IndexedWav(w, "song.wav", 4 * musictest::kRate));
    w.Drag(f.LeftSlider2, 60);
    // Set to true because false is what an open leaves behind; a cancelled dialog that cleared the
    // flag would otherwise go unnoticed.
    f.SetMixUpToDate(true);
    // This is a copy, not a reference, so it keeps the values from before the click for the
    // comparisons below.
    const MainVars before = f.V;
    const std::string enables = Enables(f);
    const QString total = f.TotalTime2->text();

    // The answer has to be arranged before the click, because the click itself brings up the
    // dialog.
    w.Dialogs().CancelOpen();
    w.Click(f.OpenBtn2);

    // The count includes the dialog that opened song.wav, so the cancelled one is the second.
    EXPECT_EQ(w.Dialogs().Offered().size(), 2u) << "the dialog was shown";
    EXPECT_TRUE(w.Errors().isEmpty()) << Errors(w);
    EXPECT_EQ(f.V.PlayerState, before.PlayerState);
    EXPECT_EQ(f.V.RecorderState, before.RecorderState);
    EXPECT_EQ(f.V.MixerState, before.MixerState);
    EXPECT_EQ(f.V.MixUpToDate, before.MixUpToDate);
    EXPECT_EQ(f.V.ClipStart, before.ClipStart);
    EXPECT_EQ(f.V.ClipEnd, before.ClipEnd);
    EXPECT_EQ(f.V.ClipLength, before.ClipLength);
    EXPECT_EQ(f.V.RecordLimit, before.RecordLimit);
    EXPECT_EQ(f.V.LeftSlider2Offset, before.LeftSlider2Offset);
    EXPECT_EQ(f.V.SamplesPerPixel2, before.SamplesPerPixel2);
    EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft + 60);
    EXPECT_EQ(f.TotalTime2->text(), total);
    EXPECT_EQ(Enables(f), enables);
    EXPECT_EQ(f.AudioPlayer->Position.Length(), 4 * musictest::kRate);
}

// One song that cannot be loaded. The make member is a plain function pointer, so the lambdas in
// the table cannot capture anything and get the path as their argument.
struct BrokenCase {
    const char* name;
    const char* file;
    void (*make)(const QString& path);
    const char* reason;  // part of the decoder's message
};

// ASSERT_TRUE returns from the function it stands in, so this helper must return void, and a
// failure here ends only the helper, not the calling test. The file is closed when the QFile goes
// out of scope.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(MusicOpen, ASongThatFailsToLoadShowsWhyAndLeavesTheStudioUsable) {
    // The noise comes from a fixed formula, so the decoder gets the same bytes on every run. The
    // missing file's make does nothing on purpose. The pipe has no writer, and opening such a pipe
    // for reading normally blocks until one appears, so it has to be refused before an ordinary
    // open or the test would hang.
    const BrokenCase cases[] = {
        {"noise named mp3", "noise.mp3",
         [](const QString& p) {
             QByteArray bytes;
             for (int i = 0; i < 8192; ++i) bytes.append(char((i * 7919 + 13) % 251));
             WriteBytes(p, bytes);
         },
         "noise.mp3"},
        {"text named wav", "notes.wav", [](const QString& p) { WriteBytes(p, "these are the lyrics, not a song\n"); },
         "notes.wav"},
        {"empty wma", "empty.wma", [](const QString& p) { WriteBytes(p, {}); }, "empty"},
        {"missing file", "missing.wav", [](const QString&) {}, "does not exist"},
        {"a folder", "folder.mp3", [](const QString& p) { QDir().mkpath(p); }, "folder"},
        {"a pipe", "pipe.wav", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }, "ordinary"},
    };
    // The first pass fails on an untouched window, where most values already are at their
    // defaults. The second has a song, a take and a moved knob, so there the failure must really
    // reset row 2.
    for (bool withHistory : {false, true}) {
        for (const BrokenCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withHistory ? ", after a song and a take" : ", first open"));
            WindowFixture w;
            TMainForm& f = w.Form();
            if (withHistory) {
                OpenSong(w, IndexedWav(w, "good.wav", 5 * musictest::kRate));
                w.Device().SetCapture(paneltest::ToneSamples(440, 2000));
                w.Click(f.RecordBtn1);
                w.Run(1000);
                // The second click on the record button ends the take; the short run after it lets
                // the window handle the end before the knob is moved.
                w.Click(f.RecordBtn1);
                w.Run(100);
                w.Drag(f.LeftSlider2, 80);
                ASSERT_TRUE(w.Errors().isEmpty()) << Errors(w);
            }
            // Taken after the history is built and before the bad song, because rows 1 and 3 have
            // to come through the failure exactly as they were.
            const PanelState recorder = f.V.RecorderState;
            const PanelState mixer = f.V.MixerState;
            const std::string enables = Enables(f);

            const QString path = w.WorkDir() + "/" + c.file;
            c.make(path);
            OpenSong(w, path);

            // Exactly one message: a failure reported twice would break this as surely as a silent
            // one.
            ASSERT_EQ(w.Errors().size(), 1);
            EXPECT_TRUE(w.Errors().front().contains(c.reason)) << Errors(w);
            EXPECT_TRUE(w.Errors().front().startsWith("Cannot")) << Errors(w);
            EXPECT_EQ(f.V.PlayerState, psEmpty);
            EXPECT_EQ(f.V.RecorderState, recorder);
            EXPECT_EQ(f.V.MixerState, mixer);
            // Only the middle six characters change. With no history the result is 10000 100000
            // 0000, so the open button is the one control of row 2 that responds.
            EXPECT_EQ(Enables(f), enables.substr(0, 6) + "100000" + enables.substr(12));
            EXPECT_EQ(f.AudioPlayer->Position.Length(), 0) << "the previous song is closed";
            // With no song to limit the take, the limit returns to its start-up value of 30000 ms.
            EXPECT_EQ(f.V.RecordLimit, 30000);
            EXPECT_EQ(f.TotalTime2->text(), "00:00");
            EXPECT_EQ(f.CurTime2->text(), "00:00");
            EXPECT_EQ(f.V.ClipStart, 0);
            EXPECT_EQ(f.V.ClipEnd, 0);
            EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft);
            EXPECT_EQ(f.RightSlider2->Left(), kMaxLeft);
            EXPECT_EQ(f.V.LeftSlider2Offset, 0);
            EXPECT_EQ(f.V.RightSlider2Offset, kTravel);
            EXPECT_FALSE(f.V.MixUpToDate);

            // Still usable: the next song opens as usual.
            OpenSong(w, IndexedWav(w, "next.wav", 2 * musictest::kRate));
            // The error list keeps growing over the life of the window, so a count still at 1
            // means the good song added nothing.
            EXPECT_EQ(w.Errors().size(), 1);
            EXPECT_EQ(f.V.PlayerState, psReady);
            EXPECT_EQ(f.TotalTime2->text(), "00:02");
        }
    }
}

TEST(MusicOpen, VeryShortSongsKeepBothKnobsOnTheTrack) {
    // Shorter than the travel (no whole sample per pixel), and shorter than travel × travel with
    // length div scale beyond the travel (1000 div 2 = 500, 39800 div 100 = 398).
    const int32_t lengths[] = {0, 1, 200, 394, 395, 1000, 39800, 156024, 156025};
    // 395 and 156025 (395 × 395) are the exact borders, each with its neighbour one frame below.
    // At 156024 the scale is 394 and 156024 div 394 is 396, one pixel too far; at 156025 the scale
    // is 395 and the quotient is 395, which just fits.
    for (int32_t frames : lengths) {
        SCOPED_TRACE(frames);
        WindowFixture w;
        TMainForm& f = w.Form();
        OpenSong(w, IndexedWav(w, "short.wav", frames));
        ASSERT_TRUE(w.Errors().isEmpty()) << Errors(w);
        ASSERT_EQ(f.AudioPlayer->Position.Length(), frames);
        ExpectOpened(w, frames);
        EXPECT_EQ(f.LeftSlider2->Left(), kMinLeft);
        // With a scale of 0 the knob's place cannot be found by division, yet a song of 1 to 394
        // frames still has its right knob at the far end. Only an empty song has it at the start.
        EXPECT_EQ(f.RightSlider2->Left(), frames > 0 ? kMaxLeft : kMinLeft);
        EXPECT_GE(f.V.RightSlider2Offset, 0);
        EXPECT_LE(f.V.RightSlider2Offset, kTravel);

        // The right knob released where it stands: the clip stays within the song and plays.
        w.Click(f.RightSlider2);
        const int32_t spp = frames / kTravel;
        // Releasing the knob computes the end from its pixel: 1000 frames have scale 2, so the end
        // becomes 395 × 2 = 790. At scale 0 the product would be 0 and nothing would play, so the
        // whole song is kept instead.
        const int32_t end = spp > 0 ? f.V.RightSlider2Offset * spp : frames;
        EXPECT_EQ(f.V.ClipStart, 0);
        EXPECT_EQ(f.V.ClipEnd, end);
        EXPECT_EQ(f.AudioPlayer->Position.SelectionEnd(), end);
        EXPECT_EQ(f.V.RecordLimit, f.AudioPlayer->Position.SamplesToMs(end));
        // Earlier output is dropped so that the indices read below come from this play alone.
        w.Device().ClearOutput();
        w.Click(f.PlayBtn2);
        w.Run(f.V.ClipLength + 200);
        EXPECT_EQ(f.V.PlayerState, psReady);
        // The last index is inclusive, hence end - 1. For the empty song the range is 0 to -1,
        // which holds no frame.
        EXPECT_TRUE(musictest::IsRun(musictest::PlayedIndices(w.Device()), 0, end - 1));

        // An empty song has both knobs on one pixel, the right one on top: nothing more to push.
        if (frames == 0) continue;
        // The left knob pushed onto the right one: an empty clip, still on the track.
        w.Drag(f.LeftSlider2, 400);
        // The drag of 400 pixels is longer than the whole travel of 395, so the left knob must be
        // stopped by the right one and not by the end of the mouse movement.
        EXPECT_EQ(f.LeftSlider2->Left(), f.RightSlider2->Left());
        EXPECT_EQ(f.V.ClipStart, f.V.ClipEnd);
        EXPECT_LE(f.V.ClipEnd, frames);
        EXPECT_EQ(f.TotalTime2->text(), "00:00");
        // An empty clip gives a limit of 0, not the 30000 used when no song is open.
        EXPECT_EQ(f.V.RecordLimit, 0);
        EXPECT_TRUE(w.Errors().isEmpty()) << Errors(w);
    }
}

// What a timer of the window saw while row 2 was loading.
struct LoadingProbe : public QObject {
    TMainForm* form = nullptr;
    int ticks = 0;
    int paints = 0;
    // Starts true and is combined with each tick, so a single tick without the wait cursor turns
    // it false for good. With no ticks it would stay true, which is why the test asserts on ticks
    // first.
    bool busyCursor = true;
    std::string enables;
    // Counts paint events that reach the window during loading, then passes the base class's
    // answer on, so the window still gets the event and really paints.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && form->V.PlayerState == psLoading) ++paints;
        return QObject::eventFilter(watched, event);
    }
    void Tick() {
        // The timer also fires before loading starts and after it ends; those turns must not
        // count.
        if (form->V.PlayerState != psLoading) return;
        ++ticks;
        const QCursor* cursor = QApplication::overrideCursor();
        busyCursor = busyCursor && cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        enables = Enables(*form);
        // Asks for a new paint through the event loop. Without it the window might have nothing to
        // redraw while loading, and paints could stay 0 even with a live loop.
        form->update();
    }
};

TEST(MusicOpen, TheWindowRepaintsAndShowsItIsBusyWhileASongDecodes) {
    WindowFixture w;
    TMainForm& f = w.Form();
    // Thirty seconds of six channels: mixed down to stereo while it decodes, which keeps the decoder busy
    // for many turns of the event loop.
    PcmBuffer song;
    song.channels = 6;
    // One value per channel in each frame: at 44100 frames a second, 30 × 44100 × 6 = 7938000
    // values.
    song.samples.resize(size_t(30) * musictest::kRate * 6);
    // The values run from -10000 to 9999. The subtraction is done in size_t and wraps below zero,
    // and the cast to int16_t brings the negative value back: i = 541 gives 20017 % 20000 = 17,
    // then -9983.
    for (size_t i = 0; i < song.samples.size(); ++i) song.samples[i] = int16_t((i * 37) % 20000 - 10000);
    const QString path = w.WorkDir() + "/surround.wav";
    musictest::WriteSong(path, song);

    LoadingProbe probe;
    // The window is declared before the probe and so is destroyed after it, which keeps this
    // pointer valid for the probe's whole life.
    probe.form = &f;
    f.installEventFilter(&probe);
    QTimer timer;
    // An interval of 0 makes the timer fire on each turn of the event loop once waiting events are
    // handled, so ticks show that the loop is turning.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &probe, [&probe] { probe.Tick(); });
    // Started before the open, because the loading state is over by the time OpenSong returns.
    timer.start();
    OpenSong(w, path);
    timer.stop();
    f.removeEventFilter(&probe);

    ASSERT_TRUE(w.Errors().isEmpty()) << Errors(w);
    ASSERT_GT(probe.ticks, 0) << "the event loop ran while the song decoded";
    EXPECT_GT(probe.paints, 0) << "the window painted while the song decoded";
    EXPECT_TRUE(probe.busyCursor);
    // Loading blocks all three rows, not just row 2; this is the last value a tick recorded.
    EXPECT_EQ(probe.enables, "00000 000000 0000");
    // Qt keeps override cursors on a stack, so null means that each one set for loading was also
    // taken off.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The length counts frames, not single values, so six channels give the same length as a
    // stereo song of thirty seconds.
    ExpectOpened(w, 30 * musictest::kRate);
    EXPECT_EQ(Enables(f), kOpenedEnables);
}

}  // namespace
}  // namespace sonavel
