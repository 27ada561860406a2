// Worker threads for long audio work, each reporting back to the GUI thread by a queued call.
#include "ui/BusyWork.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <algorithm>
#include <utility>

namespace sonavel {

namespace {

// The pointer shows that the studio works on something while it still takes input.
void ShowBusyCursor(bool on) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (on) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace

BusyWork::~BusyWork() { Shutdown(); }

void BusyWork::Shutdown() {
    if (Running()) ShowBusyCursor(false);
    for (const std::unique_ptr<Job>& job : jobs_) {
        if (job->thread.joinable()) job->thread.join();
    }
    // The continuations go while what they hold (a row's activity, say) can still end properly.
    std::vector<std::unique_ptr<Job>> ended = std::move(jobs_);
    jobs_.clear();
    ended.clear();
}

BusyWork::JobId BusyWork::Start(const QString& task, std::function<void()> work,
                                std::function<void(const Outcome&)> done) {
    const JobId id = nextId_++;
    if (QCoreApplication::instance() == nullptr) {
        Outcome outcome;
        try {
            work();
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        if (done) done(outcome);
        return id;
    }
    const bool wasRunning = Running();
    auto job = std::make_unique<Job>();
    job->id = id;
    job->task = task;
    job->done = std::move(done);
    // The thread hands its end over through the job's own atomic, which the watch reads: nothing of Qt is
    // called from it, and every hand-over is one the sanitizers see.
    auto end = std::make_shared<ThreadEnd>();
    job->end = end;
    job->thread = std::thread([end, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            end->failure = std::current_exception();
        }
        end->finished.store(true, std::memory_order_release);
    });
    jobs_.push_back(std::move(job));
    if (!watch_.isActive()) watch_.start();
    if (!wasRunning) ShowBusyCursor(true);
    emit started();
    return id;
}

BusyWork::BusyWork() {
    watch_.setInterval(kWatchMs);
    connect(&watch_, &QTimer::timeout, this, &BusyWork::Watch);
}

void BusyWork::Watch() {
    std::vector<JobId> ended;
    for (const std::unique_ptr<Job>& job : jobs_) {
        if (!job->finished && job->end->finished.load(std::memory_order_acquire)) ended.push_back(job->id);
    }
    // A continuation may start or cancel jobs: each ended one is looked up again.
    for (const JobId id : ended) {
        if (Job* job = Find(id)) Finished(id, job->end->failure);
    }
    const bool threadsLeft = std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return !job->finished; });
    if (!threadsLeft) watch_.stop();
}

BusyWork::Job* BusyWork::Find(JobId id) {
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& job) { return job->id == id; });
    return found == jobs_.end() ? nullptr : found->get();
}

void BusyWork::Cancel(JobId id) {
    Job* job = Find(id);
    if (job == nullptr || job->cancelled) return;
    job->cancelled = true;
    const bool stillRunning = Running();
    if (!stillRunning) ShowBusyCursor(false);
    // The continuation runs from the event loop, as it would have after the work: never inside the caller.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            Job* cancelled = Find(id);
            if (cancelled == nullptr) return;
            std::function<void(const Outcome&)> done = std::move(cancelled->done);
            cancelled->done = nullptr;
            Retire(id);
            if (done) done(Outcome{nullptr, true});
        },
        Qt::QueuedConnection);
    if (!stillRunning) emit idle();
}

void BusyWork::Finished(JobId id, std::exception_ptr failure) {
    Job* job = Find(id);
    if (job == nullptr) return;
    job->finished = true;
    job->thread.join();  // its work returned: only the thread's last instructions are left
    if (job->cancelled) {
        Retire(id);
        return;
    }
    Conclude(id, Outcome{std::move(failure), false});
}

void BusyWork::Conclude(JobId id, const Outcome& outcome) {
    Job* job = Find(id);
    std::function<void(const Outcome&)> done = std::move(job->done);
    job->done = nullptr;
    // The job no longer counts as running when its continuation runs: what it starts next may be a job too.
    job->cancelled = true;
    const bool stillRunning = Running();
    if (!stillRunning) ShowBusyCursor(false);
    Retire(id);
    if (done) done(outcome);
    if (!stillRunning && !Running()) emit idle();
}

void BusyWork::Retire(JobId id) {
    Job* job = Find(id);
    if (job == nullptr || !job->finished || job->done) return;
    std::erase_if(jobs_, [id](const auto& entry) { return entry->id == id; });
}

bool BusyWork::Running() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return !job->cancelled; });
}

QString BusyWork::Task() const {
    for (auto job = jobs_.rbegin(); job != jobs_.rend(); ++job) {
        if (!(*job)->cancelled) return (*job)->task;
    }
    return {};
}

}  // namespace sonavel
