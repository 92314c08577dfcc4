#include "prepare/value_transforms.hpp"

#include <algorithm>
#include <cmath>

namespace varnolith {

std::size_t log2_plus_one(std::span<double> values) {
    std::size_t outside = 0;
    for (double &v : values) {
        outside += v <= -1.0;
        v = std::log2(v + 1.0);
    }
    return outside;
}

bool looks_like_raw_counts(bool everyValueWholeFromZero, double largest) {
    return everyValueWholeFromZero && largest >= kRawCountsLargest;
}

std::optional<double> raw_counts_largest(std::span<const double> values) {
    double largest = 0;
    bool any = false;
    for (const double v : values) {
        if (std::isnan(v)) continue;
        if (!(v >= 0) || v != std::floor(v) || std::isinf(v)) return std::nullopt;
        largest = std::max(largest, v);
        any = true;
    }
    if (!any || !looks_like_raw_counts(true, largest)) return std::nullopt;
    return largest;
}

}  // namespace varnolith
