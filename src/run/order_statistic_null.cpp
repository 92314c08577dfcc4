#include "run/order_statistic_null.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "run/worker_pool.hpp"

namespace varnolith {

namespace {

inline std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;

// Uniform in [0, 1).
// Below 2^53, converted as a signed value: one instruction instead of the
// branches of an unsigned 64-bit conversion.
inline double to_double(std::uint64_t x) { return static_cast<double>(static_cast<std::int64_t>(x)); }

inline double unit(KeyedStream &s) { return to_double(s.next() >> 11) * kTwoToMinus53; }

// Below this shape a product of uniforms is cheaper than a rejection step.
constexpr long long kSmallShape = 4;

}  // namespace

KeyedStream::KeyedStream(std::uint32_t seed, std::uint64_t simulation, std::uint64_t item)
    : state_(mix64(mix64(std::uint64_t{seed} * kGolden + simulation) + item * kGolden + 1)) {}

std::uint64_t KeyedStream::next() {
    state_ += kGolden;
    return mix64(state_);
}

// The polar method: a point uniform in the unit disc, scaled, gives two
// normals; no trigonometric function is needed.
double KeyedStream::normal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    for (;;) {
        const double u = 2 * unit(*this) - 1;
        const double v = 2 * unit(*this) - 1;
        const double q = u * u + v * v;
        if (q >= 1 || q == 0) continue;
        const double f = std::sqrt(-2 * log_basic(q) / q);
        spare_ = v * f;
        hasSpare_ = true;
        return u * f;
    }
}

double KeyedStream::open_unit() { return to_double((next() >> 11) + 1) * kTwoToMinus53; }

namespace {

// log m for m in [sqrt(1/2), sqrt(2)) by the series of 2 atanh(s), s = (m - 1)
// / (m + 1), |s| < 0.1716: the terms fall by s^2 < 0.0295 each, so 13 of them
// reach below 2^-60 of the first. Slow; it only fills the table below, at
// compile time, where each operation rounds as it does at run time.
constexpr double log_by_series(double m) {
    // 1 / n as constants: a division rounds the same at compile time as at
    // run time, so they are the same bits on every machine.
    constexpr double kInverseOdd[] = {1.0 / 25, 1.0 / 23, 1.0 / 21, 1.0 / 19, 1.0 / 17, 1.0 / 15,
                                             1.0 / 13, 1.0 / 11, 1.0 / 9,  1.0 / 7,  1.0 / 5,  1.0 / 3};
    const double s = (m - 1) / (m + 1);
    const double s2 = s * s;
    double sum = 0;
    for (const double c : kInverseOdd) sum = (sum + c) * s2;
    return 2 * s + 2 * s * sum;
}

// m = c (1 + r) with c = j / 256 the grid point nearest m, |r| < 0.0028:
// log m = log c + log(1 + r), the second a short series without division.
constexpr int kGrid = 256;
constexpr int kFirst = 181, kLast = 363;  // j for m in [sqrt(1/2), sqrt(2))

struct LogTable {
    double logC[kLast - kFirst + 1] = {};
    double inverseC[kLast - kFirst + 1] = {};
    constexpr LogTable() {
        for (int j = kFirst; j <= kLast; ++j) {
            const double c = static_cast<double>(j) / kGrid;  // exact
            logC[j - kFirst] = log_by_series(c);
            inverseC[j - kFirst] = kGrid / static_cast<double>(j);
        }
    }
};

constexpr LogTable kLogTable;

}  // namespace

double log_basic(double x) {
    if (!(x > 0)) return x == 0 ? -INFINITY : NAN;
    if (x == INFINITY) return x;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    long long e = static_cast<long long>((bits >> 52) & 0x7FF);
    if (e == 0) {  // subnormal: scale into the normal range first
        x *= 18014398509481984.0;  // 2^54
        std::memcpy(&bits, &x, sizeof bits);
        e = static_cast<long long>((bits >> 52) & 0x7FF) - 54;
    }
    e -= 1023;
    // x = 2^e * m with m in [sqrt(1/2), sqrt(2)).
    bits = (bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++e;
    }
    const LogTable &t = kLogTable;
    const int j = std::clamp(static_cast<int>(m * kGrid + 0.5), kFirst, kLast);
    // m - c is exact (the two are within a factor 2), and c = 1 gives r = m - 1.
    const double r = (m - static_cast<double>(j) / kGrid) * t.inverseC[j - kFirst];
    // log(1 + r) = r - r^2 / 2 + ... ; r^8 / 8 < 2^-60 |r|.
    const double p = (((((1.0 / 7 * r - 1.0 / 6) * r + 1.0 / 5) * r - 1.0 / 4) * r + 1.0 / 3) * r - 1.0 / 2) * r;
    const double logM = t.logC[j - kFirst] + (r + r * p);
    // ln 2 split so that e * kLn2High is exact for |e| < 2^11.
    constexpr double kLn2High = 6.93147180369123816490e-01;
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    const double de = static_cast<double>(e);
    return de * kLn2High + (de * kLn2Low + logM);
}

GammaDraw::GammaDraw(long long shape) : shape_(shape) {
    if (shape >= kSmallShape) {
        d_ = static_cast<double>(shape) - 1.0 / 3;
        c_ = 1 / std::sqrt(9 * d_);
    }
}

double GammaDraw::operator()(KeyedStream &s) const {
    if (shape_ < kSmallShape) {
        double product = 1;
        for (long long i = 0; i < shape_; ++i) product *= s.open_unit();
        return -log_basic(product);
    }
    // Marsaglia and Tsang's rejection from a transformed normal (exact).
    for (;;) {
        double x, v;
        do {
            x = s.normal();
            v = 1 + c_ * x;
        } while (v <= 0);
        v = v * v * v;
        const double u = s.open_unit();
        const double x2 = x * x;
        if (u < 1 - 0.0331 * (x2 * x2)) return d_ * v;
        if (log_basic(u) < 0.5 * x2 + d_ * (1 - v + log_basic(v))) return d_ * v;
    }
}

namespace {

constexpr int kDrawsPerTask = 2048;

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

void run_tasks(const ParallelFor &each, std::size_t count, const std::function<void(std::size_t)> &f) {
    if (each) each(count, f);
    else
        for (std::size_t i = 0; i < count; ++i) f(i);
}

// The parallel sort's buckets, split at keys drawn evenly from the whole,
// and the ranges of the gathered keys that are counted apart.
constexpr std::size_t kBuckets = 1024, kKeysPerBucket = 256, kSamplePerBucket = 4;
constexpr std::size_t kKeysPerRange = 8192, kMostRanges = 32;
// Below this a bucket is sorted by comparison: the radix passes' counts
// would cost more than the keys.
constexpr std::size_t kSmallBucket = 64;

inline std::uint64_t rank_of(double fraction, std::uint64_t P) {
    if (P == 0) return 0;
    const auto r = static_cast<std::uint64_t>(fraction * static_cast<double>(P));
    return r < P ? r : P - 1;
}

}  // namespace

OrderStatisticDraws draw_order_statistics(int nGenes, int k, int nSimulations, std::uint32_t seed,
                                          WorkerPool &workers) {
    OrderStatisticDraws out;
    out.nGenes = nGenes;
    out.k = k;
    if (nSimulations <= 0 || nGenes < 2 || k < 1 || k > nGenes - 1) return out;
    out.fractions.assign(static_cast<std::size_t>(nSimulations),
                         std::vector<double>(static_cast<std::size_t>(nGenes)));
    // The k-th smallest of N = nGenes - 1 draws.
    const BetaDraw beta(k, static_cast<long long>(nGenes) - k);
    const std::size_t perSimulation = (static_cast<std::size_t>(nGenes) + kDrawsPerTask - 1) / kDrawsPerTask;
    workers.run(perSimulation * static_cast<std::size_t>(nSimulations), [&](std::size_t task) {
        const std::size_t sim = task / perSimulation;
        const int g0 = static_cast<int>(task % perSimulation) * kDrawsPerTask;
        const int g1 = std::min(nGenes, g0 + kDrawsPerTask);
        double *f = out.fractions[sim].data();
        KeyedStream stream(seed, sim, static_cast<std::uint64_t>(g0));
        for (int g = g0; g < g1; ++g) f[g] = beta(stream);
    });
    workers.run(out.fractions.size(), [&](std::size_t sim) { radix_sort_total(out.fractions[sim]); });
    return out;
}

std::uint64_t entries_reached(const OrderStatisticDraws &draws, std::uint64_t P) {
    if (P == 0) return 0;
    std::uint64_t most = 0;
    for (const auto &f : draws.fractions)
        if (!f.empty()) most = std::max(most, rank_of(f.back(), P) + 1);
    return most;
}

std::vector<std::vector<double>> order_statistic_nulls(const OrderStatisticDraws &draws,
                                                       std::span<const double> smallest,
                                                       std::uint64_t P) {
    std::vector<std::vector<double>> out(draws.fractions.size());
    for (std::size_t s = 0; s < out.size(); ++s) {
        const auto &f = draws.fractions[s];
        out[s].resize(f.size());
        for (std::size_t g = 0; g < f.size(); ++g) {
            const std::uint64_t r = rank_of(f[g], P);
            out[s][g] = r < smallest.size() ? smallest[static_cast<std::size_t>(r)] : INFINITY;
        }
    }
    return out;
}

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
