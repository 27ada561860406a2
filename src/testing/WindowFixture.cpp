// The window test fixture: window, virtual device, workspace, dialogs, errors and mouse helpers.
#include "testing/WindowFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>

#include "device/VirtualDevice.h"
#include "engine/AudioHub.h"
#include "ui/ChineseText.h"
#include "ui/ErrorReport.h"

#ifndef SONAVEL_SOURCE_DIR
#error "SONAVEL_SOURCE_DIR must name the source tree"
#endif

namespace sonavel::guitest {

namespace {

// It holds a reference, not a copy, so the list must outlive the window that is handed this
// object. The fixture meets this by destroying window_ in its destructor body, before errors_ goes
// with the other members.
class CollectedErrors : public ErrorReport {
public:
    explicit CollectedErrors(QStringList& into) : into_(into) {}
    void Show(const QString& message) override { into_ << message; }

private:
    QStringList& into_;
};

}  // namespace

std::vector<float> Tone(double amplitude, int ms) {
    constexpr int kRate = 44100;
    std::vector<float> out;
    // The product is widened to 64 bits before the division, so a fraction of a frame is dropped
    // only once, at the end: 10 ms gives 441 frames, that is 882 floats. Zero or negative ms gives
    // an empty vector.
    for (int64_t i = 0; i < int64_t(ms) * kRate / 1000; ++i) {
        const auto v = float(amplitude * std::sin(2 * 3.14159265358979323846 * 440.0 * double(i) / kRate));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

std::unique_ptr<QApplication> MakeTestApplication(int& argc, char** argv) {
    // The platform is chosen while QApplication is being constructed, so the variable has to be
    // set before that line.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonavel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavel"));
    InstallChineseText(*app);
    return app;
}

// Shared by ExecOpen and ExecSave. The offer is recorded before an answer is looked for, so a
// cancelled dialog is in the record too, with the values the window proposed. On a cancel, dialog
// is left as it came.
bool ScriptedDialogs::Exec(bool save, FileDialogData& dialog) {
    offered_.push_back({save, dialog.title, dialog.filter, dialog.fileName, dialog.filterIndex, dialog.folder});
    auto& queue = save ? save_ : open_;
    if (queue.empty()) return false;
    const Answer answer = queue.front();
    queue.pop_front();
    if (!answer.accept) return false;
    dialog.fileName = answer.fileName;
    dialog.filterIndex = answer.filterIndex;
    return true;
}

bool ScriptedDialogs::ExecOpen(QWidget*, FileDialogData& dialog) { return Exec(false, dialog); }
bool ScriptedDialogs::ExecSave(QWidget*, FileDialogData& dialog) { return Exec(true, dialog); }

bool ScriptedDialogs::ConfirmReplace(QWidget*, const QString& path) {
    replaceAsked_ << path;
    // With no scripted answer the file is kept, so a test that forgets to queue one cannot
    // overwrite anything by accident. The question is already recorded by then.
    if (replace_.empty()) return false;
    const bool yes = replace_.front();
    replace_.pop_front();
    return yes;
}

void ScriptedDialogs::Inform(QWidget*, const QString& title, const QString& text) {
    informed_ << title + QStringLiteral(": ") + text;
}

bool ScriptedDialogs::Confirm(QWidget*, const QString& title, const QString& text, const QString&) {
    confirmAsked_ << title + QStringLiteral(": ") + text;
    if (confirm_.empty()) return false;
    const bool yes = confirm_.front();
    confirm_.pop_front();
    return yes;
}

std::optional<QString> ScriptedDialogs::AskText(QWidget*, const QString& title, const QString& label,
                                                const QString& current) {
    textAsked_ << title + QStringLiteral(": ") + label + QStringLiteral(": ") + current;
    // nullopt means cancelled and differs from a queued empty string, which is returned as an
    // accepted but empty text.
    if (text_.empty()) return std::nullopt;
    QString answer = text_.front();
    text_.pop_front();
    return answer;
}

CloseAnswer ScriptedDialogs::AskBeforeClose(QWidget*) {
    ++closeAsked_;
    if (close_.empty()) return CloseAnswer::kCancel;
    const CloseAnswer answer = close_.front();
    close_.pop_front();
    return answer;
}

// The order matters: the environment, settings path, working folder and prepared files are all in
// place before the window is constructed, so that it starts up in the test's own folders.
WindowFixture::WindowFixture(const WindowOptions& options) {
    // Also under QTEST_MAIN, whose application has the test's name: the workspace is named after it.
    QCoreApplication::setApplicationName(QStringLiteral("Sonavel"));
    previousDir_ = QDir::currentPath();
    // qgetenv returns an empty array both for an unset and for an empty variable. This flag keeps
    // the two apart, so that the destructor can unset what was not set before.
    hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    previousDataHome_ = qgetenv("XDG_DATA_HOME");
    dataHomePath_ = options.dataHome.isEmpty() ? dataHome_.path() : options.dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHomePath_));
    // A home of this test alone, with the Music folder a desktop has.
    previousHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home_.path()));
    QDir(home_.path()).mkdir(QStringLiteral("Music"));
    // Settings of this test alone, not the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       options.configHome.isEmpty() ? configHome_.path() : options.configHome);
    if (options.withSkin) {
        QFile::link(QStringLiteral(SONAVEL_SOURCE_DIR "/img"), QDir(work_.path()).filePath(QStringLiteral("img")));
    }
    QDir::setCurrent(work_.path());
    // The argument is the path of the folder named after the application under the data home.
    // Nothing has created it here, so the callback must make it before putting files in it.
    if (options.prepare) options.prepare(QDir(dataHomePath_).filePath(QStringLiteral("Sonavel")));

    StudioWindow::Parts parts;
    if (options.soundCard) {
        // device_ stays null on this path, and Run tests for that to choose wall-clock time over
        // virtual time.
        hub_ = std::make_unique<AudioHub>(nullptr);
    } else {
        auto device = std::make_unique<VirtualDevice>(options.sampleRate);
        // The plain pointer is taken before ownership moves into the hub. It is for driving the
        // clock only and must not be used once hub_ is gone; dialogs_ below is kept in the same
        // way, with the window as the owner's side.
        device_ = device.get();
        hub_ = std::make_unique<AudioHub>(std::move(device));
    }
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs_ = dialogs.get();
    parts.dialogs = std::move(dialogs);
    parts.errors = std::make_unique<CollectedErrors>(errors_);
    // The skin is looked for in the working folder only, so that a test without it finds none.
    parts.skinFolders = QStringList{QDir(work_.path()).filePath(QStringLiteral("img"))};
    parts.helpFolders = QStringList{QStringLiteral(SONAVEL_SOURCE_DIR "/data/help")};
    // Shared between the window and the fixture, because Settle has to ask whether renders are
    // held while the window uses them.
    renders_ = std::make_shared<HeldRenders>();
    parts.renders = renders_;
    window_ = std::make_unique<StudioWindow>(*hub_, std::move(parts));
    if (options.show) {
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) qWarning("the test window was not exposed");
    }
    // The song is handed over before events are processed, so the ProcessEvents below also waits
    // for the work it starts.
    if (!options.songAtStart.isEmpty()) window_->OpenSongAtStart(options.songAtStart);
    ProcessEvents();
}

WindowFixture::~WindowFixture() {
    // The window was built on a reference to the hub, so it has to go first.
    window_.reset();
    hub_.reset();
    // The process leaves the working folder here, before work_ removes that folder when the
    // members are destroyed after this body.
    QDir::setCurrent(previousDir_);
    qputenv("HOME", previousHome_);
    if (hadDataHome_) {
        qputenv("XDG_DATA_HOME", previousDataHome_);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

std::string WindowFixture::Enables() {
    const std::vector<std::vector<QWidget*>> rows = {
        {Voice().RecordButton(), Voice().PlayButton(), Voice().PauseButton(), Voice().StopButton(), Voice().Knob()},
        {Music().OpenButton(), Music().PlayButton(), Music().PauseButton(), Music().StopButton(), Music().StartKnob(),
         Music().EndKnob()},
        {Mix().PlayButton(), Mix().PauseButton(), Mix().StopButton(), Mix().SaveButton()},
    };
    std::string out;
    for (const auto& row : rows) {
        // The separator goes in front of every row but the first, so the result has no space at
        // either end: 5, 6 and 4 controls give 17 characters.
        if (!out.empty()) out += ' ';
        // isEnabled() is also false when a parent widget is disabled, so a 0 can come from the row
        // or window around the control.
        for (QWidget* control : row) out += control->isEnabled() ? '1' : '0';
    }
    return out;
}

QString WindowFixture::WorkDir() const { return work_.path(); }
QString WindowFixture::DataHome() const { return dataHomePath_; }
QString WindowFixture::Root() const { return window_->Work().Root(); }
QString WindowFixture::Temp() const { return window_->Work().TempDir(); }

void WindowFixture::Run(int ms) {
    if (device_ == nullptr) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QTest::qWait(5);
        return;
    }
    // Work already under way ends before virtual time starts, so that its real duration does not
    // shift what is heard at which millisecond.
    Settle();
    // Time advances in whole steps, so ms is rounded up to the next ten: Run(25) takes three steps
    // and advances 30 ms. Zero or less only settles.
    for (int t = 0; t < ms; t += 10) {
        // The virtual card runs as fast as the test asks; a real one never outruns the clip's render, which
        // is several times faster than playback. The clock waits for it, as the music would be heard.
        while (window_->Music().RenderBehind(20)) QThread::msleep(1);
        // A start that waits for the render begins before the clock runs on (a real card's clock would run
        // meanwhile with nothing to play).
        while (window_->Music().StartWaiting()) {
            // Unlike the wait above, this one keeps the event loop turning, so that events queued
            // for the window are delivered while the start is pending.
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        device_->AdvanceMs(10);
        // The hub is polled after the card has moved and before events are processed, so that
        // whatever the poll posts to the window is handled within the same 10 ms step.
        hub_->Poll();
        QCoreApplication::processEvents();
    }
}

void WindowFixture::ProcessEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    Settle();
}

// A singer waits for the song to open or the file to be written before the next action: so does a test. A mix
// that waits for a held render is left waiting, as a start that waits for it is.
void WindowFixture::Settle() {
    QElapsedTimer waited;
    waited.start();
    // Evaluated afresh on each call, because one piece of work can end and another begin while
    // events are processed.
    auto pending = [this] {
        return window_->WorkRunning() || window_->CloseWaiting() ||
               (window_->Music().MixWaiting() && !renders_->Held());
    };
    while (pending() && waited.elapsed() < kSettleLimitMs) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing is queued, so without the sleep this loop
        // would spin. The second check avoids the sleep once the work has ended.
        if (pending()) QThread::msleep(1);
    }
    // Running out of time only warns: the test goes on, and its own checks meet the unfinished
    // state.
    if (pending()) qWarning("the window's work did not end within the test's patience");
}

std::shared_ptr<const PcmBuffer> WindowFixture::ClipForMix() {
    // The optional tells "no answer yet" from an answer that is itself a null pointer.
    std::optional<std::shared_ptr<const PcmBuffer>> clip;
    std::exception_ptr failure;
    // Both callbacks write to local variables of this function, so neither may run after it
    // returns. The loop below processes events until one has answered or the limit passes.
    window_->Music().WhenClipForMix([&clip](std::shared_ptr<const PcmBuffer> ready) { clip = std::move(ready); },
                                    [&failure](std::exception_ptr why) { failure = std::move(why); });
    QElapsedTimer waited;
    waited.start();
    while (!clip.has_value() && !failure && waited.elapsed() < kSettleLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // The failure is carried out of its callback and thrown here, so that it reaches the calling
    // test rather than unwinding through the event loop.
    if (failure) std::rethrow_exception(failure);
    if (!clip.has_value()) {
        // The request is withdrawn before returning, since its callbacks refer to locals that are
        // about to vanish.
        window_->Music().DropClipForMix();
        qWarning("the clip's render did not end within the test's patience");
        return nullptr;
    }
    return *clip;
}

QPoint WindowFixture::ToWindow(QWidget* element, QPoint at) const { return element->mapTo(window_.get(), at); }

QPoint WindowFixture::Centre(QWidget* element) const { return ToWindow(element, element->rect().center()); }

void WindowFixture::Press(QPoint windowPos, Qt::MouseButton button) {
    // The event goes to the native window and Qt finds the widget under the point, so an element
    // that is covered there does not get it. windowHandle() is null until the window has a native
    // one.
    QTest::mousePress(window_->windowHandle(), button, Qt::NoModifier, windowPos);
}

void WindowFixture::Move(QPoint windowPos) { QTest::mouseMove(window_->windowHandle(), windowPos); }

void WindowFixture::Release(QPoint windowPos, Qt::MouseButton button) {
    QTest::mouseRelease(window_->windowHandle(), button, Qt::NoModifier, windowPos);
}

void WindowFixture::Click(QWidget* element) { Click(element, element->rect().center()); }

void WindowFixture::Click(QWidget* element, QPoint at) {
    const QPoint p = ToWindow(element, at);
    // The pointer is moved there first, so that hover and enter handling come before the press, as
    // with a real mouse.
    Move(p);
    Press(p);
    Release(p);
    ProcessEvents();
}

void WindowFixture::PressRelease(QWidget* element, Qt::MouseButton button, bool releaseInside) {
    const QPoint p = Centre(element);
    Move(p);
    Press(p, button);
    QPoint end = p;
    if (!releaseInside) {
        // The point is in the element's own coordinates: for an element 40 wide and 30 high it is
        // (60, 15), past the right edge at mid height. Qt keeps sending the mouse to the pressed
        // widget, so it still sees this move and the release.
        end = ToWindow(element, QPoint(element->width() + 20, element->height() / 2));
        Move(end);
    }
    Release(end, button);
    ProcessEvents();
}

void WindowFixture::Drag(QWidget* element, int dx, int dy) {
    const QPoint start = Centre(element);
    Move(start);
    Press(start);
    // The longer distance divided by 5 and rounded up: dx = 12 gives (12 + 4) / 5 = 3 steps. The
    // minimum of 1 keeps the division below valid and sends one move even for a zero distance.
    const int steps = qMax(1, (qMax(qAbs(dx), qAbs(dy)) + 4) / 5);
    // Multiplying before dividing makes the last step land exactly on the target: dx = 7 takes 2
    // steps, to 3 and then 7.
    for (int i = 1; i <= steps; ++i) Move(start + QPoint(dx * i / steps, dy * i / steps));
    Release(start + QPoint(dx, dy));
    ProcessEvents();
}

void WindowFixture::DoubleClick(QWidget* element) {
    const QPoint p = Centre(element);
    Move(p);
    QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
    ProcessEvents();
}

void WindowFixture::Wheel(QWidget* element, int notches) {
    const QPoint p = Centre(element);
    Move(p);
    for (int i = 0; i < std::abs(notches); ++i) {
        // Looked up again for every notch, because the one before may have scrolled or changed
        // what lies under the pointer. Where no child is found, the window itself takes the event.
        QWidget* under = window_->childAt(p);
        if (under == nullptr) under = window_.get();
        const QPoint local = under->mapFrom(window_.get(), p);
        // 120 is Qt's angle delta for one notch of an ordinary wheel, so notches = -3 sends three
        // events of -120 each.
        QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &wheel);
    }
    ProcessEvents();
}

void WindowFixture::CloseWindow() {
    // close() delivers the close event before it returns, so an answer for AskBeforeClose has to
    // be queued beforehand. A close put off until work ends is waited for by the Settle inside
    // ProcessEvents.
    window_->close();
    ProcessEvents();
}

}  // namespace sonavel::guitest
