// QuitSignalBridge: a self-pipe written by the signal handler and read by a socket notifier.
#include "workspace/QuitSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sonavel {

#if !defined(_WIN32)
namespace {

int gPipe[2] = {-1, -1};
std::atomic<bool> gInstalled{false};
// The signals that mean "close": a kill, Ctrl+C, and a closed terminal or a logout.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gOldActions[std::size(kQuitSignals)]{};

// Async-signal-safe: one write to a non-blocking pipe, errno kept for the code it interrupted.
void OnQuitSignal(int signalNumber) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

bool MakePipe() {
    if (::pipe(gPipe) != 0) return false;
    for (const int fd : gPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void ClosePipe() {
    for (int& fd : gPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace

QuitSignalBridge::QuitSignalBridge(std::function<void(int)> onQuit, QObject* parent)
    : QObject(parent), onQuit_(std::move(onQuit)) {
    if (gInstalled.exchange(true)) return;
    if (!MakePipe()) {
        gInstalled = false;
        return;
    }
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });

    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the next signal after this one has its usual effect again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &action, &gOldActions[i]);
}

QuitSignalBridge::~QuitSignalBridge() {
    if (notifier_ == nullptr) return;
    for (size_t i = 0; i < std::size(kQuitSignals); ++i) sigaction(kQuitSignals[i], &gOldActions[i], nullptr);
    delete notifier_;
    notifier_ = nullptr;
    ClosePipe();
    gInstalled = false;
}

void QuitSignalBridge::Drain() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(gPipe[0], bytes, sizeof bytes);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (onQuit_) onQuit_(bytes[i]);
        }
    }
}

#else

// Windows has no such signals for a window program: the close comes as a window message.
QuitSignalBridge::QuitSignalBridge(std::function<void(int)> onQuit, QObject* parent)
    : QObject(parent), onQuit_(std::move(onQuit)) {}
QuitSignalBridge::~QuitSignalBridge() = default;
void QuitSignalBridge::Drain() {}

#endif

}  // namespace sonavel
