// The random walk's flight recorder: the seed and the last actions, kept where a sanitizer's report, an abort or
// a hang can still print them (the process dies before GoogleTest could say anything).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// GCC names the sanitizers with __SANITIZE_*__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define SONAVEL_MONKEY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONAVEL_MONKEY_ASAN 1
#endif
#endif
#if defined(SONAVEL_MONKEY_ASAN) || defined(__SANITIZE_THREAD__)
#define SONAVEL_MONKEY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SONAVEL_MONKEY_SANITIZED 1
#endif
#endif
#ifdef SONAVEL_MONKEY_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace sonavel::monkey {

class Trace {
public:
    static constexpr int kKept = 32;
    static constexpr size_t kLineBytes = 240;

    // A new walk: its seed, and no actions yet.
    static void BeginSeed(uint32_t seed) {
        seed_.store(seed);
        count_.store(0);
        Beat();
    }
    static uint32_t Seed() { return seed_.load(); }
    static uint64_t Count() { return count_.load(); }

    // Keeps one action (cut to a line), numbered from 1 within the walk. GUI thread.
    static void Add(const std::string& text) {
        const uint64_t n = count_.load() + 1;
        char* line = lines_[n % kKept];
        std::snprintf(line, kLineBytes, "#%llu %s\n", static_cast<unsigned long long>(n), text.c_str());
        if (line[std::strlen(line) - 1] != '\n') line[kLineBytes - 2] = '\n';
        count_.store(n);
        Beat();
    }

    // The seed and the last actions, oldest first, with how to replay the walk.
    static std::string Recent() {
        std::string out = Header();
        const uint64_t n = count_.load();
        for (uint64_t i = n > kKept ? n - kKept + 1 : 1; i <= n; ++i) out += lines_[i % kKept];
        return out;
    }

    // Writes Recent() to stderr with write() alone: callable from a signal handler. Once per process.
    static void Dump(const char* why) {
        if (dumped_.exchange(true)) return;
        Write("\n===== monkey: ");
        Write(why);
        Write(" =====\n");
        char header[160];
        std::snprintf(header, sizeof header, "seed %u, %llu actions; replay: SONAVEL_MONKEY_SEED=%u\nlast actions:\n",
                      seed_.load(), static_cast<unsigned long long>(count_.load()), seed_.load());
        Write(header);
        const uint64_t n = count_.load();
        for (uint64_t i = n > kKept ? n - kKept + 1 : 1; i <= n; ++i) Write(lines_[i % kKept]);
        Write("===== end of the monkey's trace =====\n");
    }

    // A sanitizer's report (through its death callback), an abort and, without AddressSanitizer, a crash print
    // the trace before the process ends; a walk that makes no progress for hangSeconds prints it and aborts.
    static void InstallCrashHandlers(int hangSeconds) {
#ifdef SONAVEL_MONKEY_SANITIZED
        __sanitizer_set_death_callback([] { Dump("a sanitizer ended the process"); });
#endif
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGABRT, &action, nullptr);
#ifndef SONAVEL_MONKEY_ASAN
        sigaction(SIGSEGV, &action, nullptr);
        sigaction(SIGBUS, &action, nullptr);
        sigaction(SIGFPE, &action, nullptr);
#endif
        static std::atomic<bool> watching{false};
        if (hangSeconds > 0 && !watching.exchange(true)) {
            std::thread([hangSeconds] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    const int64_t idle = NowSeconds() - lastBeat_.load();
                    if (lastBeat_.load() != 0 && idle > hangSeconds) {
                        Dump("no progress: the walk hangs");
                        std::abort();
                    }
                }
            }).detach();
        }
    }

    // The walk made progress (an action began or ended).
    static void Beat() { lastBeat_.store(NowSeconds()); }
    // No walk runs: the watchdog waits.
    static void Idle() { lastBeat_.store(0); }

private:
    static std::string Header() {
        return "seed " + std::to_string(seed_.load()) + ", " + std::to_string(count_.load()) +
               " actions; replay: SONAVEL_MONKEY_SEED=" + std::to_string(seed_.load()) + "\nlast actions:\n";
    }
    static void Write(const char* text) {
        size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t n = ::write(STDERR_FILENO, text, left);
            if (n <= 0) return;
            text += n;
            left -= size_t(n);
        }
    }
    static void OnSignal(int signal) {
        Dump(signal == SIGABRT ? "the process aborted" : "the process crashed");
        ::raise(signal);  // SA_RESETHAND: the default action now
    }
    static int64_t NowSeconds() {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static inline char lines_[kKept][kLineBytes] = {};
    static inline std::atomic<uint64_t> count_{0};
    static inline std::atomic<uint32_t> seed_{0};
    static inline std::atomic<bool> dumped_{false};
    static inline std::atomic<int64_t> lastBeat_{0};
};

}  // namespace sonavel::monkey
