// Runs a call that may hang on a sound server that died (a stream's stop or close) on a thread of its own, for a
// bounded time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sonavel {

// GUI thread (never the audio thread); blocks up to limit. True when call finished in time;
// false when it still runs: its thread is then left to it (detached), and whatever the call
// uses must stay alive for ever, so the caller leaks it on purpose.
inline bool CallWithin(std::function<void()> call, std::chrono::milliseconds limit) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, call = std::move(call)] {
        call();
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->done = true;
        shared->finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (shared->finished.wait_for(lock, limit, [&] { return shared->done; })) {
        lock.unlock();
        worker.join();
        return true;
    }
    worker.detach();
    return false;
}

}  // namespace sonavel
