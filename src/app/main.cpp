// Program entry of the studio: the application, its one window and the event loop.
#include <QApplication>

#include "app/StudioWindow.h"
#include "engine/AudioDevice.h"
#include "engine/AudioHub.h"
#include "engine/Codec.h"
#include "ui/ChineseText.h"
#include "workspace/QuitSignals.h"

int main(int argc, char** argv) {
    // A file size limit ends a save with a clear error instead of the process.
    sonavel::IgnoreFileSizeSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonavel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavel"));
    sonavel::InstallChineseText(app);
    // The sound card's hub outlives the window and the rows' editors that play through it.
    sonavel::AudioHub hub(nullptr);
    sonavel::StudioWindow window(hub);
    // SIGTERM and SIGINT close the studio as its close button does, clean-up included, but without a question
    // nobody may be there to answer: the last take stays on disk for the next run.
    sonavel::QuitSignalBridge quit([&window](int) { window.CloseWithoutAsking(); });
    window.show();
    return QApplication::exec();
}
