// The hub's hold on the event loop: a timer that polls while anything runs, and the commit that follows each
// handler that staged commands.
#pragma once

#include <QPointer>
#include <QTimer>
#include <functional>

namespace sonavel {

// GUI thread only; nothing blocks. Without an application, or off its thread, there is no event loop to use:
// nothing is scheduled, and tests on the virtual device poll and commit themselves.
class HubTicker {
public:
    // poll: what the timer runs every kPollIntervalMs (what it throws is printed as a last resort); commit: what
    // runs right after the handler that asked for it.
    HubTicker(std::function<void()> poll, std::function<void()> commit);
    ~HubTicker();
    HubTicker(const HubTicker&) = delete;
    HubTicker& operator=(const HubTicker&) = delete;

    // The commit runs from the event loop right after the running handler (once, however often asked).
    void QueueCommit();
    // The poll runs from the event loop soon, and on until Stop.
    void Start();
    void Stop();

private:
    // The object the timer and the queued commit live on; made on first use, as a child of the application,
    // which may go first. nullptr without an event loop on this thread.
    QObject* Ticker();

    std::function<void()> poll_;
    std::function<void()> commit_;
    QPointer<QObject> ticker_;
    QPointer<QTimer> timer_;
    bool commitQueued_ = false;
};

}  // namespace sonavel
