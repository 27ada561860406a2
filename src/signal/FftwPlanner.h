// FFTW's planner is one per process and not thread-safe: whoever makes or destroys a plan, on
// whatever thread, holds this lock meanwhile (executing a plan needs none). And the handles FFTW
// hands out, each freed as FFTW frees it.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

namespace sonavel {

// Any thread; the lock is held for the planning only (microseconds with FFTW_ESTIMATE).
std::mutex& FftwPlannerMutex();

// Memory from fftwf_malloc (aligned for FFTW's vector code).
struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

// count Ts from fftwf_malloc, null when there is no room. Any thread.
template <typename T>
FftwBuffer<T> FftwTryAlloc(size_t count) {
    return FftwBuffer<T>(static_cast<T*>(fftwf_malloc(sizeof(T) * count)));
}

// The same, throwing std::bad_alloc when there is no room. Any thread.
template <typename T>
FftwBuffer<T> FftwAlloc(size_t count) {
    FftwBuffer<T> buffer = FftwTryAlloc<T>(count);
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

// A plan, destroyed under the planner's lock (make it under the lock too).
struct FftwPlanDestroy {
    void operator()(fftwf_plan_s* plan) const;
};
using FftwPlan = std::unique_ptr<fftwf_plan_s, FftwPlanDestroy>;

}  // namespace sonavel
