// The distance measures: what is prepared once per gene, and the distance of
// one pair from the prepared rows.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/biweight.hpp"

namespace varnolith {

enum class Measure { pearson, spearman, euclidean, spm, spgm, bicor };

struct MeasureInfo {
    Measure measure;
    const char *name;
    int minSamples;       // the fewest samples the front ends' resolver accepts
    int entryMinSamples;  // the fewest the C entries (and the run's own checks) accept
    bool centred;    // reads the rows centred, with their sums of squares
    bool ranked;     // reads the ranks of the rows
    bool entry;      // one of the C entries' measures
    const char *unit;  // what a distance of the measure is, as the summaries show it
};

// The measures, in the order of Measure: the run's checks, the resolver, the
// tool's --help, the C entries and the Python and R packages read them here.
// dbf_ and DBF take the five entry measures, with their minimum of samples,
// as they always have; the front ends ask a correlation for 3 samples, since
// with 2 every correlation is 1 or -1.
inline constexpr std::array<MeasureInfo, 6> kMeasures = {{
    {Measure::pearson, "pearson", 3, 2, true, false, true, "1 - r"},
    {Measure::spearman, "spearman", 3, 2, false, true, true, "1 - rho"},
    {Measure::euclidean, "euclidean", 1, 1, false, false, true, "euclidean distance"},
    {Measure::spm, "spm", 3, 2, true, true, true, "mean of 1 - r and 1 - rho"},
    {Measure::spgm, "spgm", 3, 2, true, true, true, "geometric mean of 1 - r and 1 - rho"},
    // Its rows are weighted, median-centred values with their sums of
    // squares: pearson's kernels give its distance (kernel_measure).
    {Measure::bicor, "bicor", 3, 3, true, false, false, "1 - biweight midcorrelation"},
}};

// Which measures a caller takes: every one, or the C entries' five.
enum class MeasureSet { every, entries };

constexpr const MeasureInfo &measure_info(Measure m) { return kMeasures[static_cast<std::size_t>(m)]; }
constexpr bool uses_centred_rows(Measure m) { return measure_info(m).centred; }
constexpr bool uses_ranks(Measure m) { return measure_info(m).ranked; }

// The measure whose kernels compute m's distances from its prepared rows.
constexpr Measure kernel_measure(Measure m) { return m == Measure::bicor ? Measure::pearson : m; }

// The measure of `set` named exactly (case-sensitive) by `name`, if any.
std::optional<Measure> parse_measure(std::string_view name, MeasureSet set = MeasureSet::every);
const char *measure_name(Measure measure);

// The names of `set` in table order, separated by ", " and the last one by
// `lastSeparator`: "pearson, spearman, euclidean, spm, spgm, bicor".
std::string measure_names(std::string_view lastSeparator = ", ", MeasureSet set = MeasureSet::every);

// The ranks of `values` from 1, ties sharing the mean of their positions, a
// NaN ranked NaN; ranks.size() == values.size().
void rank_values(std::span<const double> values, std::span<double> ranks);

// What the pair kernels read. `rows` are the run's rows, centred in place for
// the measures that use centred rows.
struct PreparedRows {
    Measure measure = Measure::pearson;
    int nGenes = 0;
    int nSamples = 0;
    std::span<double *const> rows;
    std::vector<double> sumsOfSquares;  // one per gene, centred measures only
    std::vector<double> ranks;          // nGenes x nSamples, rank measures only
    double spearmanFactor = 0.0;

    const double *rank_row(int g) const {
        return ranks.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(nSamples);
    }
};

// Centres the rows (pearson, spm, spgm; bicor by its weights, see
// biweight.hpp, with `outlierShare`), sums their squares and ranks them
// (spearman, spm, spgm). For the centred measures a row whose largest
// magnitude lies outside [2^-100, 2^100] is first scaled by a power of two,
// so that a table's distances do not depend on its scale, from subnormal
// values to the largest doubles; other rows keep their bits.
PreparedRows prepare_rows(Measure measure, std::span<double *const> rows, int nSamples,
                          double outlierShare = kDefaultOutlierShare);

// The scaling above, on its own: a finite row whose largest magnitude lies
// outside [2^-100, 2^100] is multiplied by the power of two that brings it
// into [1, 2); other rows, and rows of NaN or infinities, stay as they are.
void scale_to_unit_range(double *x, std::size_t n);

// The sums run over the samples in order, from 0.0: every kernel that
// replaces these must give the same bits.
inline double dot(const double *a, const double *b, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

inline double squared_difference(const double *a, const double *b, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = a[i] - b[i];
        s += d * d;
    }
    return s;
}

inline double pearson_distance(const PreparedRows &p, int a, int b) {
    const double sab = dot(p.rows[a], p.rows[b], p.nSamples);
    return 1 - sab / std::sqrt(p.sumsOfSquares[a] * p.sumsOfSquares[b]);
}

inline double spearman_distance(const PreparedRows &p, int a, int b) {
    return p.spearmanFactor * squared_difference(p.rank_row(a), p.rank_row(b), p.nSamples);
}

// The distance of genes a and b as the measure defines it; NaN when it is
// undefined (a constant row under a correlation, a NaN value).
template <Measure M>
inline double pair_distance(const PreparedRows &p, int a, int b) {
    if constexpr (M == Measure::pearson) {
        return pearson_distance(p, a, b);
    } else if constexpr (M == Measure::spearman) {
        return spearman_distance(p, a, b);
    } else if constexpr (M == Measure::euclidean) {
        return std::sqrt(squared_difference(p.rows[a], p.rows[b], p.nSamples));
    } else if constexpr (M == Measure::spm) {
        const double s = spearman_distance(p, a, b);
        const double r = pearson_distance(p, a, b);
        return (s + r) * 0.5;
    } else {
        const double s = spearman_distance(p, a, b);
        const double r = pearson_distance(p, a, b);
        const double product = r * s;
        // Two almost identical profiles can round the Pearson distance just
        // below 0; they are as near as can be, not undefined.
        return product < 0 ? 0.0 : std::sqrt(product);
    }
}

// The distance the run uses: an undefined distance counts as infinitely far,
// so that it never blocks a neighbour list or poisons the pool.
template <Measure M>
inline double run_distance(const PreparedRows &p, int a, int b) {
    const double d = pair_distance<M>(p, a, b);
    return std::isnan(d) ? INFINITY : d;
}

// Calls f(std::integral_constant<Measure, kernel_measure(m)>{}) for the
// runtime measure m, so that the loops inside f are compiled once per kernel.
template <class F>
decltype(auto) dispatch_measure(Measure m, F &&f);

}  // namespace varnolith

#include <type_traits>

template <class F>
decltype(auto) varnolith::dispatch_measure(Measure m, F &&f) {
    switch (m) {
    case Measure::pearson: return f(std::integral_constant<Measure, Measure::pearson>{});
    case Measure::spearman: return f(std::integral_constant<Measure, Measure::spearman>{});
    case Measure::euclidean: return f(std::integral_constant<Measure, Measure::euclidean>{});
    case Measure::spm: return f(std::integral_constant<Measure, Measure::spm>{});
    case Measure::spgm: break;
    case Measure::bicor: return f(std::integral_constant<Measure, Measure::pearson>{});
    }
    return f(std::integral_constant<Measure, Measure::spgm>{});
}
