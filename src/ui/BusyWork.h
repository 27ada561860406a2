// Long audio work (decoding a song, building or saving a mix) runs off the GUI thread while the window
// keeps repainting and shows a busy cursor.
#pragma once

#include <QObject>
#include <functional>

namespace sonavel {

class BusyWork : public QObject {
    Q_OBJECT
public:
    // Runs work on a worker thread and waits for it with a local event loop that repaints but takes no
    // user input; an exception thrown by work is rethrown here. Without a QApplication, work runs inline.
    // GUI thread; blocks the caller (not the window) until work ends.
    void Run(const std::function<void()>& work);
    // Whether work runs now (a close of the window must wait for it).
    bool Running() const { return depth_ > 0; }

signals:
    // The last running work ended.
    void idle();

private:
    int depth_ = 0;
};

}  // namespace sonavel
