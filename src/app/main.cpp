// Program entry of the studio: the application, its command line (a song to open), its one window and the event
// loop.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/StudioWindow.h"
#include "codec/Codec.h"
#include "device/AudioDevice.h"
#include "engine/AudioHub.h"
#include "ui/ChineseText.h"
#include "workspace/QuitSignals.h"

int main(int argc, char** argv) {
    // A file size limit ends a save with a clear error instead of the process.
    sonavel::IgnoreFileSizeSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonavel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavel"));
    QApplication::setApplicationVersion(QStringLiteral(SONAVEL_VERSION));
    // `sonavel SONG` (and the desktop entry's %f) opens the studio with that song.
    QCommandLineParser arguments;
    arguments.setApplicationDescription(QStringLiteral("Sonavel, a karaoke studio: sing over a song, record, mix."));
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(QStringLiteral("SONG"), QStringLiteral("an MP3, WMA or WAV song to open"),
                                    QStringLiteral("[SONG]"));
    arguments.process(app);
    if (arguments.positionalArguments().size() > 1) {
        std::fputs("sonavel: one song at a time (usage: sonavel [SONG])\n", stderr);
        return 2;
    }
    const QString song = arguments.positionalArguments().value(0);
    sonavel::InstallChineseText(app);
    // The sound card's hub outlives the window and the rows' editors that play through it.
    sonavel::AudioHub hub(nullptr);
    std::unique_ptr<sonavel::StudioWindow> window;
    // SIGTERM and SIGINT close the studio as its close button does, clean-up included, but without a question
    // nobody may be there to answer: the last take stays on disk for the next run. The bridge stands before the
    // window does: a signal while the window is being made (a box it shows at start waits for an answer) takes
    // the box away, and the window closes as soon as it stands.
    bool quitAsked = false;
    sonavel::QuitSignalBridge quit([&window, &quitAsked](int) {
        if (window) {
            window->CloseWithoutAsking();
            return;
        }
        quitAsked = true;
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    // 新的开始: the window is replaced by an empty one. The old one goes first, so that the new one owns the
    // workspace as the old did; it goes without a close, which would end the program with its last window.
    std::function<void()> open = [&] {
        window = std::make_unique<sonavel::StudioWindow>(hub);
        QObject::connect(window.get(), &sonavel::StudioWindow::freshStartRequested, window.get(), [&] {
            QTimer::singleShot(0, [&] {
                // For the moment without a window the program is not ending.
                QApplication::setQuitOnLastWindowClosed(false);
                window->LeaveForFreshStart();
                window.reset();
                open();
                QApplication::setQuitOnLastWindowClosed(true);
            });
        });
        window->show();
        // From the event loop: a quit before it runs would be lost.
        if (quitAsked) QTimer::singleShot(0, window.get(), [&window] { window->CloseWithoutAsking(); });
    };
    open();
    if (!song.isEmpty() && !quitAsked) window->OpenSongAtStart(song);
    const int status = QApplication::exec();
    window.reset();
    return status;
}
