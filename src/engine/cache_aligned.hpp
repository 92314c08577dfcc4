// Vectors whose storage starts on a cache line. Arrays cut into per-task
// stretches by the engine's strips and tiles are kept in these, so that two
// tasks on different cores never write the same line at a stretch's border.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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
// more lines than it must.
template <class T>
AlignedArray<T> aligned_zeros(std::size_t count) {
    const std::size_t bytes = (count * sizeof(T) + 63) / 64 * 64;
    auto *p = static_cast<T *>(std::aligned_alloc(64, bytes > 0 ? bytes : 64));
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, bytes);
    return AlignedArray<T>(p);
}

}  // namespace varnolith
