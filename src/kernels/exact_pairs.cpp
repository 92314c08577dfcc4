// The baseline sums of scattered pairs.
#include "kernels/exact_pairs.hpp"

#include "kernels/dispatch.hpp"

namespace varnolith {

namespace {

// Loads are the limit: two per product. When the pairs share their first
// gene (pairs of one row, as the screen hands them over), its value is loaded
// once for all.
template <bool Dot, bool Shared>
void sums_of(const double *const x[kPairsAtOnce], const double *const y[kPairsAtOnce], int n,
             double out[kPairsAtOnce]) {
    double acc[kPairsAtOnce] = {};
    for (int s = 0; s < n; ++s) {
        const double x0 = x[0][s];
#pragma GCC unroll 8
        for (int q = 0; q < kPairsAtOnce; ++q) {
            const double xq = Shared ? x0 : x[q][s];
            if constexpr (Dot) {
                acc[q] += xq * y[q][s];
            } else {
                const double d = xq - y[q][s];
                acc[q] += d * d;
            }
        }
    }
    for (int q = 0; q < kPairsAtOnce; ++q) out[q] = acc[q];
}

template <bool Dot>
void baseline_sums(const double *const x[kPairsAtOnce], const double *const y[kPairsAtOnce], int n,
                   double out[kPairsAtOnce]) {
    bool shared = true;
    for (int q = 1; q < kPairsAtOnce; ++q) shared = shared && x[q] == x[0];
    if (shared) sums_of<Dot, true>(x, y, n, out);
    else sums_of<Dot, false>(x, y, n, out);
}

}  // namespace

PairSums baseline_pair_sums(bool dot) { return dot ? &baseline_sums<true> : &baseline_sums<false>; }

InstructionSet pair_sums_variant(InstructionSet set) {
    return set == InstructionSet::avx512 ? InstructionSet::avx2 : set;
}

namespace {

PairSums variant_for(InstructionSet set, bool dot) {
    return pair_sums_variant(set) == InstructionSet::baseline ? baseline_pair_sums(dot) : avx2_pair_sums(dot);
}

}  // namespace

PairSums pair_sums(bool dot) {
    return choose_variant(variant_for(InstructionSet::baseline, dot), variant_for(InstructionSet::avx2, dot),
                          variant_for(InstructionSet::avx512, dot));
}

}  // namespace varnolith
