#include "prepare/distances.hpp"

namespace varnolith {

// measure() finds a measure by its place in the table.
static_assert([] {
    for (std::size_t i = 0; i < kMeasures.size(); ++i)
        if (kMeasures[i].measure != static_cast<Measure>(i)) return false;
    return true;
}());

std::optional<Measure> parse_measure(std::string_view name) {
    for (const MeasureInfo &m : kMeasures)
        if (name == m.name) return m.measure;
    return std::nullopt;
}

const char *measure_name(Measure measure) { return measure_info(measure).name; }

std::string measure_names(std::string_view lastSeparator) {
    std::string s;
    for (std::size_t i = 0; i < kMeasures.size(); ++i) {
        if (i > 0) s += i + 1 == kMeasures.size() ? lastSeparator : std::string_view(", ");
        s += kMeasures[i].name;
    }
    return s;
}

PreparedRows prepare_rows(Measure measure, std::span<double *const> rows, int nSamples) {
    PreparedRows p;
    p.measure = measure;
    p.nGenes = static_cast<int>(rows.size());
    p.nSamples = nSamples;
    p.rows = rows;
    const std::size_t n = static_cast<std::size_t>(nSamples > 0 ? nSamples : 0);

    if (uses_centred_rows(measure)) {
        p.sumsOfSquares.assign(rows.size(), 0.0);
        if (nSamples >= 1) {
            for (std::size_t g = 0; g < rows.size(); ++g) {
                double *x = rows[g];
                double sum = 0.0;
                for (std::size_t s = 0; s < n; ++s) sum += x[s];
                const double mean = sum / nSamples;
                double ss = 0.0;
                for (std::size_t s = 0; s < n; ++s) {
                    x[s] = x[s] - mean;
                    ss += x[s] * x[s];
                }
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
