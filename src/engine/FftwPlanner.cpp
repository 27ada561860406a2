// The process's one lock around FFTW's planner.
#include "engine/FftwPlanner.h"

namespace sonavel {

std::mutex& FftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace sonavel
