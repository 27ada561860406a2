// Opening a song on the real window: each kind of song, a second song, a cancelled dialog, songs that fail
// to open (the studio stays as it was), very short songs, and a window that stays alive while a song decodes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "app/Banner.h"
#include "rows/tests/RowTestSupport.h"
#include "ui/KnobLabel.h"
#include "ui/TimeLabel.h"

namespace sonavel {
namespace {

using guitest::WindowFixture;
using rowtest::IndexedWav;
using rowtest::KnobOffset;
using rowtest::OpenSong;

constexpr int kTravel = 395;                                 // the track's 430 px less the knob's 35
constexpr const char* kOpenedEnables = "10000 110011 1001";  // row 1 empty, row 2 ready, row 3 ready

int StartKnob(WindowFixture& w) { return KnobOffset(w.Music().StartKnob(), w.Music().Track()); }
int EndKnob(WindowFixture& w) { return KnobOffset(w.Music().EndKnob(), w.Music().Track()); }

// The music row, the clip and the limit as an open of a song of length frames must leave them.
void ExpectOpened(WindowFixture& w, int32_t frames) {
    const AudioEditor& song = w.Music().Editor();
    const int32_t ms = song.Position.SamplesToMs(frames);
    EXPECT_EQ(song.Position.Length(), frames);
    EXPECT_EQ(w.Model().GetClip().startFrames, 0);
    EXPECT_EQ(w.Model().GetClip().endFrames, frames);
    EXPECT_EQ(w.Model().GetClip().lengthMs, ms);
    EXPECT_EQ(w.Model().RecordLimitMs(), ms);
    EXPECT_EQ(w.Music().ClipStartLabel()->text(), "00:00.0");
    EXPECT_EQ(w.Music().ClipEndLabel()->text(), TimeTextTenths(ms));
    EXPECT_EQ(w.Music().State(), RowState::kReady);
    EXPECT_EQ(w.Mix().State(), RowState::kReady);
    EXPECT_TRUE(w.Model().MixStale());
    EXPECT_FALSE(song.Position.HasSelection()) << "an open writes no selection";
    EXPECT_EQ(song.Position.PlayPosition(), 0) << "the next play starts at the song's start";
}

TEST(MusicOpen, OpensEachKindOfSongWithTheClipOnTheWholeSong) {
    const struct {
        const char* file;
        FileFormat format;
    } cases[] = {{"song.mp3", FileFormat::Mp3}, {"song.wma", FileFormat::Wma}, {"song.wav", FileFormat::Wav}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WindowFixture w;
        const QString path = w.WorkDir() + "/" + c.file;
        rowtest::WriteSong(path, rowtest::Sine(330, int64_t{5} * rowtest::kRate), c.format);
        OpenSong(w, path);

        ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        ASSERT_EQ(w.Dialogs().Offered().size(), 1u);
        EXPECT_EQ(w.Dialogs().Offered().front().filter, rowtest::kOpenFilter);
        EXPECT_EQ(w.Dialogs().Offered().front().title, "打开背景音乐");
        EXPECT_FALSE(w.Dialogs().Offered().front().save);

        // Lossy codecs may pad a little; the song is still five seconds long.
        const int32_t length = w.Music().Editor().Position.Length();
        EXPECT_GE(length, int64_t{5} * rowtest::kRate - 64);
        EXPECT_LE(length, int64_t{5} * rowtest::kRate + 4096);
        ExpectOpened(w, length);
        EXPECT_EQ(TimeText(w.Model().GetClip().lengthMs), "00:05");
        EXPECT_EQ(StartKnob(w), 0);
        EXPECT_EQ(EndKnob(w), kTravel);
        EXPECT_EQ(w.Voice().State(), RowState::kEmpty);
        EXPECT_EQ(w.Enables(), kOpenedEnables);
    }
}

TEST(MusicOpen, ASecondSongReplacesTheFirstAndItsClip) {
    WindowFixture w;
    OpenSong(w, IndexedWav(w, "first.wav", int64_t{6} * rowtest::kRate));
    w.Drag(w.Music().StartKnob(), 100);
    w.Drag(w.Music().EndKnob(), -100);
    w.Model().MarkMixFresh();
    ASSERT_EQ(StartKnob(w), 100);
    ASSERT_TRUE(w.Music().Editor().Position.HasSelection());

    const int32_t frames = int64_t{3} * rowtest::kRate + 1234;
    OpenSong(w, IndexedWav(w, "second.wav", frames));

    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    ExpectOpened(w, frames);
    EXPECT_EQ(TimeText(w.Model().GetClip().lengthMs), "00:03");
    EXPECT_EQ(StartKnob(w), 0);
    EXPECT_EQ(EndKnob(w), kTravel);
    EXPECT_EQ(w.Enables(), kOpenedEnables);
}

// What the studio shows of the song and its clip, to compare before and after.
struct SongView {
    int32_t frames, clipStart, clipEnd, clipMs, limitMs, startKnob, endKnob;
    QString time, length;
    RowState voice, music, mix;
    bool mixStale;
    std::string enables;
    bool operator==(const SongView&) const = default;
};

SongView View(WindowFixture& w) {
    const Clip& clip = w.Model().GetClip();
    return {w.Music().Editor().Position.Length(),
            clip.startFrames,
            clip.endFrames,
            clip.lengthMs,
            w.Model().RecordLimitMs(),
            StartKnob(w),
            EndKnob(w),
            w.Music().ClipStartLabel()->text(),
            w.Music().ClipEndLabel()->text(),
            w.Voice().State(),
            w.Music().State(),
            w.Mix().State(),
            w.Model().MixStale(),
            w.Enables()};
}

TEST(MusicOpen, ACancelledDialogChangesNothing) {
    WindowFixture w;
    OpenSong(w, IndexedWav(w, "song.wav", int64_t{4} * rowtest::kRate));
    w.Drag(w.Music().StartKnob(), 60);
    w.Model().MarkMixFresh();
    const SongView before = View(w);

    w.Dialogs().CancelOpen();
    w.Click(w.Music().OpenButton());

    EXPECT_EQ(w.Dialogs().Offered().size(), 2u) << "the dialog was shown";
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_TRUE(View(w) == before);
    EXPECT_EQ(StartKnob(w), 60);
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(MusicOpen, ASongThatFailsToOpenSaysWhyAndLeavesTheStudioAsItWas) {
    const struct {
        const char* name;
        const char* file;
        void (*make)(const QString& path);
        const char* why;     // the sentence's reason, in the singer's words
        const char* reason;  // part of the technical reason given after the sentence
    } cases[] = {
        {"noise named mp3", "noise.mp3",
         [](const QString& p) {
             QByteArray bytes;
             for (int i = 0; i < 8192; ++i) bytes.append(char((i * 7919 + 13) % 251));
             WriteBytes(p, bytes);
         },
         "文件已损坏或不是音频文件", "damaged"},
        {"text named wav", "notes.wav", [](const QString& p) { WriteBytes(p, "these are the lyrics, not a song\n"); },
         "文件已损坏或不是音频文件", "damaged"},
        {"empty wma", "empty.wma", [](const QString& p) { WriteBytes(p, {}); }, "文件已损坏或不是音频文件", "empty"},
        {"missing file", "missing.wav", [](const QString&) {}, "文件不存在", "does not exist"},
        {"a folder", "folder.mp3", [](const QString& p) { QDir().mkpath(p); }, "这不是一个普通文件", "folder"},
        {"a pipe", "pipe.wav", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); },
         "这不是一个普通文件", "ordinary"},
    };
    for (bool withHistory : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withHistory ? ", after a song and a take" : ", first open"));
            WindowFixture w;
            if (withHistory) {
                OpenSong(w, IndexedWav(w, "good.wav", int64_t{5} * rowtest::kRate));
                rowtest::RecordTake(w, 1000);
                w.Run(100);
                w.Drag(w.Music().StartKnob(), 80);
                w.Click(w.Mix().PlayButton());  // a mix built from them
                w.Run(5000);
                ASSERT_FALSE(w.Model().MixStale());
                ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
            }
            const SongView before = View(w);

            const QString path = w.WorkDir() + "/" + c.file;
            c.make(path);
            OpenSong(w, path);

            ASSERT_EQ(w.Errors().size(), 1);
            const QString message = w.Errors().front();
            EXPECT_TRUE(message.startsWith(QStringLiteral("无法打开“%1”：%2。").arg(c.file, QString::fromUtf8(c.why))))
                << w.ErrorText();
            EXPECT_TRUE(message.contains(c.reason)) << w.ErrorText();
            EXPECT_TRUE(View(w) == before);

            // Still usable: the next song opens as usual.
            OpenSong(w, IndexedWav(w, "next.wav", int64_t{2} * rowtest::kRate));
            EXPECT_EQ(w.Errors().size(), 1);
            EXPECT_EQ(w.Music().State(), RowState::kReady);
            EXPECT_EQ(TimeText(w.Model().GetClip().lengthMs), "00:02");
        }
    }
}

// A song cut short loads what decodes, and the banner says once that it is damaged; a whole song says nothing.
TEST(MusicOpen, ADamagedSongLoadsWhatDecodesAndSaysSo) {
    WindowFixture w;
    const QString whole = IndexedWav(w, "whole.wav", int64_t{3} * rowtest::kRate);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const QString cut = w.WorkDir() + "/cut.wav";
    WriteBytes(cut, bytes.left(bytes.size() / 2));

    OpenSong(w, whole);
    EXPECT_FALSE(w.Window().Banner().Notice()->isVisible());
    EXPECT_EQ(w.Model().Song().title, "whole") << "no title tag: the file's name";
    OpenSong(w, cut);
    EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    EXPECT_EQ(w.Music().State(), RowState::kReady);
    EXPECT_NEAR(w.Model().GetClip().lengthMs, 1500, 20);
    ASSERT_TRUE(w.Window().Banner().Notice()->isVisible());
    EXPECT_EQ(w.Window().Banner().Notice()->text(), "“cut.wav”已损坏：只读出了 1.5 秒（共 3.0 秒）");
}

TEST(MusicOpen, VeryShortSongsKeepBothKnobsOnTheTrack) {
    // Shorter than the travel (no whole sample per pixel), and shorter than travel x travel with length div
    // scale beyond the travel (1000 div 2 = 500, 39800 div 100 = 398).
    const int32_t lengths[] = {0, 1, 200, 394, 395, 1000, 39800, 156024, 156025};
    for (int32_t frames : lengths) {
        SCOPED_TRACE(frames);
        WindowFixture w;
        OpenSong(w, IndexedWav(w, "short.wav", frames));
        ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
        ExpectOpened(w, frames);
        EXPECT_EQ(StartKnob(w), 0);
        EXPECT_EQ(EndKnob(w), frames > 0 ? kTravel : 0);

        // The end knob clicked without a drag: the clip stays the whole song and plays.
        w.Click(w.Music().EndKnob());
        const int32_t end = frames;
        const AudioEditor& song = w.Music().Editor();
        EXPECT_EQ(w.Model().GetClip().startFrames, 0);
        EXPECT_EQ(w.Model().GetClip().endFrames, end);
        EXPECT_FALSE(song.Position.HasSelection()) << "a click without a drag writes no selection";
        EXPECT_EQ(w.Model().RecordLimitMs(), song.Position.SamplesToMs(end));
        w.Device().ClearOutput();
        w.Click(w.Music().PlayButton());
        w.Run(w.Model().GetClip().lengthMs + 200);
        EXPECT_EQ(w.Music().State(), RowState::kReady);
        EXPECT_TRUE(rowtest::IsRun(rowtest::PlayedIndices(w.Device()), 0, end - 1));

        // An empty song has both knobs on one pixel, the end knob on top: nothing more to push.
        if (frames == 0) continue;
        // The start knob pushed onto the end knob: an empty clip, still on the track.
        w.Drag(w.Music().StartKnob(), 400);
        EXPECT_EQ(StartKnob(w), EndKnob(w));
        EXPECT_EQ(w.Model().GetClip().startFrames, w.Model().GetClip().endFrames);
        EXPECT_LE(w.Model().GetClip().endFrames, frames);
        EXPECT_EQ(TimeText(w.Model().GetClip().lengthMs), "00:00");
        EXPECT_EQ(w.Model().RecordLimitMs(), 0);
        EXPECT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    }
}

// What a timer of the window saw while the music row was loading.
struct LoadingProbe : public QObject {
    WindowFixture* w = nullptr;
    int ticks = 0;
    int paints = 0;
    bool busyCursor = true;
    std::string enables;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && w->Music().State() == RowState::kLoading) ++paints;
        return QObject::eventFilter(watched, event);
    }
    void Tick() {
        if (w->Music().State() != RowState::kLoading) return;
        ++ticks;
        const QCursor* cursor = QApplication::overrideCursor();
        busyCursor = busyCursor && cursor != nullptr && cursor->shape() == Qt::BusyCursor;
        enables = w->Enables();
        w->Window().update();
    }
};

TEST(MusicOpen, TheWindowRepaintsAndShowsItIsBusyWhileASongDecodes) {
    WindowFixture w;
    // Thirty seconds of six channels: mixed down to stereo while it decodes, which keeps the decoder busy for
    // many turns of the event loop.
    PcmBuffer song;
    song.channels = 6;
    song.samples.resize(size_t(30) * rowtest::kRate * 6);
    for (size_t i = 0; i < song.samples.size(); ++i) song.samples[i] = int16_t((i * 37) % 20000 - 10000);
    const QString path = w.WorkDir() + "/surround.wav";
    rowtest::WriteSong(path, song);

    LoadingProbe probe;
    probe.w = &w;
    w.Window().installEventFilter(&probe);
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &probe, [&probe] { probe.Tick(); });
    timer.start();
    OpenSong(w, path);
    timer.stop();
    w.Window().removeEventFilter(&probe);

    ASSERT_TRUE(w.Errors().isEmpty()) << w.ErrorText();
    ASSERT_GT(probe.ticks, 0) << "the event loop ran while the song decoded";
    EXPECT_GT(probe.paints, 0) << "the window painted while the song decoded";
    EXPECT_TRUE(probe.busyCursor);
    EXPECT_EQ(probe.enables, "00000 000000 0000");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ExpectOpened(w, 30 * rowtest::kRate);
    EXPECT_EQ(w.Enables(), kOpenedEnables);
}

}  // namespace
}  // namespace sonavel
