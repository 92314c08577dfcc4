// Transforms of the values read, applied by the core so that every front end
// (the tool, R, Python) gives the same bits for the same table.
#pragma once

#include <cstddef>
#include <span>

namespace varnolith {

// Replaces every value x by log2(x + 1), the usual transform of raw counts.
// The result is the C library's log2, so it follows that library (glibc's is
// correctly rounded in practice, but the C standard does not demand it).
// Missing values (NaN) stay missing. Returns how many values were at or below
// -1, where the transform has no finite result (they become -inf or NaN).
std::size_t log2_plus_one(std::span<double> values);

}  // namespace varnolith
