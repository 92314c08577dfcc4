#include "prepare/value_transforms.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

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

EuclideanRange euclidean_range(std::span<const double> values, int nCols) {
    EuclideanRange r;
    if (nCols <= 0) return r;
    const auto n = static_cast<std::size_t>(nCols);
    std::vector<double> low(n, INFINITY), high(n, -INFINITY);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        low[i % n] = std::min(low[i % n], v);
        high[i % n] = std::max(high[i % n], v);
    }
    // The distance of two rows is at most sqrt(sum of the samples' spreads
    // squared): scaled by the largest spread so that the bound itself neither
    // overflows nor underflows.
    double largest = 0;
    for (std::size_t c = 0; c < n; ++c)
        if (high[c] >= low[c]) largest = std::max(largest, high[c] - low[c]);
    r.spread = largest;
    if (largest == 0) return r;
    if (std::isinf(largest)) {
        r.verdict = EuclideanRange::Verdict::overflows;
        return r;
    }
    double relative = 0;
    for (std::size_t c = 0; c < n; ++c)
        if (high[c] >= low[c]) relative += ((high[c] - low[c]) / largest) * ((high[c] - low[c]) / largest);
    // 2^511: the square of the bound stays below the largest double, 2^1024.
    if (std::log2(largest) + 0.5 * std::log2(relative) >= 511) r.verdict = EuclideanRange::Verdict::overflows;
    // 2^-511: the square of every difference lies below 2^-1022, the
    // smallest normal double.
    else if (largest < 0x1p-511) r.verdict = EuclideanRange::Verdict::underflows;
    return r;
}

}  // namespace varnolith
