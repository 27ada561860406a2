// A studio window on the offscreen platform for window tests, with a virtual sound card, a fresh workspace,
// scripted file dialogs and collected error messages.
//
// Use (GoogleTest: link sonavel_gui_test_main, which makes the QApplication):
//
//   TEST(Row, Plays) {
//       sonavel::guitest::WindowFixture w;            // fresh XDG_DATA_HOME, working folder with img/
//       w.Dialogs().AnswerOpen("/path/song.wav");      // the next open dialog picks this file
//       w.Click(w.Music().OpenButton());              // real press and release on the element
//       w.Run(500);                                    // 500 ms of virtual sound card time
//       EXPECT_TRUE(w.Errors().isEmpty());
//   }
//
// WindowOptions().WithoutSkin() finds the skin nowhere; .OnSoundCard() uses the real sound card; .Hidden()
// leaves the window hidden; .Prepare(fn) lays out workspace files before the window is made. One fixture at a
// time: it sets the process's current directory and XDG_DATA_HOME, and restores them when destroyed.
#pragma once

#include <QApplication>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/StudioWindow.h"
#include "rows/MixRow.h"
#include "rows/MusicRow.h"
#include "rows/VoiceRow.h"
#include "rows/VolumeControl.h"
#include "testing/HeldRenders.h"
#include "ui/FileDialogs.h"
#include "ui/SkinImage.h"

namespace sonavel {
class VirtualDevice;
}

// Readable QStrings in GoogleTest messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace sonavel::guitest {

// QT_QPA_PLATFORM=offscreen (unless the caller chose a platform), the application named "Sonavel". argc must
// outlive the application.
std::unique_ptr<QApplication> MakeTestApplication(int& argc, char** argv);

// A 440 Hz tone of ms at 44100 Hz, interleaved stereo, whose loudest samples sit at amplitude (1.0 = full
// scale): what the virtual card's microphone hears, or a song's samples.
std::vector<float> Tone(double amplitude, int ms);

// Answers the window's dialogs from queues and records what each offered.
class ScriptedDialogs : public DialogSeam {
public:
    struct Answer {
        bool accept = true;
        QString fileName;
        int filterIndex = 1;
    };
    struct Offer {
        bool save = false;
        QString title;
        QString filter;
        QString fileName;
        int filterIndex = 0;
        QString folder;
    };

    void AnswerOpen(const QString& fileName, int filterIndex = 1) { open_.push_back({true, fileName, filterIndex}); }
    void CancelOpen() { open_.push_back({false, {}, 0}); }
    void AnswerSave(const QString& fileName, int filterIndex = 1) { save_.push_back({true, fileName, filterIndex}); }
    void CancelSave() { save_.push_back({false, {}, 0}); }
    // The answer to the next question whether an existing file may be replaced (unanswered: no).
    void AnswerReplace(bool yes) { replace_.push_back(yes); }

    // Every dialog shown, in order. A dialog without a queued answer is cancelled.
    const std::vector<Offer>& Offered() const { return offered_; }
    // Every file the window asked to replace, in order.
    const QStringList& ReplaceAsked() const { return replaceAsked_; }
    int PendingAnswers() const { return static_cast<int>(open_.size() + save_.size() + replace_.size()); }

    bool ExecOpen(QWidget* parent, FileDialogData& dialog) override;
    bool ExecSave(QWidget* parent, FileDialogData& dialog) override;
    bool ConfirmReplace(QWidget* parent, const QString& path) override;
    void Inform(QWidget* parent, const QString& title, const QString& text) override;
    CloseAnswer AskBeforeClose(QWidget* parent) override;
    void ShowFolder(const QString& folder) override { shownFolders_ << folder; }
    // The answer to the next question before closing (unanswered: cancel), and how often it was asked.
    void AnswerClose(CloseAnswer answer) { close_.push_back(answer); }
    int CloseAsked() const { return closeAsked_; }
    // Every folder shown in the file manager.
    const QStringList& ShownFolders() const { return shownFolders_; }
    // Every notice shown, as "title: text".
    const QStringList& Informed() const { return informed_; }
    // The answer to the next question before something that cannot be undone (unanswered: no), and every
    // such question asked, as "title: text".
    bool Confirm(QWidget* parent, const QString& title, const QString& text, const QString& yes) override;
    void AnswerConfirm(bool yes) { confirm_.push_back(yes); }
    const QStringList& ConfirmAsked() const { return confirmAsked_; }
    // The answer to the next one-line question (unanswered: cancelled), and every such question asked, as
    // "title: label: offered text".
    std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& label,
                                   const QString& current) override;
    void AnswerText(const QString& text) { text_.push_back(text); }
    const QStringList& TextAsked() const { return textAsked_; }

private:
    bool Exec(bool save, FileDialogData& dialog);
    std::deque<Answer> open_;
    std::deque<Answer> save_;
    std::deque<bool> replace_;
    std::vector<Offer> offered_;
    QStringList replaceAsked_;
    QStringList informed_;
    std::deque<CloseAnswer> close_;
    std::deque<bool> confirm_;
    QStringList confirmAsked_;
    std::deque<QString> text_;
    QStringList textAsked_;
    int closeAsked_ = 0;
    QStringList shownFolders_;
};

struct WindowOptions {
    bool withSkin = true;  // the working folder holds the project's "img"; without it the skin is found nowhere
    bool show = true;      // show the window (and wait until it is exposed)
    int sampleRate = 44100;
    bool soundCard = false;  // the process's real sound card instead of the virtual one
    // Runs in the working folder before the window is made, with the workspace root (not yet created) as
    // argument: lay out files a previous run or another program left.
    std::function<void(const QString& root)> prepare;

    WindowOptions& WithoutSkin() {
        withSkin = false;
        return *this;
    }
    WindowOptions& Hidden() {
        show = false;
        return *this;
    }
    // On the sound card there is no virtual clock: Hub() and Device() are not available and Run waits in
    // wall-clock time.
    WindowOptions& OnSoundCard() {
        soundCard = true;
        return *this;
    }
    // The studio's settings in this folder (default: a fresh one), to keep them from one window to the next.
    QString configHome;
    WindowOptions& ConfigIn(const QString& dir) {
        configHome = dir;
        return *this;
    }
    // XDG_DATA_HOME in this folder (default: a fresh one), to keep the workspace from one window to the next.
    QString dataHome;
    WindowOptions& DataIn(const QString& dir) {
        dataHome = dir;
        return *this;
    }
    WindowOptions& Prepare(std::function<void(const QString& root)> fn) {
        prepare = std::move(fn);
        return *this;
    }
    // A song given on the command line: handed to the window as the program does, right after it shows (while
    // the session still comes back).
    QString songAtStart;
    WindowOptions& SongAtStart(const QString& path) {
        songAtStart = path;
        return *this;
    }
};

class WindowFixture {
public:
    explicit WindowFixture(const WindowOptions& options = {});
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    StudioWindow& Window() { return *window_; }
    VoiceRow& Voice() { return window_->Voice(); }
    MusicRow& Music() { return window_->Music(); }
    MixRow& Mix() { return window_->Mix(); }
    StudioModel& Model() { return window_->Model(); }
    AudioHub& Hub() { return *hub_; }
    VirtualDevice& Device() { return *device_; }
    ScriptedDialogs& Dialogs() { return *dialogs_; }
    // Messages the error box would have shown, in order.
    QStringList& Errors() { return errors_; }
    std::string ErrorText() const { return errors_.join('\n').toStdString(); }

    // Which controls the rows' states enable, row by row, as 1 and 0: "record play pause stop knob
    // open play pause stop clipStart clipEnd play pause stop save", e.g. "10000 100000 0000" at start-up.
    std::string Enables();

    QString WorkDir() const;                                   // the current directory of the window
    QString DataHome() const;                                  // XDG_DATA_HOME of this test
    QString ConfigHome() const { return configHome_.path(); }  // where QSettings writes in this test
    QString Home() const { return home_.path(); }              // HOME of this test, with a Music folder
    QString Root() const;                                      // the workspace root
    QString Temp() const;                                      // the workspace's Temp folder

    // Advances the virtual device in 10 ms steps, polling the hub and the event loop after each (a start that
    // waits for the clip's render begins first); on the sound card, lets the event loop run for ms of
    // wall-clock time.
    void Run(int ms);
    // Lets pending events (deferred mask updates, queued editor events) run once, then Settle().
    void ProcessEvents();
    // Lets the event loop run until the window's long work (a song or take decoding, a mix building, a file
    // being written, a close that waits for them) is done, as a singer waits for it; a mix that waits for a
    // held render is left waiting. Every input below settles after it.
    void Settle();
    // The clip as the mix takes it (its render finished first), waited for like Settle. Throws the render's
    // failure.
    std::shared_ptr<const PcmBuffer> ClipForMix();
    // The clip renders of this window: hold them back or make them fail.
    HeldRenders& Renders() { return *renders_; }

    // Real mouse input through the window, at the element's centre unless a point is given (in the
    // element's coordinates).
    void Click(QWidget* element);
    void Click(QWidget* element, QPoint at);
    // Press button on the element, release it there (inside) or 20 px beyond its right edge.
    void PressRelease(QWidget* element, Qt::MouseButton button, bool releaseInside = true);
    // Left press at the centre, moves in steps of at most 5 px to centre + dx, release.
    void Drag(QWidget* element, int dx, int dy = 0);
    void DoubleClick(QWidget* element);
    // Turns the mouse wheel over the element's centre by notches (positive: away from the user, as scrolling
    // up), one event a notch, to the widget under the pointer as the window would route it.
    void Wheel(QWidget* element, int notches);
    // Low-level, in window coordinates.
    void Press(QPoint windowPos, Qt::MouseButton button = Qt::LeftButton);
    void Move(QPoint windowPos);
    void Release(QPoint windowPos, Qt::MouseButton button = Qt::LeftButton);
    QPoint ToWindow(QWidget* element, QPoint at) const;
    QPoint Centre(QWidget* element) const;

    // Closes the window as its close button would.
    void CloseWindow();

private:
    QString previousDir_;
    QByteArray previousDataHome_;
    bool hadDataHome_ = false;
    QTemporaryDir work_;
    QTemporaryDir dataHome_;
    QString dataHomePath_;      // dataHome_, or the folder the options named
    QTemporaryDir configHome_;  // where the studio's settings go
    QTemporaryDir home_;
    QByteArray previousHome_;
    QStringList errors_;
    VirtualDevice* device_ = nullptr;
    std::unique_ptr<AudioHub> hub_;
    ScriptedDialogs* dialogs_ = nullptr;
    std::shared_ptr<HeldRenders> renders_;
    std::unique_ptr<StudioWindow> window_;
    static constexpr int kSettleLimitMs = 120000;
};

}  // namespace sonavel::guitest
