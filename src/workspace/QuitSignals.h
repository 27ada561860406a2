// SIGTERM, SIGINT and SIGHUP turned into a call on the GUI thread, so that the studio closes as its close button does.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace sonavel {

// While it lives, SIGTERM, SIGINT and SIGHUP (a closed terminal, a logout) no longer end the process at once: the
// signal handler only writes the signal's number into a pipe (all it may safely do), and the event loop of the thread
// that made the bridge reads it there and calls onQuit(signalNumber). A second signal of the same
// kind after that ends the process the usual way, for a studio that does not manage to close.
// One bridge at a time per process; made and destroyed on the GUI thread.
class QuitSignalBridge : public QObject {
public:
    explicit QuitSignalBridge(std::function<void(int signalNumber)> onQuit, QObject* parent = nullptr);
    ~QuitSignalBridge() override;
    QuitSignalBridge(const QuitSignalBridge&) = delete;
    QuitSignalBridge& operator=(const QuitSignalBridge&) = delete;

    // False when the bridge could not be set up (another bridge lives, or no pipe could be made):
    // the signals then keep their usual effect.
    bool IsActive() const { return notifier_ != nullptr; }

private:
    void Drain();

    std::function<void(int)> onQuit_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace sonavel
