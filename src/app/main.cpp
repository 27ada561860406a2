// Program entry of the studio: the application, its one window and the event loop.
#include <QApplication>

#include "app/StudioWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonavel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavel"));
    sonavel::StudioWindow window;
    window.show();
    return QApplication::exec();
}
