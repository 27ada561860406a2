// A seeded random walk over the real studio window on the virtual sound card: clicks, drags, keys, menu items,
// dialog answers, songs opened, takes, 补录, saves, closes and fresh starts, each followed by checks of what must
// always hold. A failure or a crash prints the seed and the last actions; the same seed replays the walk.
//
//   SONAVEL_MONKEY_SEEDS=N     walks seeds 1..N (default 4)
//   SONAVEL_MONKEY_ACTIONS=M   actions per walk (default 600: about 1 1/2 minutes in all under the sanitizers)
//   SONAVEL_MONKEY_SEED=S      walks seed S alone (a replay)
//   SONAVEL_MONKEY_VERBOSE=1   prints every action as it runs
//   SONAVEL_MONKEY_ANSWER_MS=T the longest the GUI thread may take to answer after an action (default 250)
//   SONAVEL_MONKEY_HANG_SECONDS=H  a walk that makes no progress for H s prints its trace and aborts (default 120)
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/Banner.h"
#include "app/StudioMenu.h"
#include "app/TitleBar.h"
#include "app/tests/MonkeyTrace.h"
#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "rows/TakeList.h"
#include "testing/WindowFixture.h"

namespace sonavel {
namespace {

using guitest::ScriptedDialogs;
using guitest::WindowFixture;
using guitest::WindowOptions;
using monkey::Trace;

constexpr int kRate = 44100;
// How long rows may stay locked by an activity whose row is no longer active, in virtual sound card time.
constexpr int64_t kStuckLimitMs = 2000;
// How long a start may wait for the clip's render while it runs (the sanitizers make it slow), and while none runs.
constexpr qint64 kRenderLimitMs = 60000;
constexpr qint64 kNoRenderLimitMs = 3000;
// How long the render may stand still (its fraction done unchanged) while a start waits for it.
constexpr qint64 kRenderStillLimitMs = 15000;

int EnvInt(const char* name, int fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok ? n : fallback;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file.write(bytes);
}

// Songs of a few seconds (a melody over a chord, its voice in the middle so that 消除原唱 has one to take out),
// with and without lyrics and karaoke notes beside them, a damaged one, lyrics files to choose by hand, and a
// mix of the microphone: made once for every walk.
struct Material {
    QString dir;
    QStringList songs;       // open well
    QStringList badSongs;    // a file that is no song, a file that is gone
    QStringList lyricFiles;  // LRC and karaoke files, one damaged
    std::vector<float> voice;

    explicit Material(const QString& folder) : dir(folder) {
        QDir().mkpath(dir);
        const struct {
            const char* name;
            int seconds;
            bool lrc;
            bool notes;
        } kinds[] = {
            {"plain", 3, false, false},
            {"歌词", 5, true, false},
            {"notes", 8, true, true},
            {"only notes", 6, false, true},
        };
        for (const auto& s : kinds) {
            const QString base = dir + "/" + QString::fromUtf8(s.name);
            WriteSong(base + ".wav", s.seconds);
            songs << base + ".wav";
            if (s.lrc)
                WriteBytes(base + ".lrc", "[ti:monkey]\n[00:00.50]第一句\n[00:02.00]second line\n[00:04.00]三\n");
            if (s.notes) WriteBytes(base + ".txt", "#TITLE:A4\n#BPM:300\n#GAP:0\n: 0 20 9 la\n- 20\n: 20 20 9 lu\nE\n");
        }
        WriteBytes(dir + "/broken.wav", "RIFF? not a song at all");
        badSongs << dir + "/broken.wav" << dir + "/gone.wav";
        WriteBytes(dir + "/chosen.lrc", "[00:00.20]手选的歌词\n[00:01.00]<00:01.00>一<00:01.50>二\n");
        WriteBytes(dir + "/damaged.lrc", "[00:01.00]fine\n[0x:zz]broken\n");
        lyricFiles << dir + "/chosen.lrc" << dir + "/damaged.lrc" << dir + "/notes.txt" << dir + "/gone.lrc";
        // What the microphone hears: a sung tone that wanders over a few notes, with quiet moments.
        const int64_t frames = int64_t(30) * kRate;
        voice.reserve(size_t(frames) * 2);
        double phase = 0;
        for (int64_t i = 0; i < frames; ++i) {
            const double t = double(i) / kRate;
            const double hz = 220.0 * std::exp2(double(int(t * 2) % 5) / 12.0);
            phase += 2 * std::numbers::pi * hz / kRate;
            const double gate = std::fmod(t, 4.0) < 3.2 ? 0.35 : 0.0;
            const auto v = float(gate * std::sin(phase));
            voice.push_back(v);
            voice.push_back(v);
        }
    }

    static void WriteSong(const QString& path, int seconds) {
        PcmBuffer pcm;
        const int64_t frames = int64_t(seconds) * kRate;
        pcm.samples.reserve(size_t(frames) * 2);
        for (int64_t i = 0; i < frames; ++i) {
            const double t = double(i) / kRate;
            const double melody =
                0.25 * std::sin(2 * std::numbers::pi * 440.0 * std::exp2(double(int(t * 4) % 7) / 12.0) * t);
            const double left = 0.12 * std::sin(2 * std::numbers::pi * 110.0 * t);
            const double right = 0.12 * std::sin(2 * std::numbers::pi * 165.0 * t);
            pcm.samples.push_back(int16_t(std::lround((melody + left) * 32767)));
            pcm.samples.push_back(int16_t(std::lround((melody + right) * 32767)));
        }
        EncodeFile(path.toStdString(), pcm, 0, pcm.frames(), FileFormat::Wav);
    }
};

// How long this thread ran and waited for a processor, from the scheduler (zero where it does not say).
struct Schedule {
    qint64 cpuNs = 0;
    qint64 queuedNs = 0;
    static Schedule OfThisThread() {
        Schedule s;
        if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            long long cpu = 0;
            long long queued = 0;
            if (std::fscanf(f, "%lld %lld", &cpu, &queued) == 2) s = {cpu, queued};
            std::fclose(f);
        }
        return s;
    }
};

const char* StateName(RowState state) {
    switch (state) {
        case RowState::kEmpty:
            return "empty";
        case RowState::kRecording:
            return "recording";
        case RowState::kLoading:
            return "loading";
        case RowState::kReady:
            return "ready";
        case RowState::kPlaying:
            return "playing";
        case RowState::kPaused:
            return "paused";
    }
    return "?";
}

const char* StateShort(RowState state) {
    static const char* const kShort[] = {"empty", "rec", "load", "ready", "play", "pause"};
    return kShort[int(state)];
}

// Every item of a menu and its submenus that a click could reach now: each menu says what it enables as it
// opens, as it would when the singer opens it.
void ReachableItems(QMenu* menu, std::vector<QAction*>& out) {
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) continue;
        if (action->menu() != nullptr) {
            ReachableItems(action->menu(), out);
        } else {
            out.push_back(action);
        }
    }
}

// The path of an item, as "录音 › 新的开始".
QString ItemPath(QAction* action) {
    QString path = action->text();
    for (QObject* up = action->parent(); up != nullptr; up = up->parent()) {
        auto* menu = qobject_cast<QMenu*>(up);
        if (menu == nullptr || menu->title().isEmpty()) break;
        path = menu->title() + " › " + path;
    }
    return path;
}

// Actions that change the clip's sound or span, and what a hurried singer does right after one.
const std::set<std::string> kChanges = {"key down",       "key up",         "消除原唱", "key +",     "key -",
                                        "clip knob drag", "clip knob held", "key Left", "key Right", "menu item"};
const std::set<std::string> kHurriedNames = {"mix save",     "key Ctrl+S", "music play", "record",
                                             "key R",        "mix play",   "key Space",  "music open",
                                             "close button", "key Esc",    "take list"};
const std::set<std::string>* const kHurried = &kHurriedNames;

// One walk: a window (made again after each close and fresh start, on the same workspace and settings), the
// seed's actions one after the other, the checks after each.
class Walk {
public:
    Walk(uint32_t seed, const Material& material, const QString& root)
        : seed_(seed), rng_(seed), material_(material), root_(root), out_(root + "/saved-" + QString::number(seed)) {
        QDir().mkpath(out_);
        verbose_ = EnvInt("SONAVEL_MONKEY_VERBOSE", 0) != 0;
        answerLimitMs_ = EnvInt("SONAVEL_MONKEY_ANSWER_MS", 250);
        BuildActions();
    }

    ~Walk() { w_.reset(); }

    // Runs the walk; the first check that fails ends it with its message (empty: every check held).
    std::string Run(int actions) {
        Trace::BeginSeed(seed_);
        Open("first start");
        if (std::string failed = Check(); !failed.empty()) return failed;
        bool changed = false;
        for (int i = 0; i < actions; ++i) {
            // Right after the clip's sound or span changed (its render starts), now and then at once what uses it.
            const Action& action = changed && Chance(35) ? Choose(kHurried) : Choose(nullptr);
            changed = kChanges.count(action.name) > 0;
            note_.clear();
            Trace::Add(std::string(action.name) + " " + StateLine());
            ++counts_[action.name];
            ++done_;
            watch_.Restart();
            QElapsedTimer took;
            took.start();
            action.run();
            spentMs_[action.name] += took.elapsed();
            qint64& gap = worstGap_[action.name];
            gap = std::max(gap, watch_.Worst());
            if (!note_.empty()) Trace::Add("  ↳ " + note_ + " " + StateLine());
            if (verbose_) {
                std::fprintf(stderr, "[%u #%d] %s%s%s %s\n", seed_, i + 1, action.name, note_.empty() ? "" : ": ",
                             note_.c_str(), StateLine().c_str());
            }
            AfterAction();
            if (std::string failed = Check(); !failed.empty()) return failed;
        }
        Trace::Add("the walk is over: the window closes (discarding) and goes");
        Close(CloseAnswer::kDiscard);
        return {};
    }

    // What the walk did and saw, for the log.
    std::string Summary() const {
        std::string out = "seed " + std::to_string(seed_) + ": " + std::to_string(starts_) + " windows, " +
                          std::to_string(done_) +
                          " actions\n  actions (how often/how long in all/longest time the "
                          "GUI thread ran no timer):";
        for (const auto& [name, n] : counts_) {
            out += " " + name + "=" + std::to_string(n) + "/" + std::to_string(spentMs_.at(name)) + "ms/" +
                   std::to_string(worstGap_.at(name)) + "ms";
        }
        for (const auto& [name, ms] : spentMs_) {
            if (name.front() == '(') out += " " + name + "=" + std::to_string(ms) + "ms";
        }
        out += "\n  messages shown to the singer (" + std::to_string(messages_.size()) + " kinds):\n";
        for (const auto& [text, n] : messages_) out += "    " + std::to_string(n) + "× " + text + "\n";
        return out;
    }

private:
    struct Action {
        const char* name;
        int weight;
        std::function<void()> run;
    };

    // The longest the GUI thread went without running a frequent timer during an action, less the time it waited
    // for a processor: a report, not a check (the test holds the thread between the steps of an action, and a
    // click may block it while the window keeps painting).
    class GapWatch {
    public:
        GapWatch() {
            timer_.setInterval(5);
            QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        }
        void Restart() {
            worst_ = 0;
            since_.start();
            last_ = Schedule::OfThisThread();
            timer_.start();
        }
        qint64 Worst() {
            Tick();
            timer_.stop();
            return worst_;
        }

    private:
        void Tick() {
            const Schedule now = Schedule::OfThisThread();
            worst_ = std::max(worst_, since_.restart() - (now.queuedNs - last_.queuedNs) / 1000000);
            last_ = now;
        }
        QTimer timer_;
        QElapsedTimer since_;
        Schedule last_;
        qint64 worst_ = 0;
    };

    // --- the window's life -------------------------------------------------------------------------------

    void Open(const char* why) {
        QElapsedTimer took;
        took.start();
        w_.reset();
        const QStringList before = RootEntries();
        w_ = std::make_unique<WindowFixture>(WindowOptions().DataIn(data_.path()).ConfigIn(config_.path()));
        // The fixture makes a folder for the settings and one for the data even when told to use others: they
        // stay empty.
        spareDirs_.clear();
        for (const QString& name : RootEntries()) {
            if (!before.contains(name) && QFileInfo(root_ + "/" + name).isDir()) spareDirs_ << root_ + "/" + name;
        }
        ++starts_;
        freshAsked_ = false;
        failOpenFor_ = 0;
        QObject::connect(&w_->Window(), &StudioWindow::freshStartRequested, [this] { freshAsked_ = true; });
        w_->Device().SetCapture(material_.voice);
        for (const DeviceDirection direction : {DeviceDirection::kInput, DeviceDirection::kOutput}) {
            w_->Device().SetDevices(direction,
                                    {{"virtual:default", "Virtual Card", true}, {"virtual:usb", "USB Headset", false}});
        }
        seenErrors_ = 0;
        spentMs_["(windows made)"] += took.elapsed();
        closeQueued_.reset();
        confirmQueued_.reset();
        textQueued_.reset();
        Trace::Add(std::string("window made (") + why + ") " + StateLine());
    }

public:
    // Closes the window as its close button does, answering the question; true when it closed.
    bool Close(CloseAnswer answer) {
        if (!w_) return true;
        QueueClose(answer);
        w_->CloseWindow();
        return w_->Window().isHidden();
    }

private:
    void AfterAction() {
        Collect();
        if (freshAsked_) {
            // As the program does: the old window leaves its workspace and goes, an empty one takes its place.
            w_->Window().LeaveForFreshStart();
            Open("新的开始");
        } else if (w_->Window().isHidden()) {
            Open("the window closed: the next run");
        } else if (failOpenFor_ > 0 && --failOpenFor_ == 0) {
            w_->Device().SetFailOpen(false);
            Trace::Add("  ↳ the sound card works again");
        }
        w_->Device().ClearOutput();
    }

    // The messages the window showed since the last look, counted by their first line.
    void Collect() {
        const QStringList& errors = w_->Errors();
        for (; seenErrors_ < errors.size(); ++seenErrors_) {
            ++messages_[errors[seenErrors_].section('\n', 0, 0).left(120).toStdString()];
        }
    }

    std::string StateLine() {
        if (!w_) return "[no window]";
        StudioWindow& win = w_->Window();
        std::string s = "[voice:";
        s += StateShort(w_->Voice().State());
        s += w_->Voice().Locked() ? "(locked)" : "";
        s += w_->Voice().Starting() ? "(starting)" : "";
        s += " music:";
        s += StateShort(w_->Music().State());
        s += w_->Music().Locked() ? "(locked)" : "";
        s += w_->Music().Starting() ? "(starting)" : "";
        s += " mix:";
        s += StateShort(w_->Mix().State());
        s += w_->Mix().Locked() ? "(locked)" : "";
        s += w_->Mix().Starting() ? "(starting)" : "";
        s += win.Transport().Running() ? " transport" : "";
        s += win.Jobs().Running() ? " busy" : "";
        s += w_->Mix().Saving() ? " saving" : "";
        s += w_->Music().MixWaiting() ? " mix-waits" : "";
        s += w_->Music().StartWaiting() ? " waits" : "";
        s += win.Takes().Panel()->isVisible() ? " list" : "";
        if (w_->Model().HasSong()) {
            const Clip& clip = w_->Model().GetClip();
            s += " clip " + QString::number(clip.startMs / 1000.0, 'f', 1).toStdString() + "+" +
                 QString::number(clip.lengthMs / 1000.0, 'f', 1).toStdString() + "s";
        }
        s += w_->Music().Rendering() ? " rendering" : "";
        s += " key" + std::to_string(w_->Model().GetClipSound().keySemitones);
        s += w_->Model().GetClipSound().reduceVocals ? " novox" : "";
        s += "]";
        return s;
    }

    // --- the checks ------------------------------------------------------------------------------------------

    std::string Check() {
        if (!clockFailure_.empty()) return clockFailure_;
        QElapsedTimer took;
        took.start();
        std::string failed = CheckRowsGivenBack();
        spentMs_["(check rows)"] += took.restart();
        if (failed.empty()) failed = CheckAnswers();
        spentMs_["(check answers)"] += took.restart();
        if (failed.empty()) failed = CheckJson();
        spentMs_["(check json)"] += took.restart();
        if (failed.empty()) failed = CheckWrittenOnlyInside();
        spentMs_["(check files)"] += took.restart();
        return failed;
    }

    // No row is locked while nothing runs; and an activity whose row has stopped gives the rows back once its
    // end had time to arrive.
    std::string CheckRowsGivenBack() {
        StudioWindow& win = w_->Window();
        const std::vector<std::pair<const char*, PlaybackRow*>> rows = {
            {"voice", &w_->Voice()}, {"music", &w_->Music()}, {"mix", &w_->Mix()}};
        // Long work (a job, a save under way, a mix that waits for the clip's render) keeps the rows locked.
        const bool busy = win.WorkRunning() || w_->Music().MixWaiting();
        const bool waiting = w_->Music().StartWaiting();
        if (!win.Transport().Running() && !busy && !waiting) {
            for (const auto& [name, row] : rows) {
                if (row->Locked()) return std::string("the ") + name + " row is locked while nothing runs";
            }
        }
        bool active = busy || waiting;
        for (const auto& [name, row] : rows) {
            const RowState s = row->State();
            active = active || row->Starting() || s == RowState::kRecording || s == RowState::kLoading ||
                     s == RowState::kPlaying || s == RowState::kPaused;
        }
        const int64_t nowMs = w_->Device().FrameClock() * 1000 / kRate;
        if (!win.Transport().Running() || active) {
            stuckSinceMs_.reset();
            return {};
        }
        if (!stuckSinceMs_ || stuckStarts_ != starts_) {
            stuckSinceMs_ = nowMs;
            stuckStarts_ = starts_;
        }
        if (nowMs - *stuckSinceMs_ > kStuckLimitMs) {
            std::string locked;
            for (const auto& [name, row] : rows) {
                locked += std::string(" ") + name + "=" + StateName(row->State()) + (row->Locked() ? "(locked)" : "");
            }
            return "an activity still holds the rows " + std::to_string(nowMs - *stuckSinceMs_) +
                   " ms of sound card time after every row stopped:" + locked;
        }
        return {};
    }

    // A timer posted now runs within answerLimitMs_ while the test lets the window's events run. The time the
    // thread waited for a processor (other programs share the machine's two) does not count: it is no stall of
    // the studio's.
    std::string CheckAnswers() {
        bool ran = false;
        QElapsedTimer waited;
        waited.start();
        const Schedule before = Schedule::OfThisThread();
        QTimer::singleShot(0, [&ran] { ran = true; });
        while (!ran && waited.elapsed() < 20 * answerLimitMs_) {
            w_->ProcessEvents();
            if (!ran) QThread::usleep(200);
        }
        const qint64 ms = waited.elapsed();
        const Schedule after = Schedule::OfThisThread();
        const qint64 queuedMs = (after.queuedNs - before.queuedNs) / 1000000;
        if (!ran || ms - queuedMs > answerLimitMs_) {
            return "the GUI thread took " + std::to_string(ms) + " ms to run a timer posted after the action (" +
                   std::to_string((after.cpuNs - before.cpuNs) / 1000000) + " ms on a processor, " +
                   std::to_string(queuedMs) + " ms waiting for one)" + (ran ? "" : "; it never ran");
        }
        return {};
    }

    // Every take index and session file the studio keeps parses as JSON.
    std::string CheckJson() {
        const QString root = w_->Root();
        QStringList files;
        for (const QFileInfo& f : QDir(root).entryInfoList({"Session.json", "Session-*.json"}, QDir::Files)) {
            if (f.fileName().count('.') == 1) files << f.filePath();
        }
        for (const QFileInfo& song : QDir(root + "/Takes").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString index = song.filePath() + "/takes.json";
            if (QFileInfo::exists(index)) files << index;
        }
        for (const QString& path : files) {
            // A file is read again only when it changed.
            const QFileInfo info(path);
            const std::pair<qint64, qint64> stamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
            if (const auto known = parsed_.find(path); known != parsed_.end() && known->second == stamp) continue;
            parsed_[path] = stamp;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return "cannot read " + path.toStdString();
            QJsonParseError error{};
            QJsonDocument::fromJson(file.readAll(), &error);
            if (error.error != QJsonParseError::NoError) {
                return path.toStdString() + " is not JSON: " + error.errorString().toStdString() + " at byte " +
                       std::to_string(error.offset);
            }
        }
        return {};
    }

    // Nothing appears in the walk's temporary root but the folders of the studio (workspace, settings, home),
    // the songs and the folder the saves are answered into; the window's working folder keeps only the skin.
    std::string CheckWrittenOnlyInside() {
        const std::set<QString> allowed = {
            QDir::cleanPath(w_->WorkDir()), QDir::cleanPath(w_->DataHome()), QDir::cleanPath(w_->ConfigHome()),
            QDir::cleanPath(w_->Home()),    QDir::cleanPath(material_.dir),  QDir::cleanPath(out_),
            QDir::cleanPath(data_.path()),  QDir::cleanPath(config_.path()),
        };
        for (const QString& name : RootEntries()) {
            const QString path = QDir::cleanPath(root_ + "/" + name);
            if (allowed.count(path) > 0 || IsOtherWalks(name)) continue;
            const bool spare =
                spareDirs_.contains(root_ + "/" + name) &&
                QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            if (!spare) return "written outside the studio's folders: " + path.toStdString();
        }
        const auto entries = [](const QString& dir) {
            return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        if (const QStringList work = entries(w_->WorkDir()); work != QStringList{"img"}) {
            return "written into the window's working folder: " + work.join(", ").toStdString();
        }
        // Saves go where the dialog says, never into the home or its Music folder by themselves.
        if (const QStringList home = entries(w_->Home()); home != QStringList{"Music"}) {
            return "written into the home folder: " + home.join(", ").toStdString();
        }
        if (const QStringList music = entries(w_->Home() + "/Music"); !music.isEmpty()) {
            return "written into the Music folder: " + music.join(", ").toStdString();
        }
        return {};
    }

    QStringList RootEntries() const {
        return QDir(root_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    bool IsOtherWalks(const QString& name) const {
        return name.startsWith("saved-") || name == QFileInfo(material_.dir).fileName();
    }

    // --- the actions ---------------------------------------------------------------------------------------

    int Pick(int n) { return n <= 1 ? 0 : int(rng_() % uint32_t(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }
    int Between(int lo, int hi) { return lo + Pick(hi - lo + 1); }
    template <typename T>
    const T& OneOf(const std::vector<T>& items) {
        return items[size_t(Pick(int(items.size())))];
    }
    QString OneOf(const QStringList& items) { return items[Pick(int(items.size()))]; }

    // An action by the weights, among those named in only (every one when null).
    const Action& Choose(const std::set<std::string>* only) {
        const auto counts = [only](const Action& a) { return only == nullptr || only->count(a.name) > 0; };
        int total = 0;
        for (const Action& a : actions_) total += counts(a) ? a.weight : 0;
        int at = Pick(total);
        for (const Action& a : actions_) {
            if (!counts(a)) continue;
            if (at < a.weight) return a;
            at -= a.weight;
        }
        return actions_.back();
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&w_->Window(), Qt::Key(key), modifiers);
        w_->ProcessEvents();
    }

    // The song or file an open dialog is answered with: mostly a song, now and then one that is no song.
    QString SongAnswer() { return Chance(88) ? OneOf(material_.songs) : OneOf(material_.badSongs); }
    QString SaveAnswer() {
        static const QStringList names = {"我的演唱", "take", "take.mp3", "again.wma", "voice.vox", "sub/none"};
        return out_ + "/" + OneOf(names);
    }

    // A dialog answer queued for whatever asks next (as a singer's hand answers it).
    void QueueAnswer() {
        ScriptedDialogs& d = w_->Dialogs();
        switch (Pick(9)) {
            case 0:
            case 1:
                d.AnswerOpen(SongAnswer());
                note_ = "open → song";
                break;
            case 2:
                d.AnswerOpen(OneOf(material_.lyricFiles));
                note_ = "open → lyrics file";
                break;
            case 3:
                d.CancelOpen();
                note_ = "open → cancel";
                break;
            case 4:
                d.AnswerSave(SaveAnswer(), Between(1, 3));
                note_ = "save → file";
                break;
            case 5:
                d.CancelSave();
                note_ = "save → cancel";
                break;
            case 6:
                QueueClose(Chance(50) ? CloseAnswer::kDiscard : CloseAnswer::kCancel);
                note_ = "close → discard/cancel";
                break;
            case 7:
                QueueConfirm(Chance(50));
                note_ = "confirm → yes/no";
                break;
            default:
                QueueText(Chance(70) ? QStringLiteral("猴子 %1").arg(Pick(3)) : QString());
                note_ = "name → text";
                break;
        }
    }

    // The open dialogs that do not wait for an answer the walk queued get one most of the time.
    void MaybeAnswerOpen() {
        if (w_->Dialogs().PendingAnswers() < 4 && Chance(70)) w_->Dialogs().AnswerOpen(SongAnswer());
    }
    // A save answered with a file, and the question whether to replace it when it exists (an answer nobody
    // asks for would answer a later question).
    void MaybeAnswerSave() {
        if (w_->Dialogs().PendingAnswers() >= 4 || !Chance(75)) return;
        const QString typed = SaveAnswer();
        const int type = Between(1, 3);
        w_->Dialogs().AnswerSave(typed, type);
        if (QFileInfo::exists(MixRow::SavedName(typed, type))) w_->Dialogs().AnswerReplace(Chance(60));
    }
    // Answers to the questions before a close, before a deletion and for a name, each queued only while none
    // of its kind waits.
    // (An answer waits until the first question of its kind after it was queued.)
    static bool Waits(std::optional<qsizetype>& askedWhenQueued, qsizetype asked) {
        if (askedWhenQueued && *askedWhenQueued == asked) return true;
        askedWhenQueued = asked;
        return false;
    }
    void QueueClose(CloseAnswer answer) {
        if (!Waits(closeQueued_, w_->Dialogs().CloseAsked())) w_->Dialogs().AnswerClose(answer);
    }
    void QueueConfirm(bool yes) {
        if (!Waits(confirmQueued_, w_->Dialogs().ConfirmAsked().size())) w_->Dialogs().AnswerConfirm(yes);
    }
    void QueueText(const QString& text) {
        if (!Waits(textQueued_, w_->Dialogs().TextAsked().size())) w_->Dialogs().AnswerText(text);
    }

    // The virtual card's clock: mostly short steps, now and then seconds.
    void RunClock() {
        const int r = Pick(10);
        const int ms = r < 6 ? Between(10, 300) : r < 9 ? Between(300, 1500) : Between(1500, 4000);
        note_ = std::to_string(ms) + " ms";
        Clock(ms);
    }

    // Runs the virtual card's clock as the fixture does, 10 ms at a time, but gives up with a failure instead of
    // waiting for ever when a start waits for a render that does not come, or the render falls behind for good.
    void Clock(int ms) {
        for (int t = 0; t < ms && clockFailure_.empty(); t += 10) {
            QElapsedTimer waited;
            waited.start();
            QElapsedTimer still;  // since the render last moved on
            still.start();
            double fraction = w_->Model().RenderFraction();
            while (w_->Music().StartWaiting() || w_->Music().RenderBehind(20)) {
                const bool rendering = w_->Music().Rendering();
                if (w_->Model().RenderFraction() != fraction) {
                    fraction = w_->Model().RenderFraction();
                    still.restart();
                }
                const char* why = !rendering && waited.elapsed() > kNoRenderLimitMs ? ", and no render runs"
                                  : rendering && still.elapsed() > kRenderStillLimitMs
                                      ? ", and the render does not move on"
                                  : waited.elapsed() > kRenderLimitMs ? ", and the render is still not far enough"
                                                                      : nullptr;
                if (why != nullptr) {
                    clockFailure_ = std::string(w_->Music().StartWaiting() ? "a start waits" : "a playback waits") +
                                    " for the clip's render " + std::to_string(waited.elapsed()) + " ms" + why +
                                    " (it stands at " + std::to_string(int(fraction * 100)) + "%)";
                    return;
                }
                w_->ProcessEvents();
                QThread::msleep(1);
            }
            w_->Run(10);
        }
    }

    SkinImage* ClipKnob() { return Chance(50) ? w_->Music().StartKnob() : w_->Music().EndKnob(); }

    // A knob pressed, dragged in steps, something else happening while it is held, then released.
    void HeldDrag(SkinImage* knob, int reach) {
        const QPoint start = w_->Centre(knob);
        const int dx = DragBy(knob, reach);
        w_->Move(start);
        w_->Press(start);
        const int steps = Between(1, 6);
        for (int i = 1; i <= steps; ++i) w_->Move(start + QPoint(dx * i / steps / 2, 0));
        switch (Pick(5)) {
            case 0:
                Clock(Between(10, 600));
                note_ = "clock runs while held";
                break;
            case 1:
                Key(Qt::Key_Space);
                note_ = "Space while held";
                break;
            case 2:
                Key(Qt::Key_Escape);
                note_ = "Esc while held";
                break;
            case 3:
                Key(Chance(50) ? Qt::Key_Plus : Qt::Key_Minus);
                note_ = "key change while held";
                break;
            default:
                Key(Qt::Key_R);
                note_ = "R while held";
                break;
        }
        for (int i = 1; i <= steps; ++i) w_->Move(start + QPoint(dx / 2 + dx * i / steps / 2, 0));
        w_->Release(start + QPoint(dx, 0));
        w_->ProcessEvents();
    }

    int Reach(SkinImage* knob, QWidget* track) { return std::max(10, track->width() - knob->width()); }
    // A horizontal drag of the element by up to reach either way, its end kept inside the window.
    int DragBy(QWidget* element, int reach) {
        const int x = w_->Centre(element).x();
        return std::clamp(Between(-reach, reach), 1 - x, w_->Window().width() - 2 - x);
    }

    void Volume() {
        VolumeControl& v = Chance(50) ? w_->Voice().Volume() : w_->Music().Volume();
        switch (Pick(4)) {
            case 0:
                w_->Drag(v.Knob(), DragBy(v.Knob(), 60));
                note_ = "knob dragged";
                break;
            case 1:
                w_->Wheel(v.Knob(), Chance(50) ? Between(1, 4) : -Between(1, 4));
                note_ = "wheel";
                break;
            case 2:
                w_->DoubleClick(v.Knob());
                note_ = "double click";
                break;
            default:
                w_->Click(v.MuteButton());
                note_ = "mute";
                break;
        }
    }

    // A right click where the context menu would open (the window's menu, or the take list on the voice row).
    void RightClick(QWidget* on, QPoint at) {
        const QPoint p = w_->ToWindow(on, at);
        w_->Move(p);
        w_->Press(p, Qt::RightButton);
        w_->Release(p, Qt::RightButton);
        QWidget* under = w_->Window().childAt(p);
        if (under == nullptr) under = &w_->Window();
        const QPoint local = under->mapFrom(&w_->Window(), p);
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, under->mapToGlobal(local));
        QCoreApplication::sendEvent(under, &event);
        w_->ProcessEvents();
    }

    QPoint RandomPoint(QWidget* widget) { return {Pick(widget->width()), Pick(widget->height())}; }

    void MenuItem() {
        QMenu* top = w_->Window().Menu().Menu();
        std::vector<QAction*> items;
        ReachableItems(top, items);
        if (items.empty()) {
            note_ = "no item enabled";
            return;
        }
        QAction* item = OneOf(items);
        const QString text = item->text();
        note_ = ItemPath(item).toStdString();
        // The answers the item's dialog may want, most of the time.
        if (Chance(70)) {
            ScriptedDialogs& d = w_->Dialogs();
            if (text.startsWith("打开歌词")) d.AnswerOpen(OneOf(material_.lyricFiles));
            if (text.startsWith("导出歌词")) {
                d.AnswerSave(out_ + "/words.lrc");
                if (QFileInfo::exists(out_ + "/words.lrc")) d.AnswerReplace(Chance(50));
            }
            if (text.startsWith("我的名字")) QueueText(Chance(80) ? QStringLiteral("猴子") : QString());
            if (text.startsWith("清理旧录音")) QueueConfirm(Chance(50));
        }
        // A click on an item closes the menu before the item runs.
        if (top->isVisible()) top->hide();
        item->trigger();
        w_->ProcessEvents();
    }

    void TakeListAction() {
        TakeList& takes = w_->Window().Takes();
        if (!takes.Panel()->isVisible()) {
            RightClick(w_->Voice().Track(), RandomPoint(w_->Voice().Track()));
            note_ = takes.Panel()->isVisible() ? "opened by a right click on the voice row" : "did not open";
            return;
        }
        QListWidget* list = takes.List();
        switch (Pick(8)) {
            case 0:
            case 1: {
                if (list->count() == 0) {
                    note_ = "no takes to select";
                    return;
                }
                QListWidgetItem* line = list->item(Pick(list->count()));
                list->scrollToItem(line);
                w_->Click(list->viewport(), list->visualItemRect(line).center());
                note_ = "selected " + line->text().toStdString();
                return;
            }
            case 2:
                w_->Click(takes.PlayButton());
                note_ = "play";
                return;
            case 3:
                w_->Click(takes.ChooseButton());
                note_ = "choose";
                return;
            case 4:
                w_->Click(takes.FavouriteButton());
                note_ = "favourite";
                return;
            case 5:
                if (Chance(80)) QueueConfirm(Chance(60));
                w_->Click(takes.DeleteButton());
                note_ = "delete";
                return;
            case 6:
                w_->Click(takes.PunchButton());
                note_ = "补录";
                return;
            default:
                w_->Click(takes.CloseButton());
                note_ = "close";
                return;
        }
    }

    void CloseByButton() {
        const int r = Pick(3);
        const CloseAnswer answer = r == 0 ? CloseAnswer::kCancel : r == 1 ? CloseAnswer::kDiscard : CloseAnswer::kSave;
        QueueClose(answer);
        if (answer == CloseAnswer::kSave) MaybeAnswerSave();
        w_->Click(w_->Window().Title().CloseButton());
        note_ = std::string(r == 0   ? "answer cancel"
                            : r == 1 ? "answer discard"
                                     : "answer save") +
                (w_->Window().isHidden() ? ", closed" : ", stays open");
    }

    void BuildActions() {
        auto click = [this](auto element) { return [this, element] { w_->Click(element(*w_)); }; };
        actions_ = {
            // The music row.
            {"music open", 4,
             [this] {
                 MaybeAnswerOpen();
                 w_->Click(w_->Music().OpenButton());
             }},
            {"music play", 5, click([](WindowFixture& w) { return w.Music().PlayButton(); })},
            {"music pause", 3, click([](WindowFixture& w) { return w.Music().PauseButton(); })},
            {"music stop", 4, click([](WindowFixture& w) { return w.Music().StopButton(); })},
            {"clip knob drag", 4,
             [this] {
                 SkinImage* knob = ClipKnob();
                 w_->Drag(knob, DragBy(knob, Reach(knob, w_->Music().Track())));
             }},
            {"clip knob held", 2,
             [this] { HeldDrag(ClipKnob(), Reach(w_->Music().StartKnob(), w_->Music().Track())); }},
            {"clip knob click", 1, [this] { w_->Click(ClipKnob()); }},
            {"key down", 3, click([](WindowFixture& w) { return w.Music().KeyDownButton(); })},
            {"key up", 3, click([](WindowFixture& w) { return w.Music().KeyUpButton(); })},
            {"消除原唱", 3, click([](WindowFixture& w) { return w.Music().VocalsSwitch(); })},
            // The voice row.
            {"record", 6, click([](WindowFixture& w) { return w.Voice().RecordButton(); })},
            {"voice play", 3, click([](WindowFixture& w) { return w.Voice().PlayButton(); })},
            {"voice pause", 2, click([](WindowFixture& w) { return w.Voice().PauseButton(); })},
            {"voice stop", 3, click([](WindowFixture& w) { return w.Voice().StopButton(); })},
            {"voice knob drag", 2,
             [this] {
                 w_->Drag(w_->Voice().Knob(),
                          DragBy(w_->Voice().Knob(), Reach(w_->Voice().Knob(), w_->Voice().Track())));
             }},
            {"voice knob held", 1,
             [this] { HeldDrag(w_->Voice().Knob(), Reach(w_->Voice().Knob(), w_->Voice().Track())); }},
            {"voice track click", 1, [this] { w_->Click(w_->Voice().Track(), RandomPoint(w_->Voice().Track())); }},
            {"monitor switch", 1, [this] { w_->Click(w_->Window().MonitorSwitch()); }},
            // The mix row.
            {"mix play", 3, click([](WindowFixture& w) { return w.Mix().PlayButton(); })},
            {"mix pause", 2, click([](WindowFixture& w) { return w.Mix().PauseButton(); })},
            {"mix stop", 2, click([](WindowFixture& w) { return w.Mix().StopButton(); })},
            {"mix save", 3,
             [this] {
                 MaybeAnswerSave();
                 w_->Click(w_->Mix().SaveButton());
             }},
            {"volume", 3, [this] { Volume(); }},
            // Keys.
            {"key Space", 4, [this] { Key(Qt::Key_Space); }},
            {"key R", 3, [this] { Key(Qt::Key_R); }},
            {"key Esc", 4, [this] { Key(Qt::Key_Escape); }},
            {"key Ctrl+O", 1,
             [this] {
                 MaybeAnswerOpen();
                 Key(Qt::Key_O, Qt::ControlModifier);
             }},
            {"key Ctrl+S", 2,
             [this] {
                 MaybeAnswerSave();
                 Key(Qt::Key_S, Qt::ControlModifier);
             }},
            {"key +", 2, [this] { Key(Chance(50) ? Qt::Key_Plus : Qt::Key_Equal); }},
            {"key -", 2, [this] { Key(Qt::Key_Minus); }},
            {"key Left", 2, [this] { Key(Qt::Key_Left); }},
            {"key Right", 2, [this] { Key(Qt::Key_Right); }},
            // The window around the rows.
            {"menu item", 8, [this] { MenuItem(); }},
            {"right click", 1, [this] { RightClick(&w_->Window(), RandomPoint(&w_->Window())); }},
            {"take list", 5, [this] { TakeListAction(); }},
            {"banner click", 1, [this] { w_->Click(w_->Window().Banner().Image()); }},
            {"help button", 1, [this] { w_->Click(w_->Window().Title().HelpButton()); }},
            {"random click", 2, [this] { w_->Click(&w_->Window(), RandomPoint(&w_->Window())); }},
            {"dialog answer", 4, [this] { QueueAnswer(); }},
            {"clock", 16, [this] { RunClock(); }},
            {"microphone", 1,
             [this] {
                 const int r = Pick(3);
                 w_->Device().SetCapture(r == 0   ? std::vector<float>{}
                                         : r == 1 ? material_.voice
                                                  : guitest::Tone(0.95, 8000));
                 note_ = r == 0 ? "silence" : r == 1 ? "singing" : "loud tone";
             }},
            {"sound card fails", 1,
             [this] {
                 failOpenFor_ = Between(1, 15);
                 w_->Device().SetFailOpen(true);
                 note_ = "for " + std::to_string(failOpenFor_) + " actions";
             }},
            {"close button", 1, [this] { CloseByButton(); }},
            {"quit signal", 1,
             [this] {
                 if (Chance(70)) {
                     note_ = "not now";
                     return;
                 }
                 w_->Window().CloseWithoutAsking();
                 w_->ProcessEvents();
                 note_ = w_->Window().isHidden() ? "closed" : "stays open";
             }},
        };
    }

    uint32_t seed_;
    std::mt19937 rng_;
    const Material& material_;
    QString root_;
    QString out_;
    QTemporaryDir data_;    // the workspace, kept from one window to the next
    QTemporaryDir config_;  // the settings, likewise
    std::unique_ptr<WindowFixture> w_;
    QStringList spareDirs_;  // the fixture's folders it does not use
    std::vector<Action> actions_;
    bool verbose_ = false;
    qint64 answerLimitMs_ = 250;  // the longest the GUI thread may take to run a timer posted after an action
    bool freshAsked_ = false;
    int failOpenFor_ = 0;
    int starts_ = 0;
    int done_ = 0;  // actions run
    qsizetype seenErrors_ = 0;
    // How many questions of each kind this window's dialogs had been asked when the walk last queued an answer.
    std::optional<qsizetype> closeQueued_;
    std::optional<qsizetype> confirmQueued_;
    std::optional<qsizetype> textQueued_;
    std::optional<int64_t> stuckSinceMs_;
    int stuckStarts_ = 0;
    std::string clockFailure_;  // why the clock could not run on
    std::string note_;
    GapWatch watch_;
    std::map<std::string, qint64> worstGap_;
    std::map<QString, std::pair<qint64, qint64>> parsed_;  // JSON files as last parsed: size, time
    std::map<std::string, int> counts_;
    std::map<std::string, qint64> spentMs_;
    std::map<std::string, int> messages_;
};

// The offscreen platform says at every popup and drag what it cannot do: thousands of lines around what matters.
QtMessageHandler previousHandler = nullptr;
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QLatin1String("Mouse event at")) && message.contains(QLatin1String("outside"))) return;
    previousHandler(type, context, message);
}

#ifdef SONAVEL_MONKEY_SANITIZED
// An undefined behaviour ends the process with an abort, as the address sanitizer's reports do, so that the walk's
// trace is printed for it too (the environment's UBSAN_OPTIONS still decide everything else).
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1"; }
#endif

// The walks share a temporary root of their own (TMPDIR points there while they run), so that whatever the
// studio or its fixture makes can be told apart from what it must not write.
class MonkeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousTmp_ = qgetenv("TMPDIR");
        hadTmp_ = qEnvironmentVariableIsSet("TMPDIR");
        ASSERT_TRUE(root_.isValid());
        qputenv("TMPDIR", QFile::encodeName(root_.path()));
        realHome_ = QDir::homePath();
        homeBefore_ = HomeListing();
        QApplication::setQuitOnLastWindowClosed(false);
        previousHandler = qInstallMessageHandler(QuietPlatform);
    }
    void TearDown() override {
        Trace::Idle();
        qInstallMessageHandler(previousHandler);
        if (hadTmp_) {
            qputenv("TMPDIR", previousTmp_);
        } else {
            qunsetenv("TMPDIR");
        }
    }

    // What of the studio's lies in the user's real home and the folders programs keep their files in (the
    // studio must use the test's own). Other programs of the machine write there too: only names of the studio's
    // count.
    QStringList HomeListing() const {
        QStringList out;
        for (const char* sub : {"", ".config", ".local/share", ".cache", "Music"}) {
            const QDir dir(realHome_ + "/" + sub);
            for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                static const QStringList kStudios = {"sonavel", "AudioRecorder", "Session", "takes.json", "我的演唱"};
                for (const QString& studio : kStudios) {
                    if (name.contains(studio, Qt::CaseInsensitive)) out << QString::fromUtf8(sub) + "/" + name;
                }
            }
        }
        return out;
    }

    QTemporaryDir root_;
    QByteArray previousTmp_;
    bool hadTmp_ = false;
    QString realHome_;
    QStringList homeBefore_;
};

TEST_F(MonkeyTest, RandomWalksKeepTheStudioWhole) {
    std::vector<uint32_t> seeds;
    if (const int only = EnvInt("SONAVEL_MONKEY_SEED", -1); only >= 0) {
        seeds.push_back(uint32_t(only));
    } else {
        for (int s = 1; s <= EnvInt("SONAVEL_MONKEY_SEEDS", 4); ++s) seeds.push_back(uint32_t(s));
    }
    const int actions = EnvInt("SONAVEL_MONKEY_ACTIONS", 600);
    Trace::InstallCrashHandlers(EnvInt("SONAVEL_MONKEY_HANG_SECONDS", 120));
    const Material material(root_.path() + "/songs");

    for (const uint32_t seed : seeds) {
        std::fprintf(stderr, "monkey: seed %u, %d actions (replay: SONAVEL_MONKEY_SEED=%u)\n", seed, actions, seed);
        QElapsedTimer took;
        took.start();
        std::string failed;
        {
            Walk walk(seed, material, root_.path());
            try {
                failed = walk.Run(actions);
            } catch (const std::exception& e) {
                failed = std::string("the walk threw: ") + e.what();
            }
            // Said before the window goes: its teardown after a failure may crash in turn.
            if (!failed.empty()) {
                failed += "\n" + Trace::Recent();
                ADD_FAILURE() << "seed " << seed << ": " << failed;
                Trace::Add("the walk is over: the window closes (discarding) and goes");
                walk.Close(CloseAnswer::kDiscard);
            }
            std::fprintf(stderr, "%s  %lld ms\n", walk.Summary().c_str(), static_cast<long long>(took.elapsed()));
        }
        Trace::Idle();
    }
    EXPECT_EQ(HomeListing(), homeBefore_) << "the walks wrote into the user's real home";
}

}  // namespace
}  // namespace sonavel
