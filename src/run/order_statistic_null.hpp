// The null drawn from its law: a pseudo-gene's k-th smallest of N = nGenes - 1
// independent draws from a sorted pool of P distances is the pool entry of
// rank floor(B * P), B ~ Beta(k, N - k + 1), exact in distribution. One draw
// per pseudo-gene replaces N of them.
//
// Everything here is built from + - * / sqrt and integer arithmetic, compiled
// without contraction, so that no difference between maths libraries can
// change a bit of a result; each pseudo-gene draws from its own counter-based
// stream, so no result depends on which thread draws it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "run/pair_kernels.hpp"

namespace varnolith {

class WorkerPool;

// SplitMix64 started from a key: a stream of 64-bit values that any thread
// can open at any (seed, simulation, pseudo-gene) without drawing the
// streams before it.
class KeyedStream {
public:
    KeyedStream(std::uint32_t seed, std::uint64_t simulation, std::uint64_t item);
    std::uint64_t next();
    // Uniform in (0, 1], a multiple of 2^-53.
    double open_unit();
    // A standard normal; they come in pairs, so every other call draws none.
    double normal();

private:
    std::uint64_t state_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

// The natural logarithm of x > 0 from the bits of x and a series: the same
// result on every machine. 0 gives -inf.
double log_basic(double x);

// Gamma(shape) for a whole shape >= 1, its constants worked out once.
class GammaDraw {
public:
    explicit GammaDraw(long long shape);
    double operator()(KeyedStream &stream) const;

private:
    long long shape_;
    double d_ = 0.0, c_ = 0.0;
};

// B ~ Beta(a, b) as X / (X + Y), X ~ Gamma(a), Y ~ Gamma(b).
class BetaDraw {
public:
    BetaDraw(long long a, long long b) : x_(a), y_(b) {}
    double operator()(KeyedStream &stream) const {
        const double x = x_(stream);
        const double y = y_(stream);
        return x / (x + y);
    }

private:
    GammaDraw x_, y_;
};

// B of every pseudo-gene of every simulation, each simulation's ascending.
// Depends on nothing but the four arguments: each block of a fixed number of
// pseudo-genes of a simulation draws from its own stream.
struct OrderStatisticDraws {
    int nGenes = 0;
    int k = 0;
    std::vector<std::vector<double>> fractions;  // per simulation, nGenes values in (0, 1)
};

OrderStatisticDraws draw_order_statistics(int nGenes, int k, int nSimulations, std::uint32_t seed,
                                          WorkerPool &workers);

// How many of the smallest pool entries the draws can reach in a pool of P:
// the largest rank plus 1. It never falls when P grows, so a bound taken
// with the largest P serves every smaller one.
std::uint64_t entries_reached(const OrderStatisticDraws &draws, std::uint64_t P);

// The null k-th distances: for each simulation, the entry of rank
// floor(B * P) of the pool, whose `smallest` entries are given ascending in
// the total order (at least entries_reached(draws, P) of them). Ascending,
// since the ranks are. With P 0 (no defined distance) every value is +inf,
// as an undefined distance counts.
std::vector<std::vector<double>> order_statistic_nulls(const OrderStatisticDraws &draws,
                                                       std::span<const double> smallest,
                                                       std::uint64_t P);

// Ascending with -0.0 before +0.0, so that the printed signs of equal values
// cannot depend on the order in which they were gathered. No NaN.
bool total_less(double a, double b);
void sort_total(std::span<double> values);

// The `count` smallest of the values of all parts (all of them when fewer),
// sorted by total_less; the work split into tasks given to `each`.
std::vector<double> smallest_sorted(std::span<const std::span<const double>> parts, std::size_t count,
                                    const ParallelFor &each = {});

// The defined (finite) values of `values`, sorted by total_less.
std::vector<double> sorted_defined(std::span<const double> values);

}  // namespace varnolith
