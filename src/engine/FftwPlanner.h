// FFTW's planner is one per process and not thread-safe: whoever makes or destroys a plan, on
// whatever thread, holds this lock meanwhile (executing a plan needs none).
#pragma once

#include <mutex>

namespace sonavel {

// Any thread; the lock is held for the planning only (microseconds with FFTW_ESTIMATE).
std::mutex& FftwPlannerMutex();

}  // namespace sonavel
