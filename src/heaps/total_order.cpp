#include "heaps/total_order.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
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

// Insertion, a key already after its predecessor passed over with one
// comparison: after the buckets below nearly every key is.
inline void insertion_sort_keys(std::uint64_t *keys, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint64_t key = keys[i];
        if (keys[i - 1] <= key) continue;
        std::size_t j = i;
        for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
        keys[j] = key;
    }
}

// The whole sort's buckets: a few keys each, so that most are sorted by a
// few comparisons; a bucket past kFewKeys is bucketed again over its own
// range, which a cluster or a lone extreme narrows, and past kMostDepth
// levels (keys spread so that every level leaves a crowd) sorted by radix.
constexpr std::size_t kSortBucketsPerKey = 2, kFewKeys = 16;
constexpr int kMostDepth = 3;
__extension__ typedef unsigned __int128 Wide;

void bucket_sort_in_place(std::uint64_t *keys, std::uint64_t *scratch, std::size_t n, int depth);

// Scatters the n keys of `from` into `to` by buckets of equal width of key
// between their least and greatest, then sorts each bucket where it lies
// (`from` its scratch): the sorted keys end in `to`. Equal keys are equal
// bits, so the result cannot depend on how the buckets fell.
void bucket_sort_into(std::uint64_t *from, std::uint64_t *to, std::size_t n, int depth) {
    assert(n < (std::size_t{1} << 32));
    std::uint64_t low = from[0], high = from[0];
    for (std::size_t i = 1; i < n; ++i) {
        low = std::min(low, from[i]);
        high = std::max(high, from[i]);
    }
    if (low == high || n <= kFewKeys) {
        std::copy(from, from + n, to);
        if (low != high) insertion_sort_keys(to, n);
        return;
    }
    // Bucket (key - low) * nBuckets / (range + 1), by a multiplication
    // rather than a shift, so that the count of buckets need not be a power
    // of two: below range + 1 always.
    const std::uint64_t range = high - low;
    const std::uint64_t target = std::max<std::uint64_t>(n * kSortBucketsPerKey, 2);
    const std::size_t nBuckets = static_cast<std::size_t>(range < target ? range + 1 : target);
    const Wide scale = range < target ? Wide{1} << 64 : (Wide{nBuckets} << 64) / (Wide{range} + 1);
    const auto bucket = [&](std::uint64_t key) {
        return static_cast<std::size_t>((Wide{key - low} * scale) >> 64);
    };
    // 32-bit positions: bucket_sort_total sorts at most kMostBucketed keys
    // here, and the counts are the sort's largest scratch.
    std::vector<std::uint32_t> start(nBuckets + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++start[bucket(from[i]) + 1];
    std::uint32_t most = 0;
    for (std::size_t b = 0; b < nBuckets; ++b) {
        most = std::max(most, start[b + 1]);
        start[b + 1] += start[b];
    }
    // Each start moves on to its bucket's end, which is the next one's start.
    for (std::size_t i = 0; i < n; ++i) to[start[bucket(from[i])]++] = from[i];
    // A crowded bucket is sorted apart; then one insertion pass over the
    // whole, in which a key moves only within its bucket: the keys of
    // buckets of one or two are in order after a comparison that is
    // nearly always foreseen.
    for (std::size_t b = 0; b < nBuckets && most > kFewKeys; ++b) {
        const std::size_t first = b == 0 ? 0 : start[b - 1], size = start[b] - first;
        if (size > kFewKeys) bucket_sort_in_place(to + first, from + first, size, depth + 1);
    }
    insertion_sort_keys(to, n);
}

void bucket_sort_in_place(std::uint64_t *keys, std::uint64_t *scratch, std::size_t n, int depth) {
    if (depth > kMostDepth) {
        radix_sort_keys(std::span<std::uint64_t>(keys, n), std::span<std::uint64_t>(scratch, n));
        return;
    }
    bucket_sort_into(keys, scratch, n, depth);
    std::copy(scratch, scratch + n, keys);
}

// Up to this many keys the buckets' counts (two per key) and the scratch
// stay in a core's cache; past it the radix passes, over 256 counts each.
constexpr std::size_t kMostBucketed = std::size_t{1} << 17;

void radix_sort_total(std::span<double> values) {
    const std::size_t n = values.size();
    std::vector<std::uint64_t> keys(n), other(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = order_key(values[i]);
    radix_sort_keys(keys, other);
    for (std::size_t i = 0; i < n; ++i) values[i] = from_order_key(keys[i]);
}

// The same order as total_less, through the keys.
void bucket_sort_total(std::span<double> values) {
    const std::size_t n = values.size();
    if (n < 2) return;
    if (n > kMostBucketed) {
        radix_sort_total(values);
        return;
    }
    // Scratch of the call's own, uninitialised: kept per thread, it would
    // stay in memory for as long as the threads after the last sort.
    const auto keys = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    const auto sorted = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = order_key(values[i]);
    bucket_sort_into(keys.get(), sorted.get(), n, 0);
    for (std::size_t i = 0; i < n; ++i) values[i] = from_order_key(sorted[i]);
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

void sort_total(std::span<double> values) { bucket_sort_total(values); }

namespace {

inline std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

// Most significant digit first, in place: the values of each digit's bucket
// swapped into it in cycles, then each bucket on the next digit. A
// non-negative double's bits rise with its value, so the bits alone order
// them; the digits start at the highest bit in which the bucket's values
// differ. Few values are sorted by comparison.
void radix_in_place(double *v, std::size_t n) {
    // Below these a bucket's counts cost more than comparisons.
    constexpr std::size_t kInsertion = 24, kCompared = 256;
    if (n <= kInsertion) {
        for (std::size_t i = 1; i < n; ++i) {
            const double x = v[i];
            std::size_t j = i;
            for (; j > 0 && bits_of(v[j - 1]) > bits_of(x); --j) v[j] = v[j - 1];
            v[j] = x;
        }
        return;
    }
    if (n <= kCompared) {
        std::sort(v, v + n, [](double a, double b) { return bits_of(a) < bits_of(b); });
        return;
    }
    std::uint64_t differ = 0;
    const std::uint64_t first = bits_of(v[0]);
    for (std::size_t i = 1; i < n; ++i) differ |= bits_of(v[i]) ^ first;
    if (differ == 0) return;
    const int top = 63 - std::countl_zero(differ);
    const int shift = std::max(0, top - 7);
    const auto digit = [&](double x) { return static_cast<std::size_t>((bits_of(x) >> shift) & 0xFF); };
    std::size_t count[256] = {}, head[256], tail[256];
    for (std::size_t i = 0; i < n; ++i) ++count[digit(v[i])];
    for (std::size_t d = 0, at = 0; d < 256; ++d) {
        head[d] = at;
        at += count[d];
        tail[d] = at;
    }
    for (std::size_t d = 0; d < 256; ++d)
        while (head[d] < tail[d]) {
            double x = v[head[d]];
            for (std::size_t e = digit(x); e != d; e = digit(x)) std::swap(x, v[head[e]++]);
            v[head[d]++] = x;
        }
    if (shift == 0) return;
    for (std::size_t d = 0, at = 0; d < 256; at += count[d], ++d) radix_in_place(v + at, count[d]);
}

}  // namespace

void sort_non_negative(std::span<double> values) {
    constexpr std::size_t kInPlaceFrom = std::size_t{1} << 15;
    if (values.size() < kInPlaceFrom) bucket_sort_total(values);
    else radix_in_place(values.data(), values.size());
}

namespace {

// Where each part starts in the whole: start[p], and start.back() = n.
std::vector<std::size_t> part_starts(std::span<const std::span<const double>> parts) {
    std::vector<std::size_t> start(parts.size() + 1, 0);
    for (std::size_t p = 0; p < parts.size(); ++p) start[p + 1] = start[p] + parts[p].size();
    return start;
}

// Buckets of equal widths of key between two keys near the ends of a sample
// spread over the whole, those beyond in the first and the last: the values
// crowd into few binades, over which the keys are near linear, and a lone
// extreme does not stretch the buckets.
struct Buckets {
    std::size_t count = 1;
    std::uint64_t low = 0;
    int shift = 0;

    std::size_t of(std::uint64_t key) const {
        const std::uint64_t b = key < low ? 0 : (key - low) >> shift;
        return static_cast<std::size_t>(b < count ? b : count - 1);
    }
};

Buckets choose_buckets(std::span<const std::span<const double>> parts, std::span<const std::size_t> start) {
    const std::size_t n = start.back();
    Buckets b;
    while (b.count < kBuckets && b.count * kKeysPerBucket * 2 <= n) b.count *= 2;
    std::vector<std::uint64_t> sample(b.count * kSamplePerBucket);
    for (std::size_t i = 0, p = 0; i < sample.size(); ++i) {
        const std::size_t at = i * (n / sample.size());
        while (start[p + 1] <= at) ++p;
        sample[i] = order_key(parts[p][at - start[p]]);
    }
    std::sort(sample.begin(), sample.end());
    b.low = sample[sample.size() / 64];
    const std::uint64_t spread = sample[sample.size() - 1 - sample.size() / 64] - b.low;
    while ((spread >> b.shift) >= b.count) ++b.shift;
    return b;
}

// Ranges of whole parts, each made into keys and counted by one task: the
// end (a part index) of every range.
std::vector<std::size_t> part_ranges(std::span<const std::size_t> start) {
    const std::size_t nParts = start.size() - 1, n = start.back();
    std::vector<std::size_t> rangeEnd;
    for (std::size_t p = 0; p < nParts; ++p)
        if (start[p + 1] - start[rangeEnd.empty() ? 0 : rangeEnd.back()] >= std::max(n / kMostRanges, kKeysPerRange) ||
            p + 1 == nParts)
            rangeEnd.push_back(p + 1);
    return rangeEnd;
}

// Turns the counts of every range and bucket into where each range writes
// its first key of each bucket; bucketStart[b] is where bucket b starts in
// the output. Returns how many buckets hold the `count` smallest keys.
std::size_t place_buckets(std::vector<std::size_t> &counts, std::size_t nRanges, std::size_t nBuckets,
                          std::size_t count, std::vector<std::size_t> &bucketStart) {
    bucketStart.assign(nBuckets + 1, 0);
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
    return kept;
}

// Groups of whole buckets of about equal size, one task each: the end (a
// bucket index) of every group.
std::vector<std::size_t> bucket_groups(std::span<const std::size_t> bucketStart, std::size_t kept) {
    std::vector<std::size_t> groupEnd;
    const std::size_t perGroup = std::max<std::size_t>(bucketStart[kept] / (4 * kMostRanges), kKeysPerRange);
    for (std::size_t b = 0; b < kept; ++b)
        if (bucketStart[b + 1] - bucketStart[groupEnd.empty() ? 0 : groupEnd.back()] >= perGroup || b + 1 == kept)
            groupEnd.push_back(b + 1);
    return groupEnd;
}

}  // namespace

// Keys made in place part by part, then one pass of buckets over the top
// bits (counted per range, so every range scatters on its own), and the
// buckets that hold the `count` smallest sorted each by itself. The result
// is the keys in their order, whatever the split into tasks: equal keys are
// equal bits.
std::vector<double> smallest_sorted(std::span<const std::span<const double>> parts, std::size_t count,
                                    const ParallelFor &each) {
    const std::vector<std::size_t> start = part_starts(parts);
    const std::size_t n = start.back();
    if (n == 0 || count == 0) return {};
    const Buckets buckets = choose_buckets(parts, start);
    const std::size_t nBuckets = buckets.count;

    // Keys and their counts per range and bucket.
    const std::vector<std::size_t> rangeEnd = part_ranges(start);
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
                ++c[buckets.of(k[i])];
            }
        }
    });

    // The keys of the buckets that hold the count smallest, scattered in
    // bucket order, range by range.
    std::vector<std::size_t> bucketStart;
    const std::size_t kept = place_buckets(counts, nRanges, nBuckets, count, bucketStart);
    const std::size_t m = bucketStart[kept];
    const std::unique_ptr<std::uint64_t[]> sorted(new std::uint64_t[m]);
    run_tasks(each, nRanges, [&](std::size_t r) {
        std::size_t *at = &counts[r * nBuckets];
        for (std::size_t i = range_start(r); i < range_start(r + 1); ++i) {
            const std::size_t b = buckets.of(keys[i]);
            if (b < kept) sorted[at[b]++] = keys[i];
        }
    });

    // Each group sorts its buckets, the keys' first copy their scratch, and
    // writes its values out.
    const std::vector<std::size_t> groupEnd = bucket_groups(bucketStart, kept);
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
