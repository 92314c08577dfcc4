// The total order of distances (-0.0 before +0.0) and the sorts in it: the
// pools of both nulls and the pass's tail are sorted here, so that the signs
// of equal values cannot depend on the order in which they were gathered.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/parallel_for.hpp"

namespace varnolith {

// Ascending with -0.0 before +0.0, so that the printed signs of equal values
// cannot depend on the order in which they were gathered. No NaN.
bool total_less(double a, double b);
void sort_total(std::span<double> values);

// The same order for values that are all +0.0 or above (no NaN): past
// 32768 values in place, with no scratch beyond a few counts, a fifth or so
// slower than sort_total, which holds two copies of the values while it
// sorts. For the order-statistic draws, whose simulations are sorted side
// by side on every thread.
void sort_non_negative(std::span<double> values);

// The `count` smallest of the values of all parts (all of them when fewer),
// sorted by total_less; the work split into tasks given to `each`.
std::vector<double> smallest_sorted(std::span<const std::span<const double>> parts, std::size_t count,
                                    const ParallelFor &each = {});

// The defined (finite) values of `values`, sorted by total_less.
std::vector<double> sorted_defined(std::span<const double> values);

}  // namespace varnolith
