// Long audio work (decoding a song, building or saving a mix) runs off the GUI thread while the window
// keeps repainting and shows a busy cursor.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace sonavel {

class BusyWork : public QObject {
    Q_OBJECT
public:
    // Runs work on a worker thread and waits for it with a local event loop that repaints but takes no
    // user input; an exception thrown by work is rethrown here. Without a QApplication, work runs inline.
    // GUI thread; blocks the caller (not the window) until work ends.
    // task: what the work is, in the singer's words (正在合成).
    void Run(const QString& task, const std::function<void()>& work);
    // Whether work runs now (a close of the window must wait for it), and what it is.
    bool Running() const { return depth_ > 0; }
    QString Task() const { return task_; }

signals:
    void started();
    // The last running work ended.
    void idle();

private:
    int depth_ = 0;
    QString task_;
};

}  // namespace sonavel
