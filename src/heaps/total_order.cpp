#include "heaps/total_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace varnolith {

namespace {


// A double's bits made into a key whose unsigned order is the total order:
// negative values reversed below the positive ones, so -0.0 comes just
// before +0.0.
inline std::uint64_t order_key(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits >> 63 ? ~bits : bits | 0x8000000000000000ULL;
}

inline double from_order_key(std::uint64_t key) {
    const std::uint64_t bits = key >> 63 ? key & 0x7FFFFFFFFFFFFFFFULL : ~key;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A radix sort of keys, a byte at a time from the lowest, passing over the
// bytes that all keys share: no comparison. `other` is scratch of the same
// size; the sorted keys end in `keys`.
void radix_sort_keys(std::span<std::uint64_t> keys, std::span<std::uint64_t> other) {
    const std::size_t n = keys.size();
    if (n < 2) return;
    std::uint64_t *from = keys.data(), *to = other.data();
    std::size_t counts[8][256] = {};
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) ++counts[b][(from[i] >> (8 * b)) & 0xFF];
    for (int b = 0; b < 8; ++b) {
        std::size_t *c = counts[b];
        if (c[(from[0] >> (8 * b)) & 0xFF] == n) continue;
        std::size_t at = 0;
        for (int d = 0; d < 256; ++d) {
            const std::size_t here = c[d];
            c[d] = at;
            at += here;
        }
        for (std::size_t i = 0; i < n; ++i) to[c[(from[i] >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys.data()) std::copy(from, from + n, keys.data());
}

// The same order as total_less, through the keys.
void radix_sort_total(std::span<double> values) {
    const std::size_t n = values.size();
    std::vector<std::uint64_t> keys(n), other(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = order_key(values[i]);
    radix_sort_keys(keys, other);
    for (std::size_t i = 0; i < n; ++i) values[i] = from_order_key(keys[i]);
}

// The parallel sort's buckets, split at keys drawn evenly from the whole,
// and the ranges of the gathered keys that are counted apart.
constexpr std::size_t kBuckets = 1024, kKeysPerBucket = 256, kSamplePerBucket = 4;
constexpr std::size_t kKeysPerRange = 8192, kMostRanges = 32;
// Below this a bucket is sorted by comparison: the radix passes' counts
// would cost more than the keys.
constexpr std::size_t kSmallBucket = 64;

}  // namespace

bool total_less(double a, double b) {
    return a < b || (a == b && std::signbit(a) && !std::signbit(b));
}

void sort_total(std::span<double> values) { radix_sort_total(values); }

// Keys made in place part by part, then one pass of buckets over the top
// bits (counted per range, so every range scatters on its own), and the
// buckets that hold the `count` smallest sorted each by itself. The result
// is the keys in their order, whatever the split into tasks: equal keys are
// equal bits.
std::vector<double> smallest_sorted(std::span<const std::span<const double>> parts, std::size_t count,
                                    const ParallelFor &each) {
    std::vector<std::size_t> start(parts.size() + 1, 0);
    for (std::size_t p = 0; p < parts.size(); ++p) start[p + 1] = start[p] + parts[p].size();
    const std::size_t n = start.back();
    if (n == 0 || count == 0) return {};
    // Buckets of equal widths of key between two keys near the ends of a
    // sample spread over the whole, those beyond in the first and the last:
    // the values crowd into few binades, over which the keys are near
    // linear, and a lone extreme does not stretch the buckets.
    std::size_t nBuckets = 1;
    while (nBuckets < kBuckets && nBuckets * kKeysPerBucket * 2 <= n) nBuckets *= 2;
    std::vector<std::uint64_t> sample(nBuckets * kSamplePerBucket);
    for (std::size_t i = 0, p = 0; i < sample.size(); ++i) {
        const std::size_t at = i * (n / sample.size());
        while (start[p + 1] <= at) ++p;
        sample[i] = order_key(parts[p][at - start[p]]);
    }
    std::sort(sample.begin(), sample.end());
    const std::uint64_t low = sample[sample.size() / 64], spread = sample[sample.size() - 1 - sample.size() / 64] - low;
    int shift = 0;
    while ((spread >> shift) >= nBuckets) ++shift;
    const auto bucket = [&](std::uint64_t key) {
        const std::uint64_t b = key < low ? 0 : (key - low) >> shift;
        return static_cast<std::size_t>(b < nBuckets ? b : nBuckets - 1);
    };

    // Ranges of whole parts, each made into keys and counted by one task.
    std::vector<std::size_t> rangeEnd;
    for (std::size_t p = 0; p < parts.size(); ++p)
        if (start[p + 1] - start[rangeEnd.empty() ? 0 : rangeEnd.back()] >= std::max(n / kMostRanges, kKeysPerRange) ||
            p + 1 == parts.size())
            rangeEnd.push_back(p + 1);
    const std::size_t nRanges = rangeEnd.size();
    const auto range_start = [&](std::size_t r) { return start[r == 0 ? 0 : rangeEnd[r - 1]]; };
    const std::unique_ptr<std::uint64_t[]> keys(new std::uint64_t[n]);
    std::vector<std::size_t> counts(nRanges * nBuckets, 0);
    run_tasks(each, nRanges, [&](std::size_t r) {
        std::size_t *c = &counts[r * nBuckets];
        for (std::size_t p = r == 0 ? 0 : rangeEnd[r - 1]; p < rangeEnd[r]; ++p) {
            std::uint64_t *k = keys.get() + start[p];
            for (std::size_t i = 0; i < parts[p].size(); ++i) {
                k[i] = order_key(parts[p][i]);
                ++c[bucket(k[i])];
            }
        }
    });
    // Bucket b starts at bucketStart[b] in the output, and range r's keys of
    // it after those of the ranges before; only the buckets up to the one
    // holding the count-th smallest are kept.
    std::vector<std::size_t> bucketStart(nBuckets + 1, 0);
    std::size_t kept = nBuckets;
    for (std::size_t b = 0; b < nBuckets; ++b) {
        std::size_t at = bucketStart[b];
        for (std::size_t r = 0; r < nRanges; ++r) {
            const std::size_t here = counts[r * nBuckets + b];
            counts[r * nBuckets + b] = at;
            at += here;
        }
        bucketStart[b + 1] = at;
        if (at >= count && kept == nBuckets) kept = b + 1;
    }
    const std::size_t m = bucketStart[kept];
    const std::unique_ptr<std::uint64_t[]> sorted(new std::uint64_t[m]);
    run_tasks(each, nRanges, [&](std::size_t r) {
        std::size_t *at = &counts[r * nBuckets];
        for (std::size_t i = range_start(r); i < range_start(r + 1); ++i) {
            const std::size_t b = bucket(keys[i]);
            if (b < kept) sorted[at[b]++] = keys[i];
        }
    });
    // Groups of whole buckets of about equal size, one task each, that also
    // write their values out; the keys' first copy is the scratch of each
    // bucket's sort.
    std::vector<std::size_t> groupEnd;
    const std::size_t perGroup = std::max<std::size_t>(m / (4 * kMostRanges), kKeysPerRange);
    for (std::size_t b = 0; b < kept; ++b)
        if (bucketStart[b + 1] - bucketStart[groupEnd.empty() ? 0 : groupEnd.back()] >= perGroup || b + 1 == kept)
            groupEnd.push_back(b + 1);
    std::vector<double> out(std::min(count, m));
    run_tasks(each, groupEnd.size(), [&](std::size_t g) {
        const std::size_t firstBucket = g == 0 ? 0 : groupEnd[g - 1];
        for (std::size_t b = firstBucket; b < groupEnd[g]; ++b) {
            const std::size_t first = bucketStart[b], size = bucketStart[b + 1] - first;
            const std::span<std::uint64_t> these(sorted.get() + first, size);
            if (size < kSmallBucket) std::sort(these.begin(), these.end());
            else radix_sort_keys(these, std::span<std::uint64_t>(keys.get() + first, size));
        }
        const std::size_t end = std::min(bucketStart[groupEnd[g]], out.size());
        for (std::size_t i = bucketStart[firstBucket]; i < end; ++i) out[i] = from_order_key(sorted[i]);
    });
    return out;
}

std::vector<double> sorted_defined(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const double v : values)
        if (v < INFINITY) out.push_back(v);
    sort_total(out);
    return out;
}

}  // namespace varnolith
