// The window's event loop as far as the engine needs it, for programs that drive a hub on a real sound server.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "engine/AudioHub.h"

namespace sonavel::synccheck {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls the hub every pollEveryMs for ms of wall-clock time, or until done says so: a real server's clock
// runs at its own pace, so these waits cannot be driven faster.
inline void RunFor(AudioHub& hub, double ms, const std::function<bool()>& done = {}, int pollEveryMs = 5) {
    const auto start = Clock::now();
    while (MsSince(start) < ms && !(done && done())) {
        hub.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollEveryMs));
    }
}

}  // namespace sonavel::synccheck
