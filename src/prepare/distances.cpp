#include "prepare/distances.hpp"

#include <algorithm>
#include <cmath>

namespace varnolith {

// measure() finds a measure by its place in the table.
static_assert([] {
    for (std::size_t i = 0; i < kMeasures.size(); ++i)
        if (kMeasures[i].measure != static_cast<Measure>(i)) return false;
    return true;
}());

namespace {

bool in_set(const MeasureInfo &m, MeasureSet set) { return set == MeasureSet::every || m.entry; }

}  // namespace

std::optional<Measure> parse_measure(std::string_view name, MeasureSet set) {
    for (const MeasureInfo &m : kMeasures)
        if (name == m.name && in_set(m, set)) return m.measure;
    return std::nullopt;
}

const char *measure_name(Measure measure) { return measure_info(measure).name; }

std::string measure_names(std::string_view lastSeparator, MeasureSet set) {
    std::vector<const char *> names;
    for (const MeasureInfo &m : kMeasures)
        if (in_set(m, set)) names.push_back(m.name);
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) s += i + 1 == names.size() ? lastSeparator : std::string_view(", ");
        s += names[i];
    }
    return s;
}

namespace {

// Rows whose largest magnitude lies in this range are prepared as they are:
// their sums, squares and products stay far inside the double range. Any
// other finite row is first multiplied by the power of two that brings its
// largest magnitude into [1, 2). That is exact, commutes with every step of
// the preparation and of the pair distances of the correlation measures
// (their distance of a scaled row is the same number, bit for bit), and keeps
// the sums of squares of rows near the ends of the range (values of 1e300 or
// subnormal ones) from overflowing to inf or underflowing to 0.
constexpr double kSmallestUnscaled = 0x1p-100;
constexpr double kLargestUnscaled = 0x1p+100;

}  // namespace

void scale_to_unit_range(double *x, std::size_t n) {
    double largest = 0.0;
    for (std::size_t s = 0; s < n; ++s) largest = std::max(largest, std::fabs(x[s]));  // NaN is skipped
    if (largest == 0.0 || !std::isfinite(largest)) return;
    if (largest >= kSmallestUnscaled && largest <= kLargestUnscaled) return;
    const int e = std::ilogb(largest);
    // scalbn: 2^-e itself may lie outside the double range (e below -1022).
    for (std::size_t s = 0; s < n; ++s) x[s] = std::scalbn(x[s], -e);
}

PreparedRows prepare_rows(Measure measure, std::span<double *const> rows, int nSamples, double outlierShare) {
    PreparedRows p;
    p.measure = measure;
    p.nGenes = static_cast<int>(rows.size());
    p.nSamples = nSamples;
    p.rows = rows;
    const std::size_t n = static_cast<std::size_t>(nSamples > 0 ? nSamples : 0);

    if (uses_centred_rows(measure)) {
        p.sumsOfSquares.assign(rows.size(), 0.0);
        std::vector<double> scratch(measure == Measure::bicor ? n : 0);
        if (nSamples >= 1) {
            for (std::size_t g = 0; g < rows.size(); ++g) {
                double *x = rows[g];
                scale_to_unit_range(x, n);
                if (measure == Measure::bicor) {
                    biweight_row(x, n, outlierShare, scratch.data());
                } else {
                    double sum = 0.0;
                    for (std::size_t s = 0; s < n; ++s) sum += x[s];
                    const double mean = sum / nSamples;
                    for (std::size_t s = 0; s < n; ++s) x[s] = x[s] - mean;
                }
                double ss = 0.0;
                for (std::size_t s = 0; s < n; ++s) ss += x[s] * x[s];
                p.sumsOfSquares[g] = ss;
            }
        }
    }

    // 64 bits: the square of more than 46340 samples leaves the int range.
    const long long n2 = static_cast<long long>(nSamples) * nSamples;
    p.spearmanFactor = 6 / (static_cast<double>(n2 - 1) * nSamples);

    if (uses_ranks(measure) && nSamples >= 1) {
        p.ranks.resize(rows.size() * n);
        for (std::size_t g = 0; g < rows.size(); ++g)
            rank_values(std::span<const double>(rows[g], n), std::span<double>(p.ranks).subspan(g * n, n));
    }
    return p;
}

}  // namespace varnolith
