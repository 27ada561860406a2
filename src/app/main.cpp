// Program entry of the studio: the application, its one window and the event loop.
#include <QApplication>

#include "app/MainForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonavel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sonavel"));
    sonavel::TMainForm form;
    form.show();
    return QApplication::exec();
}
