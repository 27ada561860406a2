// Lock-free single-producer/single-consumer queues between the GUI, the audio thread and the writer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace sonavel {

// Fixed-capacity queue of small trivially copyable items. One thread pushes, one pops;
// neither ever blocks or allocates. Items pushed with Stage become visible to the consumer
// all at once at the next Publish, so a batch of commands is seen together.
template <typename T, size_t Capacity>
class SpscQueue {
    static_assert(std::is_trivially_copyable_v<T>, "items cross threads by copy");
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    // Producer: writes an item without making it visible. False when the queue is full.
    bool Stage(const T& item) noexcept {
        const size_t head = head_.load(std::memory_order_acquire);
        if (staged_ - head >= Capacity) return false;
        items_[staged_ & (Capacity - 1)] = item;
        ++staged_;
        return true;
    }
    // Producer: makes every staged item visible in one step.
    void Publish() noexcept { tail_.store(staged_, std::memory_order_release); }
    bool Push(const T& item) noexcept {
        if (!Stage(item)) return false;
        Publish();
        return true;
    }
    // Producer: items staged but not yet published.
    size_t StagedCount() const noexcept { return staged_ - tail_.load(std::memory_order_relaxed); }

    // Consumer.
    bool Pop(T& item) noexcept {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = items_[head & (Capacity - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Capacity> items_{};
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) size_t staged_ = 0;  // producer only
};

// Ring of samples with a capacity fixed at construction (the only allocation).
// One thread writes, one reads; partial writes and reads return how much was moved.
template <typename T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit SpscRing(size_t capacity) : capacity_(capacity), data_(std::make_unique<T[]>(capacity)) {}

    size_t Capacity() const noexcept { return capacity_; }

    // Producer.
    size_t Write(const T* values, size_t count) noexcept {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        const size_t free = capacity_ - (tail - head_.load(std::memory_order_acquire));
        const size_t n = count < free ? count : free;
        for (size_t i = 0; i < n; ++i) data_[(tail + i) % capacity_] = values[i];
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }
    // Consumer.
    size_t Read(T* values, size_t count) noexcept {
        const size_t head = head_.load(std::memory_order_relaxed);
        const size_t avail = tail_.load(std::memory_order_acquire) - head;
        const size_t n = count < avail ? count : avail;
        for (size_t i = 0; i < n; ++i) values[i] = data_[(head + i) % capacity_];
        head_.store(head + n, std::memory_order_release);
        return n;
    }
    // Producer: room left for Write.
    size_t Free() const noexcept {
        return capacity_ - (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
    }
    size_t Available() const noexcept {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }

private:
    size_t capacity_;
    std::unique_ptr<T[]> data_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace sonavel
