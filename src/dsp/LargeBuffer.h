// Sample-sized working buffers (tens of megabytes for a song) backed by large memory pages
// where the system offers them: touching them first then costs a few faults, not thousands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sonavel::dsp {

// A vector of count copies of value whose storage was advised to use large pages before it
// was first written.
template <typename T>
std::vector<T> LargeBuffer(size_t count, T value = T{}) {
    std::vector<T> buffer;
    buffer.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kPage = 4096, kLargePage = uintptr_t(2) << 20;
    const auto address = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t head = (kPage - (address & (kPage - 1))) & (kPage - 1);
    const uintptr_t total = count * sizeof(T);
    if (total > head && total - head > kLargePage) {
        // Advice only: the buffer works the same where it is not taken.
        madvise(reinterpret_cast<char*>(buffer.data()) + head, (total - head) & ~(kPage - 1), MADV_HUGEPAGE);
    }
#endif
    buffer.assign(count, value);
    return buffer;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

// count zeros taken from the system's zero pages: no time goes into filling them however large the
// buffer (a render that must start at once), and pages are touched only where written.
template <typename T>
ZeroedArray<T> ZeroedBuffer(size_t count) {
    static_assert(std::is_trivial_v<T>);
    void* p = std::calloc(count > 0 ? count : 1, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return ZeroedArray<T>(static_cast<T*>(p));
}

}  // namespace sonavel::dsp
