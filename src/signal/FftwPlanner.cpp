// The process's one lock around FFTW's planner.
#include "signal/FftwPlanner.h"

namespace sonavel {

std::mutex& FftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

void FftwPlanDestroy::operator()(fftwf_plan_s* plan) const {
    const std::lock_guard<std::mutex> lock(FftwPlannerMutex());
    fftwf_destroy_plan(plan);
}

}  // namespace sonavel
