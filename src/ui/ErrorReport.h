// Where a failed action of the studio is told to the singer: one error box, captioned "Sonavel".
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace sonavel {

class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    // Tells the singer what went wrong. GUI thread.
    virtual void Show(const QString& message) = 0;
    // Runs a handler of the window; an exception it throws ends it there and is shown.
    void Run(const std::function<void()>& handler);
    // handler wrapped by Run, for connecting to a signal.
    std::function<void()> Guarded(std::function<void()> handler);
};

// The modal error box over the given window.
std::unique_ptr<ErrorReport> MakeErrorBoxReport(QWidget* window);

}  // namespace sonavel
