// The application's one error box and the guard that routes handler errors to it.
#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

namespace sonavel {

namespace {
// Returns a reference, so SetErrorBoxHook assigns through it; the static starts empty, which
// ShowErrorBox takes as no hook.
std::function<void(const QString&)>& Hook() {
    static std::function<void(const QString&)> hook;
    return hook;
}
}  // namespace

void ShowErrorBox(const QString& message) {
    if (Hook()) {
        Hook()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Sonavel"), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Blocks in a nested event loop until the box is dismissed, so RunHandler returns only after
    // that.
    box.exec();
}

// A nullptr becomes an empty function, which tests false in ShowErrorBox.
void SetErrorBoxHook(std::function<void(const QString&)> hook) { Hook() = std::move(hook); }

void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // The text of what() is decoded as UTF-8.
        ShowErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("An unexpected error occurred."));
    }
}

}  // namespace sonavel
