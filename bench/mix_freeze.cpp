// How long the window stops answering while the mix of a long clip is built for play or saved: the longest wait
// of an event posted to the window every 10 ms, on the real window (run by mix_freeze.sh).
//
// Usage: mix_freeze [SECONDS] [RUNS]
//   A song of SECONDS (default 180) with an LRC beside it and a take of the same length (the last take, brought
//   back by 恢复上次录音) in a fresh window on the virtual sound card. Each run times, as longest_ms (the longest
//   an event waited) and total_ms (from the click until the row runs again or the file is in place):
//     play_after_volume  the music's volume changed, then 播放合成音频: the mix is built and plays;
//     save_fresh         保存 of the mix just built, as MP3 (with the clip's words written into it);
//     save_stale         the volume changed again, then 保存: the mix is built, then written.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "rows/MixRow.h"
#include "rows/VolumeControl.h"
#include "testing/WindowFixture.h"

namespace {

using namespace sonavel;
using guitest::WindowFixture;
using guitest::WindowOptions;
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

void WriteTone(const QString& path, int seconds, double hz, double amplitude) {
    PcmBuffer pcm;
    const int64_t frames = int64_t(seconds) * kRate;
    pcm.samples.resize(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(amplitude * 32767 * std::sin(2 * kPi * hz * double(i) / kRate)));
        pcm.samples[size_t(2 * i)] = v;
        pcm.samples[size_t(2 * i + 1)] = v;
    }
    EncodeFile(path.toStdString(), pcm, 0, frames, FileFormat::Wav);
}

QAction* Item(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(text)) return action;
        if (action->menu() != nullptr) {
            if (QAction* inner = Item(action->menu(), text)) return inner;
        }
    }
    return nullptr;
}

struct Figures {
    qint64 longestMs = 0;
    qint64 totalMs = 0;
};

// Clicks, then posts an event every 10 ms and keeps the longest wait until done() holds.
Figures Timed(WindowFixture& w, QWidget* button, const std::function<bool()>& done) {
    Figures f;
    QElapsedTimer total;
    total.start();
    QElapsedTimer trip;
    trip.start();
    // A press and release alone: the fixture's Click would wait for the work it starts, as a test does.
    const QPoint at = w.Centre(button);
    w.Move(at);
    w.Press(at);
    w.Release(at);
    f.longestMs = trip.elapsed();
    while (!done()) {
        trip.restart();
        bool handled = false;
        QTimer::singleShot(0, &w.Window(), [&handled] { handled = true; });
        while (!handled) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        f.longestMs = std::max(f.longestMs, trip.elapsed());
        bool paused = false;
        QTimer::singleShot(10, &w.Window(), [&paused] { paused = true; });
        while (!paused) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (total.elapsed() > 120000) {
            std::fprintf(stderr, "gave up after 120 s: %s\n", w.ErrorText().c_str());
            std::exit(1);
        }
    }
    f.totalMs = total.elapsed();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    auto app = guitest::MakeTestApplication(argc, argv);
    QTemporaryDir songs;
    const QString song = songs.filePath("song.wav");
    WriteTone(song, seconds, 220, 0.3);
    QFile lrc(songs.filePath("song.lrc"));
    if (!lrc.open(QIODevice::WriteOnly)) return 1;
    for (int s = 0; s < seconds; s += 4)
        lrc.write(QStringLiteral("[%1:%2.00]第 %3 句\n")
                      .arg(s / 60, 2, 10, QChar('0'))
                      .arg(s % 60, 2, 10, QChar('0'))
                      .arg(s / 4 + 1)
                      .toUtf8());
    lrc.close();
    std::printf("# %d s song and take; longest_ms: the longest an event waited; total_ms: click to done\n", seconds);
    for (int run = 1; run <= runs; ++run) {
        WindowFixture w(WindowOptions().Prepare([seconds](const QString& root) {
            QDir().mkpath(root);
            WriteTone(root + "/AudioRecorder.wav", seconds, 440, 0.2);
        }));
        w.Dialogs().AnswerOpen(song);
        w.Click(w.Music().OpenButton());
        w.Settle();
        Item(w.Window().Menu().Menu(), QStringLiteral("恢复上次录音"))->trigger();
        w.Settle();
        if (!w.Model().HasTake() || w.Music().State() != RowState::kReady) {
            std::fprintf(stderr, "no song or take: %s\n", w.ErrorText().c_str());
            return 1;
        }
        MixRow& mix = w.Mix();
        w.Drag(w.Music().Volume().Knob(), -10);
        const Figures play =
            Timed(w, mix.PlayButton(), [&] { return mix.State() == RowState::kPlaying && !mix.Starting(); });
        w.Click(mix.StopButton());
        w.Settle();
        const QString fresh = QDir(songs.path()).filePath(QStringLiteral("fresh-%1.mp3").arg(run));
        w.Dialogs().AnswerSave(fresh, 1);
        const Figures saveFresh = Timed(w, mix.SaveButton(), [&] { return !mix.Saving(); });
        w.Drag(w.Music().Volume().Knob(), 5);
        const QString stale = QDir(songs.path()).filePath(QStringLiteral("stale-%1.mp3").arg(run));
        w.Dialogs().AnswerSave(stale, 1);
        const Figures saveStale = Timed(w, mix.SaveButton(), [&] { return !mix.Saving(); });
        if (!QFile::exists(fresh) || !QFile::exists(stale)) {
            std::fprintf(stderr, "a save failed: %s\n", w.ErrorText().c_str());
            return 1;
        }
        std::printf(
            "run %d play_after_volume longest_ms %lld total_ms %lld | save_fresh longest_ms %lld total_ms %lld | "
            "save_stale longest_ms %lld total_ms %lld\n",
            run, (long long)play.longestMs, (long long)play.totalMs, (long long)saveFresh.longestMs,
            (long long)saveFresh.totalMs, (long long)saveStale.longestMs, (long long)saveStale.totalMs);
        std::fflush(stdout);
        w.Dialogs().AnswerClose(CloseAnswer::kDiscard);
    }
    return 0;
}
