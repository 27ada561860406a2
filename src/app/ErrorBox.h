// The application's standard error box: every error raised in a handler ends up here.
#pragma once

#include <QString>
#include <functional>

namespace sonavel {

// Shows message in a QMessageBox captioned "Sonavel" (or hands it to the test hook).
void ShowErrorBox(const QString& message);

// Tests replace the modal box; pass nullptr to restore it.
void SetErrorBoxHook(std::function<void(const QString&)> hook);

// Runs a handler; an exception it throws ends it and is shown by ShowErrorBox.
void RunHandler(const std::function<void()>& handler);

}  // namespace sonavel
