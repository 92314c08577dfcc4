// The single-sample support's step from a pair's distance over every sample
// to its distance without the selected gene's left-out sample, for the
// lanes of one block of selected genes against one partner row: two square
// roots and a division a pair for pearson, one root for euclidean, the same
// operations in the same order in every variant, so the same bits.
#pragma once

#include <cstdint>

#include "kernels/dispatch.hpp"

namespace varnolith {

// The lanes of one block of selected genes, arrays of `lanes` each. For
// lane l, sample[l] is the sample it leaves out; pearson: ss its row's sum
// of squares, fx = f x_s, ssWithout = ss - fx x_s; euclidean: xs = x_s.
struct SupportLanes {
    const std::int32_t *sample;
    const double *ss, *fx, *ssWithout, *xs;
    int lanes;
};

// The partner row: its values y and their sum of squares (pearson). The
// step also takes the run's f = m / (m - 1) and scale = sqrt(f).
struct SupportPartner {
    const double *y;
    double ssy;
};

// A distance below this share of a row's sum of squares leaves nothing to
// correlate: the lane's distance is +inf.
inline constexpr double kVanishingShare = 1e-12;

// w[l] for every lane from d[l], the pair's distance over all samples
// (finite; a caller works out the others from the values).
using SupportStep = void (*)(const double *d, const SupportLanes &lanes, SupportPartner partner, double f,
                             double scale, bool euclidean, double *w);

void baseline_support_step(const double *d, const SupportLanes &lanes, SupportPartner partner, double f,
                           double scale, bool euclidean, double *w);
// Null when the build lacks AVX-512; there is no AVX2 variant (it runs the
// baseline), the step being a small share of the support there.
SupportStep avx512_support_step();
SupportStep support_step();
InstructionSet support_step_variant(InstructionSet set);

}  // namespace varnolith
