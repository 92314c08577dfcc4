// From the neighbour lists and the null distribution to the selection: the
// observed k-th distances, the FDR scan and its cut-off.
#pragma once

#include <span>
#include <vector>

#include "engine/parallel_for.hpp"
#include "pass/neighbour_pass.hpp"

namespace varnolith {

// Every gene's k-th neighbour distance, in row order and ascending.
std::vector<double> kth_distances(const NeighbourPassResult &pass);
std::vector<double> observed_kth_distances(const NeighbourPassResult &pass);

struct ScanResult {
    int nConserved = 0;   // the position where the scan stopped, 0 when it never did
    double cutOff = 0.0;  // observed[nConserved]
};

// The estimated false discovery rate, in percent, at every position g of
// `observed`: over the simulations, the mean share of null[s][0..g] that is
// at or below observed[g]. A comparison with NaN counts nothing; with no
// simulation every entry is NaN (0 / 0). Right for arrays in any order; the
// run's are ascending. The scan reads it up to where it stops, the plot and
// the front ends draw all of it. The simulations' counts are whole numbers,
// so `parts` groups of them summed side by side through `each` give the
// same curve bit for bit.
std::vector<double> fdr_curve(std::span<const double> observed,
                              const std::vector<std::vector<double>> &nullKth, const ParallelFor &each = {},
                              int parts = 1);

// The first position whose estimate exceeds fdr (percent), or 0 when none
// does, and the observed distance there.
ScanResult fdr_scan(std::span<const double> observed, std::span<const double> curve, double fdr);

// Each distance's q-value: the smallest limit (percent) at which fdr_scan
// over `observed` and `curve` (one length, as fdr_curve gives) puts the
// cut-off strictly above it, so that a gene of that k-th distance is
// selected; +inf when no limit does (a NaN distance, the last group of tied
// distances, a gene whose running maximum already is the curve's largest
// estimate, every gene without simulations). Over the run's ascending
// distances it is the running maximum of the curve, NaN skipped, up to the
// last position of the gene's group of ties, and a gene is selected at the
// limit a exactly when q <= a < the curve's largest estimate: at or above
// that the scan never stops and nothing is selected. Arrays in another
// order are exact too (a distance below observed[0] can have -inf).
std::vector<double> q_values(std::span<const double> observed, std::span<const double> curve,
                             std::span<const double> distances);

// The estimated FDR of a selection: the largest q-value among the rows of
// `selected` (at most the limit that selected them); 0 for no row, which
// holds no false discovery.
double fdr_at_cut_off(std::span<const double> qValues, std::span<const int> selected);

// The gene classes over ascending neighbour lists of k records, one per gene
// row; each gives ascending rows. Selected (the report's core class): the
// k-th distance is strictly below cutOff. Extra: the distance at
// position k - 1 - extraShift is, while the k-th is not. A NaN distance
// passes no test.
std::vector<int> selected_genes(std::span<const NeighbourRecord *const> lists, int k, double cutOff);
std::vector<int> extra_genes(std::span<const NeighbourRecord *const> lists, int k, int extraShift,
                             double cutOff);

}  // namespace varnolith
