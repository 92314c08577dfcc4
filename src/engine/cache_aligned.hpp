// Vectors whose storage starts on a cache line. Arrays cut into per-task
// stretches by the engine's strips and tiles are kept in these, so that two
// tasks on different cores never write the same line at a stretch's border.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/parallel_for.hpp"

namespace varnolith {

constexpr std::size_t kCacheLine = 64;

template <class T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U> &) {}

    T *allocate(std::size_t n) {
        return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t{kCacheLine}));
    }
    void deallocate(T *p, std::size_t) { ::operator delete(p, std::align_val_t{kCacheLine}); }

    template <class U>
    bool operator==(const CacheLineAllocator<U> &) const {
        return true;
    }
};

template <class T>
using CacheAlignedVector = std::vector<T, CacheLineAllocator<T>>;

struct AlignedFree {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using AlignedArray = std::unique_ptr<T[], AlignedFree>;
using AlignedDoubles = AlignedArray<double>;

// count zeros on 64-byte lines: a block's row of a panel never straddles
// more lines than it must. Given `each`, the zeros are written by it a few
// megabytes a task: the first touch of fresh memory costs about a
// millisecond a megabyte on one core of the machines we measure on, and
// goes about 2.5 times as fast over threads.
template <class T>
AlignedArray<T> aligned_zeros(std::size_t count, const ParallelFor &each = {}) {
    constexpr std::size_t kStretch = std::size_t{4} << 20;
    const std::size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
    auto *p = static_cast<T *>(std::aligned_alloc(64, bytes > 0 ? bytes : 64));
    if (!p) throw std::bad_alloc();
    AlignedArray<T> out(p);
    run_tasks(each, (bytes + kStretch - 1) / kStretch, [&](std::size_t i) {
        const std::size_t first = i * kStretch;
        std::memset(reinterpret_cast<char *>(p) + first, 0, std::min(kStretch, bytes - first));
    });
    return out;
}

}  // namespace varnolith
