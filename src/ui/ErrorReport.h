// Where a failed action of the studio is told to the singer: one error box, captioned "Sonavel".
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace sonavel {

// A message as the box shows it: the sentence the singer reads (what happened and what to do), and the
// technical reason, shown only under the box's 详细信息.
struct ShownMessage {
    QString text;
    QString details;
};
// Messages come as "sentence" or "sentence\n（technical reason）"; a message that is no Chinese sentence
// (a developer's words that escaped) becomes a general sentence with those words as its details.
ShownMessage SplitMessage(const QString& message);
// The message form of a failure whose words are a developer's (or already the singer's).
QString SingerMessage(const QString& what);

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
