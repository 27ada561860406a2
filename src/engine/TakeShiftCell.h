// A take's frame count that several threads share once it is known (the frames dropped from the
// take's start, what the stream's clock said of its round trip): the take and its value in one
// atomic, so that no thread ever reads one take's value as another's.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace sonavel {

// Every method: any thread (the audio thread included), never blocks, never allocates. Values are
// published with release and read with acquire.
class TakeShiftCell {
public:
    // Before the take's start command is sent: take gen's value is not known yet.
    void Open(uint32_t gen) noexcept { value_.store(Value{gen, kUnknown}, std::memory_order_release); }
    // Fixes take gen's value unless it is fixed already (a negative one counts as 0); returns the
    // value in force, 0 when the cell has moved on to another take. Whichever side gets there
    // first decides, once.
    int64_t Decide(uint32_t gen, int64_t frames) noexcept {
        const int32_t wanted = Clamp(std::max<int64_t>(frames, 0));
        Value expected{gen, kUnknown};
        if (value_.compare_exchange_strong(expected, Value{gen, wanted}, std::memory_order_acq_rel)) return wanted;
        return expected.gen == gen ? expected.frames : 0;
    }
    // Sets take gen's value whatever it was (frames >= -1; -1 is a value of its own).
    void Publish(uint32_t gen, int64_t frames) noexcept {
        value_.store(Value{gen, Clamp(std::max<int64_t>(frames, -1))}, std::memory_order_release);
    }
    // Take gen's value; nullopt until it is known, or when the cell belongs to another take.
    std::optional<int64_t> Read(uint32_t gen) const noexcept {
        const Value value = value_.load(std::memory_order_acquire);
        if (value.gen != gen || value.frames == kUnknown) return std::nullopt;
        return value.frames;
    }

private:
    // A shift is below a second of frames: 32 bits hold it with the take's number in one word.
    // Aligned as a word, or the compiler may reach the atomic through libatomic's locked calls.
    struct alignas(8) Value {
        uint32_t gen = 0;
        int32_t frames = 0;
    };
    static constexpr int32_t kUnknown = std::numeric_limits<int32_t>::min();
    static int32_t Clamp(int64_t frames) {
        return int32_t(std::min<int64_t>(frames, std::numeric_limits<int32_t>::max()));
    }

    std::atomic<Value> value_{Value{0, kUnknown}};
    static_assert(std::atomic<Value>::is_always_lock_free, "the audio thread decides in it");
};

}  // namespace sonavel
