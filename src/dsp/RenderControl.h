// Cancelling a long render from another thread and hearing how far it got.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace sonavel::dsp {

// Thrown out of a render whose cancel flag was raised; nothing it made is kept.
class RenderCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The render was cancelled."; }
};

// What a render is given besides its audio: a flag another thread may raise to stop it, and a
// callback told the fraction done (0..1, rising) on the rendering thread, and one that hears the
// libraries' own remarks (one line each, on the rendering thread). All are optional: without
// the last, the remarks are dropped rather than printed where the user did not ask for them.
struct RenderControl {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(double)> progress;
    std::function<void(const std::string&)> libraryLog;

    bool Cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
    void ThrowIfCancelled() const {
        if (Cancelled()) throw RenderCancelled();
    }
    void Report(double fraction) const {
        if (progress) progress(fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction));
    }
    // The same flag, with progress 0..1 of a stage mapped onto [from, to] of the whole.
    RenderControl Stage(double from, double to) const {
        RenderControl part;
        part.cancel = cancel;
        part.libraryLog = libraryLog;
        if (progress) {
            part.progress = [outer = progress, from, to](double f) { outer(from + (to - from) * f); };
        }
        return part;
    }
};

}  // namespace sonavel::dsp
