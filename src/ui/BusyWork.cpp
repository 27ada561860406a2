// Worker-thread runner that keeps the window alive during long audio work.
#include "ui/BusyWork.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>
#include <utility>

namespace sonavel {

void BusyWork::Run(const QString& task, const std::function<void()>& work) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        work();
        return;
    }
    std::exception_ptr failure;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++depth_;
    const QString outer = std::exchange(task_, task);
    emit started();
    worker->start();
    // The thread may finish before the loop starts: the queued quit is still delivered.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    worker.reset();
    --depth_;
    task_ = outer;
    QApplication::restoreOverrideCursor();
    if (depth_ == 0) emit idle();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace sonavel
