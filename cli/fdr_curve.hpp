// The estimated false discovery rate at every rank of the observed k-th
// neighbour distances, as the run's cut-off scan sees it.
#pragma once

#include <span>
#include <vector>

namespace varnolith::cli {

// Entry g, in percent: the mean over the simulations of the share of
// null[s][0..g] that is at or below observed[g]. A comparison with NaN counts
// nothing; with no simulation every entry is NaN. `observed` is ascending and
// every null array has observed.size() entries.
std::vector<double> fdr_curve(std::span<const double> observed,
                              const std::vector<std::vector<double>> &nulls);

}  // namespace varnolith::cli
