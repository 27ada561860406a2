// ThreadSanitizer builds only: the hand-over from a QThread to whoever returned from its wait(), told to the
// sanitizer. Qt is not built for it and orders the two with the kernel's futex, which it cannot see: without
// this, everything a worker wrote and the GUI thread reads after wait() (a busy job's result, a take's trace)
// would be reported as a race.
// GCC says so with __SANITIZE_THREAD__, clang with __has_feature.
#if defined(__SANITIZE_THREAD__)
#define SONAVEL_TSAN_QT_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SONAVEL_TSAN_QT_THREADS 1
#endif
#endif
#ifdef SONAVEL_TSAN_QT_THREADS

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <QDeadlineTimer>
#include <QThread>

// The program's own calls of these two bind here; Qt's definitions are the next ones found.
void QThread::start(Priority priority) {
    using Start = void (*)(QThread*, Priority);
    static const auto real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "_ZN7QThread5startENS_8PriorityE"));
    // finished is emitted on the thread itself once its function has returned, right before it ends.
    QObject::connect(
        this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    real(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline) {
    using Wait = bool (*)(QThread*, QDeadlineTimer);
    static const auto real = reinterpret_cast<Wait>(dlsym(RTLD_NEXT, "_ZN7QThread4waitE14QDeadlineTimer"));
    const bool ended = real(this, deadline);
    if (ended) __tsan_acquire(this);
    return ended;
}

#endif
