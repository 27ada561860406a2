// The GUI test fixture: window, virtual device, workspace, dialogs and mouse helpers.
#include "app/testing/WindowFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "app/ErrorBox.h"
#include "app/Workspace.h"
#include "engine/AudioHub.h"
#include "engine/VirtualDevice.h"

#ifndef SONAVEL_SOURCE_DIR
#error "SONAVEL_SOURCE_DIR must name the source tree"
#endif

namespace sonavel::guitest {

std::unique_ptr<QApplication> MakeTestApplication(int& argc, char** argv) {
    // A platform the caller has set wins. The variable has to be in place before the QApplication
    // below is built, because that constructor picks the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonavel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavel"));
    return app;
}

// Answers one dialog from the script. Open and save dialogs have separate queues, so a save never
// uses up an answer meant for an open; an empty queue counts as a cancel.
bool ScriptedDialogs::Exec(bool save, FileDialogData& dialog) {
    // Recorded before an answer overwrites the name and filter, so the log holds what the program
    // proposed.
    offered_.push_back({save, dialog.Filter, dialog.FileName, dialog.FilterIndex});
    auto& queue = save ? save_ : open_;
    if (queue.empty()) return false;
    const Answer answer = queue.front();
    queue.pop_front();
    // A scripted cancel uses up its answer but leaves the dialog's data as it came.
    if (!answer.accept) return false;
    dialog.FileName = answer.fileName;
    dialog.FilterIndex = answer.filterIndex;
    return true;
}

bool ScriptedDialogs::ExecOpen(QWidget*, FileDialogData& dialog) { return Exec(false, dialog); }
bool ScriptedDialogs::ExecSave(QWidget*, FileDialogData& dialog) { return Exec(true, dialog); }

WindowFixture::WindowFixture(const WindowOptions& options) {
    // Also under QTEST_MAIN, whose application has the test's name: the workspace is named after it.
    QCoreApplication::setApplicationName(QStringLiteral("Sonavel"));
    previousDir_ = QDir::currentPath();
    // qgetenv() returns an empty value both for an unset and for an empty variable; the flag lets
    // the destructor tell them apart.
    hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    previousDataHome_ = qgetenv("XDG_DATA_HOME");
    // Must precede the window: on Linux Qt derives AppLocalDataLocation, and with it the workspace
    // root, from this variable.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
    if (options.withImg) {
        QFile::link(QStringLiteral(SONAVEL_SOURCE_DIR "/img"), QDir(work_.path()).filePath(QStringLiteral("img")));
    }
    QDir::setCurrent(work_.path());
    SetErrorBoxHook([this](const QString& message) { errors_ << message; });
    // The last chance to place files in the workspace before the window starts; the path follows
    // from the data home and application name set above.
    if (options.prepare) options.prepare(QDir(dataHome_.path()).filePath(QStringLiteral("Sonavel")));

    if (!options.soundCard) {
        auto device = std::make_unique<VirtualDevice>(options.sampleRate);
        // The hub takes ownership in the next line; this plain pointer is good only while hub_
        // lives.
        device_ = device.get();
        hub_ = std::make_unique<AudioHub>(std::move(device));
    }
    auto dialogs = std::make_unique<ScriptedDialogs>();
    dialogs_ = dialogs.get();
    form_ = std::make_unique<TMainForm>(hub_.get(), std::move(dialogs));
    if (options.show) {
        form_->show();
        if (!QTest::qWaitForWindowExposed(form_.get())) qWarning("the test window was not exposed");
    }
    ProcessEvents();
}

WindowFixture::~WindowFixture() {
    // The window goes first because it was given a plain pointer to the hub. The error hook
    // captures this fixture, so it stays until both are gone and still collects errors raised
    // while they close.
    form_.reset();
    hub_.reset();
    SetErrorBoxHook(nullptr);
    QDir::setCurrent(previousDir_);
    if (hadDataHome_) {
        qputenv("XDG_DATA_HOME", previousDataHome_);
    } else {
        qunsetenv("XDG_DATA_HOME");
    }
}

QString WindowFixture::WorkDir() const { return work_.path(); }
QString WindowFixture::DataHome() const { return dataHome_.path(); }
QString WindowFixture::Root() const { return WorkspaceRoot(); }
QString WindowFixture::Temp() const { return TempDir(); }

// Without a virtual device this waits in real time. With one, time is simulated in whole 10 ms
// steps, so Run(25) advances 30 ms.
void WindowFixture::Run(int ms) {
    if (device_ == nullptr) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QTest::qWait(5);
        return;
    }
    for (int t = 0; t < ms; t += 10) {
        device_->AdvanceMs(10);
        // Polled after each step and before the events, so the window reacts to one step's audio
        // before the next begins.
        hub_->Poll();
        QCoreApplication::processEvents();
    }
}

void WindowFixture::ProcessEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QPoint WindowFixture::ToWindow(QWidget* element, QPoint at) const { return element->mapTo(form_.get(), at); }

QPoint WindowFixture::Centre(QWidget* element) const { return ToWindow(element, element->rect().center()); }

// Sent to the native window, not to a widget, so Qt itself finds the target and applies mouse
// grabs and disabled states.
void WindowFixture::Press(QPoint windowPos, Qt::MouseButton button) {
    QTest::mousePress(form_->windowHandle(), button, Qt::NoModifier, windowPos);
}

void WindowFixture::Move(QPoint windowPos) { QTest::mouseMove(form_->windowHandle(), windowPos); }

void WindowFixture::Release(QPoint windowPos, Qt::MouseButton button) {
    QTest::mouseRelease(form_->windowHandle(), button, Qt::NoModifier, windowPos);
}

void WindowFixture::Click(TImage* element) { Click(element, element->rect().center()); }

void WindowFixture::Click(TImage* element, QPoint at) {
    const QPoint p = ToWindow(element, at);
    Move(p);
    Press(p);
    Release(p);
    ProcessEvents();
}

void WindowFixture::PressRelease(TImage* element, Qt::MouseButton button, bool releaseInside) {
    const QPoint p = Centre(element);
    Move(p);
    Press(p, button);
    QPoint end = p;
    if (!releaseInside) {
        // 20 pixels past the right edge at half height, moved to with the button still held.
        end = ToWindow(element, QPoint(element->width() + 20, element->height() / 2));
        Move(end);
    }
    Release(end, button);
    ProcessEvents();
}

void WindowFixture::Drag(TImage* element, int dx, int dy) {
    const QPoint start = Centre(element);
    Move(start);
    Press(start);
    // Moves of at most 5 pixels, rounded up: dx = 12 gives 3 steps, at 4, 8 and 12. A zero drag
    // still makes one move.
    const int steps = qMax(1, (qMax(qAbs(dx), qAbs(dy)) + 4) / 5);
    for (int i = 1; i <= steps; ++i) Move(start + QPoint(dx * i / steps, dy * i / steps));
    Release(start + QPoint(dx, dy));
    ProcessEvents();
}

void WindowFixture::DoubleClick(TImage* element) {
    const QPoint p = Centre(element);
    Move(p);
    QTest::mouseDClick(form_->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
    ProcessEvents();
}

void WindowFixture::CloseWindow() {
    form_->close();
    ProcessEvents();
}

}  // namespace sonavel::guitest
