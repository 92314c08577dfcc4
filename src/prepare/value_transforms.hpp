// Transforms of the values read, applied by the core so that every front end
// (the tool, R, Python) gives the same bits for the same table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace varnolith {

// Replaces every value x by log2(x + 1), the usual transform of raw counts.
// The result is the C library's log2, so it follows that library (glibc's is
// correctly rounded in practice, but the C standard does not demand it).
// Missing values (NaN) stay missing. Returns how many values were at or below
// -1, where the transform has no finite result (they become -inf or NaN).
std::size_t log2_plus_one(std::span<double> values);

// Raw counts reach far beyond the range of log-scale expression values, and
// their distances follow the largest genes: a table looks like raw counts
// when every defined value is a whole number from 0 and the largest is at
// least this. Every front end warns then, and points to log2(x + 1).
inline constexpr double kRawCountsLargest = 1000.0;
bool looks_like_raw_counts(bool everyValueWholeFromZero, double largest);

// The largest value when `values` (NaN missing) look like raw counts.
std::optional<double> raw_counts_largest(std::span<const double> values);

// Whether the euclidean distances of a table can be computed in doubles. The
// correlation measures do not depend on the scale (the preparation rescales
// rows exactly), but a euclidean distance is the square root of a sum of
// squared differences: past about 1.3e154 the squares overflow, below about
// 1.5e-154 they fall out of the normal range and lose their digits.
struct EuclideanRange {
    enum class Verdict { fits, overflows, underflows };
    Verdict verdict = Verdict::fits;
    double spread = 0;  // the largest difference of two values of one sample
};
// `values` row-major with nCols per row; NaN missing.
EuclideanRange euclidean_range(std::span<const double> values, int nCols);

}  // namespace varnolith
