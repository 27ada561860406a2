// Play or Record after a key choice, timed on the real window: click to the first processed sound, and how long
// an event waits while the clip renders (run by play_after_key.sh).
//
// Usage: play_after_key [RUNS]
//   Each run opens a fresh window on the virtual sound card with a 4-minute stereo song, and for each case
//   (+1 then Play; +2 with 消除原唱 then Play; +1 then Record) chooses through the menu, waits `choice_wait_ms`
//   as a singer would before the click (0 by default: the click follows the choice at once), clicks with a real
//   mouse event and measures:
//     click_ms   wall time of the click's handler: the row runs from the click on (its audio may start later,
//                from the event loop, once the render is ahead);
//     silence_ms wall time after the click before the first processed (non-silent) sample the card played, with
//                the card's clock run at the wall clock's pace, as a real card would (a card that was not yet
//                started counts too);
//     first_sound_ms = click_ms + silence_ms (a real card adds its own output latency);
//     gaps       10 ms steps after the first sound where the render had not yet published what the card played
//                (they would be heard as dropouts);
//     round_trip_ms the longest wait of an event posted to the window every 20 ms while the render ran, from the
//                choice to the click (up to 3 s) and over 2 s of playback.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/StudioMenu.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "dsp/ClipStream.h"
#include "engine/AudioHub.h"
#include "testing/WindowFixture.h"

namespace {

using namespace sonavel;
using guitest::WindowFixture;
constexpr int kRate = 44100;
constexpr int kSongSeconds = 240;
constexpr double kPi = 3.14159265358979323846;

// A stereo song with a centre voice (a sliding tone) over side instruments, so that vocal reduction has work.
void WriteSong(const QString& path) {
    PcmBuffer pcm;
    const int64_t frames = int64_t(kSongSeconds) * kRate;
    pcm.samples.resize(size_t(frames) * 2);
    double phase = 0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        phase += 2 * kPi * (300.0 + 100.0 * std::sin(t)) / kRate;
        const double voice = 0.25 * std::sin(phase);
        const double left = 0.15 * std::sin(2 * kPi * 110.0 * t);
        const double right = 0.15 * std::sin(2 * kPi * 165.0 * t);
        pcm.samples[size_t(2 * i)] = int16_t(std::lround((voice + left) * 32767));
        pcm.samples[size_t(2 * i + 1)] = int16_t(std::lround((voice + right) * 32767));
    }
    EncodeFile(path.toStdString(), pcm, 0, frames, FileFormat::Wav);
}

QAction* Item(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(text)) return action;
    }
    return nullptr;
}

// The longest wait of an event posted to the window, over rounds posted every 20 ms while keepGoing holds.
template <typename Keep>
qint64 LongestRoundTrip(WindowFixture& w, Keep keepGoing) {
    qint64 longest = 0;
    while (keepGoing()) {
        QElapsedTimer clock;
        clock.start();
        bool handled = false;
        QTimer::singleShot(0, &w.Window(), [&handled] { handled = true; });
        // Waiting for events, not spinning: the render's threads keep the cores they would have.
        while (!handled) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, clock.elapsed());
        QTest::qWait(20);
    }
    return longest;
}

bool Sounds(const std::vector<float>& out, size_t from) {
    for (size_t i = from; i < out.size(); ++i) {
        if (std::fabs(out[i]) > 1e-4f) return true;
    }
    return false;
}

struct Case {
    const char* name;
    int key;
    bool reduce;
    bool record;
};

struct Figures {
    double clickMs = 0;
    double silenceMs = -1;
    int gaps = 0;
    qint64 roundTripMs = 0;
};

Figures RunCase(const Case& c, const QString& song, int choiceWaitMs) {
    WindowFixture w;
    w.Dialogs().AnswerOpen(song);
    w.Click(w.Music().OpenButton());
    if (w.Music().State() != RowState::kReady) {
        std::fprintf(stderr, "the song did not open: %s\n", w.ErrorText().c_str());
        std::exit(1);
    }
    QMenu* clip = w.Window().Menu().Submenu(QStringLiteral("伴奏"));
    for (int k = 0; k < c.key; ++k) Item(clip, QStringLiteral("升调"))->trigger();
    if (c.reduce) Item(clip, QStringLiteral("消除原唱"))->trigger();
    if (c.record) w.Device().SetCapture(std::vector<float>(size_t(kRate) * 8, 0.1f));

    Figures f;
    QElapsedTimer sinceChoice;
    sinceChoice.start();
    f.roundTripMs = LongestRoundTrip(w, [&] { return sinceChoice.elapsed() < choiceWaitMs && w.Music().Rendering(); });
    w.Device().ClearOutput();
    QElapsedTimer click;
    click.start();
    w.Click(c.record ? w.Voice().RecordButton() : w.Music().PlayButton());
    f.clickMs = double(click.nsecsElapsed()) / 1e6;
    const bool running = c.record ? w.Voice().State() == RowState::kRecording : w.Music().State() == RowState::kPlaying;
    if (!running) {
        std::fprintf(stderr, "%s: the row did not start: %s\n", c.name, w.ErrorText().c_str());
        std::exit(1);
    }
    // The card's clock at the wall clock's pace, 10 ms a step, for 2 s.
    QElapsedTimer paced;
    paced.start();
    for (int step = 0; step < 200; ++step) {
        const size_t before = w.Device().Output().size();
        const bool behind = w.Music().RenderBehind(0);
        w.Device().AdvanceMs(10);
        w.Hub().Poll();
        if (f.silenceMs < 0 && Sounds(w.Device().Output(), before)) {
            // Within the step: the first sample above the silence.
            size_t i = before;
            while (std::fabs(w.Device().Output()[i]) <= 1e-4f) ++i;
            f.silenceMs = step * 10.0 + double((i - before) / 2) * 1000.0 / kRate;
        } else if (f.silenceMs >= 0 && behind) {
            ++f.gaps;
        }
        const qint64 due = int64_t(step + 1) * 10;
        qint64 longest = 0;
        while (paced.elapsed() < due) {
            QElapsedTimer trip;
            trip.start();
            bool handled = false;
            QTimer::singleShot(0, &w.Window(), [&handled] { handled = true; });
            while (!handled) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            longest = std::max(longest, trip.elapsed());
            if (paced.elapsed() < due) QThread::msleep(std::min<qint64>(5, due - paced.elapsed()));
        }
        f.roundTripMs = std::max(f.roundTripMs, longest);
    }
    if (c.record) {
        w.Click(w.Voice().RecordButton());
    } else {
        w.Click(w.Music().StopButton());
    }
    w.Run(50);
    // The rest of the render is not needed: stopped, so that the next window's render has both cores.
    w.Music().CancelRender();
    w.Dialogs().AnswerClose(CloseAnswer::kDiscard);
    return f;
}

// The render alone, no window: ms from its start until the first 300 ms of the clip are final (what a Play waits
// for), for a clip of seconds.
double StreamLeadMs(const std::shared_ptr<const PcmBuffer>& song, int seconds, int key, bool reduce,
                    bool afterSteps = false) {
    QElapsedTimer clock;
    clock.start();
    // As a singer gets to +2 with 消除原唱: each step starts a render and the next one cancels it.
    std::vector<std::unique_ptr<dsp::ClipStream>> steps;
    if (afterSteps) {
        for (int k = 1; k <= key; ++k) {
            steps.push_back(
                std::make_unique<dsp::ClipStream>(song, 1, 0, int64_t(seconds) * kRate, dsp::ClipSettings{k, false}));
            steps.back()->Cancel();
        }
    }
    dsp::ClipStream stream(song, 1, 0, int64_t(seconds) * kRate, dsp::ClipSettings{key, reduce});
    const int64_t lead = int64_t(kRate) * 300 / 1000;
    while (stream.ReadyFrames() < lead && stream.State() == dsp::ClipStream::Status::kRunning) QThread::usleep(500);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    stream.Cancel();
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int choiceWaitMs = qEnvironmentVariableIntValue("choice_wait_ms");
    int qtArgc = 1;
    auto app = guitest::MakeTestApplication(qtArgc, argv);
    QTemporaryDir songs;
    const QString song = songs.filePath("four-minutes.wav");
    WriteSong(song);

    if (qEnvironmentVariableIsSet("stream_only")) {
        PcmBuffer decoded = DecodeFile(song.toStdString());
        auto shared = std::make_shared<const PcmBuffer>(std::move(decoded));
        std::printf("render\tclip_s\tlead_ms (median of %d)\n", runs);
        for (const Case& c : {Case{"+1", 1, false, false}, Case{"+2 消除原唱", 2, true, false}}) {
            for (int seconds : {30, 240}) {
                std::vector<double> ms;
                for (int run = 0; run < runs; ++run) ms.push_back(StreamLeadMs(shared, seconds, c.key, c.reduce));
                std::printf("%s\t%d\t%.0f\n", c.name, seconds, Median(ms));
                ms.clear();
                for (int run = 0; run < runs; ++run) ms.push_back(StreamLeadMs(shared, seconds, c.key, c.reduce, true));
                std::printf("%s after each step's render\t%d\t%.0f\n", c.name, seconds, Median(ms));
            }
        }
        return 0;
    }
    const Case cases[] = {
        {"+1 play", 1, false, false},
        {"+2 消除原唱 play", 2, true, false},
        {"+1 record", 1, false, true},
    };
    std::printf("case\trun\tclick_ms\tsilence_ms\tfirst_sound_ms\tgaps\tround_trip_ms\n");
    for (const Case& c : cases) {
        std::vector<double> first;
        std::vector<double> trips;
        int gaps = 0;
        for (int run = 1; run <= runs; ++run) {
            const Figures f = RunCase(c, song, choiceWaitMs);
            const double firstMs = f.silenceMs < 0 ? -1 : f.clickMs + f.silenceMs;
            std::printf("%s\t%d\t%.0f\t%.0f\t%.0f\t%d\t%lld\n", c.name, run, f.clickMs, f.silenceMs, firstMs, f.gaps,
                        static_cast<long long>(f.roundTripMs));
            std::fflush(stdout);
            first.push_back(firstMs < 0 ? 1e9 : firstMs);
            trips.push_back(double(f.roundTripMs));
            gaps += f.gaps;
        }
        std::printf("# %s: first sound median %.0f ms, worst %.0f ms; longest event round trip %.0f ms; gaps %d\n",
                    c.name, Median(first), *std::max_element(first.begin(), first.end()),
                    *std::max_element(trips.begin(), trips.end()), gaps);
    }
    return 0;
}
