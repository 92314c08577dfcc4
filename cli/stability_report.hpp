// What the tool makes of the selection frequencies over halves of the samples,
// and the per-gene tables it writes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "api/run.hpp"

#include "select/sample_support.hpp"

namespace varnolith::cli {

// The spread of the selected count over the halves.
struct CountSpread {
    int least = 0;
    int most = 0;
    double median = 0.0;
    double mean = 0.0;
    double sd = 0.0;  // with n - 1 in the denominator; 0 for one half
};

CountSpread spread_of(std::span<const int> counts);

// "20 halves of 64 samples selected 812 to 901 genes: median 861, mean 858.4,
// sd 21.3 (2.48 % of the mean); the whole table selected 983".
std::string spread_line(const CountSpread &spread, int halves, int halfSamples, int wholeSelected);

// The frequencies file: a header line, then gene, frequency and the k-th
// neighbour distance on the whole table, tab-separated, in row order.
std::string frequency_lines(const std::vector<std::string> &names, std::span<const double> frequency,
                            std::span<const double> kthDistance);

// What the --genes table shows of a run.
struct GeneColumns {
    std::span<const double> kthDistance;
    std::span<const double> qValue;
    std::span<const int> selected;          // rows, ascending
    const SampleSupport *support = nullptr;  // of the selected genes
    const std::vector<std::string> *sampleNames = nullptr;
    std::span<const double> frequency;      // empty: no replicates
};

// The --genes table: a header line, then gene, kth_distance, q_value,
// selected (1 or 0), extreme_sample, kth_without_extreme,
// rests_on_one_sample (1 or 0; the three NA for a gene that the whole
// table does not select, which with --min-frequency may be kept or not) and,
// with replicates, frequency; tab-separated, in row order. Every number is
// written in the shortest form that reads back as the same double: inf for
// a gene no limit selects.
std::string gene_lines(const std::vector<std::string> &names, const GeneColumns &columns);

}  // namespace varnolith::cli
