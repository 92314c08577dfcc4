#include "prepare/biweight.hpp"

#include <algorithm>
#include <cmath>

namespace varnolith {

namespace {

// The median of sorted[0..n), n >= 1.
double sorted_median(const double *sorted, std::size_t n) {
    const std::size_t h = n / 2;
    return n % 2 == 1 ? sorted[h] : (sorted[h - 1] + sorted[h]) * 0.5;
}

// R's default quantile (type 7) of sorted[0..n) at probability p in [0, 1].
double sorted_quantile(const double *sorted, std::size_t n, double p) {
    const double h = static_cast<double>(n - 1) * p;
    const std::size_t lo = static_cast<std::size_t>(std::floor(h));
    if (lo + 1 >= n) return sorted[n - 1];
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

// The median of |sorted[i] - median|: the deviations grow both ways from
// the median, so the smallest come from merging the two sides outwards.
// Each deviation is the one fabs(x - median) gives (rounding is symmetric).
double sorted_mad(const double *sorted, std::size_t n, double median) {
    std::size_t right = static_cast<std::size_t>(std::upper_bound(sorted, sorted + n, median) - sorted);
    std::size_t left = right;  // sorted[left - 1] is the next on the left
    const std::size_t h = n / 2;
    double previous = 0.0, current = 0.0;
    for (std::size_t t = 0; t <= h; ++t) {
        previous = current;
        const bool takeLeft = right == n || (left > 0 && median - sorted[left - 1] <= sorted[right] - median);
        current = takeLeft ? median - sorted[--left] : sorted[right++] - median;
    }
    return n % 2 == 1 ? current : (previous + current) * 0.5;
}

void mean_centre(double *x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t s = 0; s < n; ++s) sum += x[s];
    const double mean = sum / static_cast<double>(n);
    for (std::size_t s = 0; s < n; ++s) x[s] = x[s] - mean;
}

}  // namespace

BiweightRow biweight_sorted_row(double *x, std::size_t n, const double *sorted, double outlierShare) {
    if (n == 0) return BiweightRow::weighted;
    const double median = sorted_median(sorted, n);
    const double mad = sorted_mad(sorted, n, median);
    if (!(mad > 0)) {
        mean_centre(x, n);
        return BiweightRow::pearson;
    }
    const double scale = 9 * mad;
    // The cap: a side whose quantile at the share lies beyond |u| = 1 is
    // rescaled so that this quantile sits at exactly 1.
    double upper = 1.0, lower = 1.0;
    if (outlierShare < 0.5) {
        upper = std::max(1.0, (sorted_quantile(sorted, n, 1 - outlierShare) - median) / scale);
        lower = std::max(1.0, (median - sorted_quantile(sorted, n, outlierShare)) / scale);
    }
    for (std::size_t s = 0; s < n; ++s) {
        const double d = x[s] - median;
        const double u = d / scale / (d > 0 ? upper : lower);
        const double v = 1 - u * u;
        x[s] = std::fabs(u) < 1 ? v * v * d : 0.0;
    }
    return BiweightRow::weighted;
}

BiweightRow biweight_row(double *x, std::size_t n, double outlierShare, double *scratch) {
    for (std::size_t s = 0; s < n; ++s) {
        if (std::isnan(x[s])) {
            std::fill(x, x + n, NAN);
            return BiweightRow::missing;
        }
    }
    std::copy(x, x + n, scratch);
    std::sort(scratch, scratch + n);
    return biweight_sorted_row(x, n, scratch, outlierShare);
}

}  // namespace varnolith
