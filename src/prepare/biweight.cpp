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

void mean_centre(double *x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t s = 0; s < n; ++s) sum += x[s];
    const double mean = sum / static_cast<double>(n);
    for (std::size_t s = 0; s < n; ++s) x[s] = x[s] - mean;
}

}  // namespace

BiweightRow biweight_row(double *x, std::size_t n, double outlierShare, double *scratch) {
    if (n == 0) return BiweightRow::weighted;
    for (std::size_t s = 0; s < n; ++s) {
        if (std::isnan(x[s])) {
            std::fill(x, x + n, NAN);
            return BiweightRow::missing;
        }
    }
    double *sorted = scratch;
    double *deviations = scratch + n;
    std::copy(x, x + n, sorted);
    std::sort(sorted, sorted + n);
    const double median = sorted_median(sorted, n);
    for (std::size_t s = 0; s < n; ++s) deviations[s] = std::fabs(x[s] - median);
    std::sort(deviations, deviations + n);
    const double mad = sorted_median(deviations, n);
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

}  // namespace varnolith
