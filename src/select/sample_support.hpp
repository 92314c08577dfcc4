// Whether a selected gene's neighbourhood rests on one sample: leave out the
// sample that weighs most in its prepared row and look again at its k-th
// neighbour distance. Heavy-tailed tables make pearson select genes whose
// neighbours only share one extreme sample; this is how a user sees it.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "engine/rank_group.hpp"
#include "prepare/distances.hpp"

namespace varnolith {

struct SupportQuestion {
    Measure measure = Measure::pearson;
    double outlierShare = kDefaultOutlierShare;
    int nSamples = 0;
    int k = 1;
    double cutOff = 0.0;
    int threads = 1;
    std::function<bool()> cancelled;  // asked between the samples left out; empty: never
    // Ranks that share the genes out, each calling with the same question
    // (and no `cancelled`); every rank gets the whole answer.
    RankGroup *ranks = nullptr;
};

struct SampleSupport {
    // Per gene, in row order; for the genes not asked about: -1, NaN and 0.
    std::vector<int> sample;          // the sample left out
    std::vector<double> kthWithout;   // the k-th distance without it (euclidean: times sqrt(m / (m - 1)))
    std::vector<char> rests;          // 1: that distance is not below the cut-off
    int asked = 0;
    int resting = 0;
    bool cancelled = false;
};

// The most extreme sample of a row: the largest magnitude of the row as the
// measure prepares it (centred, or biweighted, for the correlations; centred
// ranks for spearman; centred values for euclidean), the first of equals;
// -1 when the row has a missing value or fewer than 2 samples.
int most_extreme_sample(Measure measure, std::span<const double> row, double outlierShare = kDefaultOutlierShare);

// The support of `genes` (rows, ascending) against every row of `rows`. The
// rows are the values the measure's preparation reads: the table's, or, for
// every measure but bicor, the rows as the run left them (centred rows
// centre again to the same values). Each sample left out prepares the
// table once without it, on q.threads threads; the distances are the pair
// kernels' exact ones, so nothing depends on the number of threads.
SampleSupport single_sample_support(std::span<const double *const> rows, std::span<const int> genes,
                                    const SupportQuestion &q);

// Whether so many of the asked genes rest on one sample (more than a third)
// that the selection as a whole is in doubt.
inline bool selection_rests_on_single_samples(const SampleSupport &s) {
    return s.asked > 0 && 3 * s.resting > s.asked;
}

}  // namespace varnolith
