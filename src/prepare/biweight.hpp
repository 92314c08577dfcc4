// The rows of the biweight midcorrelation ("bicor"): each value centred on
// the row's median and weighted by Tukey's biweight of its distance from it,
// so that the pearson kernels, run on these rows, give the midcorrelation.
#pragma once

#include <cstddef>

namespace varnolith {

// The share of a row's samples that may be weighted down to nothing on each
// side of its median, as co-expression analyses cap it: a subgroup of
// samples with a real shift is larger than that and keeps its weight.
inline constexpr double kDefaultOutlierShare = 0.05;

// What became of one row.
enum class BiweightRow {
    weighted,  // the biweight rows
    pearson,   // MAD 0: the row is mean-centred, as pearson reads it
    missing,   // a NaN value: every value is NaN, so no distance is defined
};

// Replaces x[0..n) by w_i (x_i - median) with w_i = (1 - u_i^2)^2 for
// |u_i| < 1 and 0 beyond, u_i = (x_i - median) / (9 MAD). Where the
// `outlierShare` quantile of a side (R's default quantile, type 7) lies
// beyond |u| = 1, u on that side is divided by that quantile's |u|, so that
// no more than about that share of the samples reaches |u| >= 1; a share of
// 0.5 or more never rescales. Plain arithmetic in a fixed order: the same
// bits on every machine. `scratch` holds n doubles.
BiweightRow biweight_row(double *x, std::size_t n, double outlierShare, double *scratch);

// The same for a row without missing values whose values, sorted, are
// sorted[0..n): the median, MAD and quantiles come from them in O(n).
BiweightRow biweight_sorted_row(double *x, std::size_t n, const double *sorted, double outlierShare);

}  // namespace varnolith
