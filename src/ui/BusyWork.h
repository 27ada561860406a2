// Long audio work (decoding a song, loading a take, building or saving a mix) as jobs on worker threads that
// report back to the GUI thread, which goes on answering meanwhile.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace sonavel {

class BusyWork : public QObject {
    Q_OBJECT
public:
    // How a job ended, as its continuation learns it.
    struct Outcome {
        std::exception_ptr failure;  // what the work threw; null when it ran through
        bool cancelled = false;      // Cancel() came first: whatever the work made is of no use
        // Throws the work's failure (nothing when it ran through or was cancelled).
        void Rethrow() const {
            if (failure && !cancelled) std::rethrow_exception(failure);
        }
        bool Succeeded() const { return !failure && !cancelled; }
    };
    using JobId = uint64_t;

    BusyWork();
    // Waits for the threads of jobs still running (their work owns what it reads); no continuation runs.
    ~BusyWork() override;
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

    // Runs work on a thread of its own and returns at once; done runs afterwards on the GUI thread from the
    // event loop (never inside Start), once, with how the work ended. work must own everything it reads and
    // writes (copies, shared buffers): nothing of a row or the window, which change while it runs. Without a
    // QCoreApplication the work and done run inline. GUI thread; never blocks.
    // task: what the work is, in the singer's words (正在合成).
    JobId Start(const QString& task, std::function<void()> work, std::function<void(const Outcome&)> done);
    // The job is no longer waited for: its done runs soon from the event loop with cancelled set, and what
    // its work still does is dropped when it returns. Nothing when it already ended. GUI thread; never blocks.
    void Cancel(JobId job);

    // Waits for the threads of the jobs still running and drops every continuation (none runs): the window
    // goes, and what they would reach with it. GUI thread; blocks while work still runs.
    void Shutdown();

    // Whether a job runs that is still waited for (a close of the window waits for it), and the latest's task.
    bool Running() const;
    QString Task() const;

signals:
    void started();
    // The last job that was waited for ended (its continuation ran).
    void idle();

private:
    // What a job's thread hands over at its end: the failure is written before finished is set.
    struct ThreadEnd {
        std::atomic<bool> finished{false};
        std::exception_ptr failure;
    };
    struct Job {
        JobId id = 0;
        QString task;
        std::function<void(const Outcome&)> done;
        std::thread thread;
        std::shared_ptr<ThreadEnd> end;
        bool cancelled = false;  // done already ran (or is queued) as cancelled
        bool finished = false;   // the thread's work returned
    };
    // Looks for jobs whose thread ended and concludes them. GUI thread, from the watch.
    void Watch();
    // The work of job id returned (or threw). GUI thread.
    void Finished(JobId id, std::exception_ptr failure);
    void Conclude(JobId id, const Outcome& outcome);
    Job* Find(JobId id);
    // Drops a job whose thread returned and whose continuation ran.
    void Retire(JobId id);

    std::vector<std::unique_ptr<Job>> jobs_;
    JobId nextId_ = 1;
    // Runs while a job's thread runs: every few milliseconds it looks for threads that ended.
    static constexpr int kWatchMs = 5;
    QTimer watch_;
};

}  // namespace sonavel
