// The exact distances of a few scattered pairs, the ones the screen could not
// decide: eight pairs at a time, their sums interleaved so that several
// chains of additions are in flight instead of one. Each pair's sum still runs over the
// samples in order from 0.0, with the products rounded before they are added,
// and the sums are combined by the expressions of pair_distance: the bits of
// run_distance.
#pragma once

#include <cmath>
#include <cstddef>

#include "kernels/dispatch.hpp"
#include "prepare/distances.hpp"

namespace varnolith {

constexpr int kPairsAtOnce = 8;

// out[q] = the sum over samples of x[q][s] * y[q][s] (dot) or of
// (x[q][s] - y[q][s])^2, each in sample order from 0.0.
using PairSums = void (*)(const double *const x[kPairsAtOnce], const double *const y[kPairsAtOnce], int n,
                          double out[kPairsAtOnce]);
PairSums pair_sums(bool dot);
PairSums baseline_pair_sums(bool dot);
PairSums avx2_pair_sums(bool dot);  // null when the build lacks AVX2

// The set whose variant runs when `set` is active. AVX-512 has none of its
// own: an 8 x 8 transpose of eight samples gained nothing over the AVX2
// variant on the pairs the pass hands over (pairs of different rows, their
// partners scattered over the table), whose sums wait on those loads and on
// each pair's chain of additions, which wider vectors do not shorten
// (docs/performance.md). Its slot takes the AVX2 variant.
InstructionSet pair_sums_variant(InstructionSet set);

// Asks for gene g's prepared values ahead of their use, into the second-level
// cache: the partners of the pairs left to the exact values are scattered over
// the table, and their misses should overlap with other work instead of
// following one another.
template <Measure M>
inline void prefetch_partner(const PreparedRows &p, int g) {
    const std::size_t bytes = static_cast<std::size_t>(p.nSamples) * sizeof(double);
    auto ask = [&](const double *row) {
        const char *at = reinterpret_cast<const char *>(row);
        for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(at + b, 0, 2);
    };
    if constexpr (uses_ranks(M)) ask(p.rank_row(g));
    if constexpr (M != Measure::spearman) ask(p.rows[static_cast<std::size_t>(g)]);
}

// out[at[q]] = run_distance<M>(p, a[q], b[q]) for q < count.
template <Measure M, class Index>
void exact_pairs(const PreparedRows &p, const int *a, const int *b, int count, double *out, const Index *at) {
    const PairSums dotSums = pair_sums(true), squareSums = pair_sums(false);
    for (int q0 = 0; q0 < count; q0 += kPairsAtOnce) {
        const double *x[kPairsAtOnce], *y[kPairsAtOnce];
        double ranks[kPairsAtOnce] = {}, values[kPairsAtOnce] = {};
        int ia[kPairsAtOnce], ib[kPairsAtOnce];
        for (int q = 0; q < kPairsAtOnce; ++q) {
            // Past the end, the last pair again: its result is not stored.
            const int pair = q0 + q < count ? q0 + q : count - 1;
            ia[q] = a[pair];
            ib[q] = b[pair];
        }
        if constexpr (uses_ranks(M)) {
            for (int q = 0; q < kPairsAtOnce; ++q) {
                x[q] = p.rank_row(ia[q]);
                y[q] = p.rank_row(ib[q]);
            }
            squareSums(x, y, p.nSamples, ranks);
        }
        if constexpr (M != Measure::spearman) {
            for (int q = 0; q < kPairsAtOnce; ++q) {
                x[q] = p.rows[static_cast<std::size_t>(ia[q])];
                y[q] = p.rows[static_cast<std::size_t>(ib[q])];
            }
            (M == Measure::euclidean ? squareSums : dotSums)(x, y, p.nSamples, values);
        }
        for (int q = 0; q < kPairsAtOnce && q0 + q < count; ++q) {
            double d;
            [[maybe_unused]] double s = 0.0;
            if constexpr (uses_ranks(M)) s = p.spearmanFactor * ranks[q];
            if constexpr (uses_centred_rows(M)) {
                const double r = 1 - values[q] / std::sqrt(p.sumsOfSquares[static_cast<std::size_t>(ia[q])] *
                                                           p.sumsOfSquares[static_cast<std::size_t>(ib[q])]);
                if constexpr (M == Measure::pearson) {
                    d = r;
                } else if constexpr (M == Measure::spm) {
                    d = (s + r) * 0.5;
                } else {
                    const double product = r * s;
                    d = product < 0 ? 0.0 : std::sqrt(product);
                }
            } else if constexpr (M == Measure::spearman) {
                d = s;
            } else {
                d = std::sqrt(values[q]);
            }
            out[at[q0 + q]] = std::isnan(d) ? INFINITY : d;
        }
    }
}

}  // namespace varnolith
