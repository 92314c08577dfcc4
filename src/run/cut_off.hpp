// From the neighbour lists and the null distribution to the selection: the
// observed k-th distances, the FDR scan and its cut-off.
#pragma once

#include <vector>

#include "run/neighbour_pass.hpp"

namespace varnolith {

// Every gene's k-th neighbour distance, ascending.
std::vector<double> observed_kth_distances(const NeighbourPassResult &pass);

struct ScanResult {
    int nConserved = 0;   // the position where the scan stopped, 0 when it never did
    double cutOff = 0.0;  // observed[nConserved]
};

// Walks up `observed` and stops at the first position whose estimated false
// discovery rate, in percent, exceeds fdr.
ScanResult fdr_scan(const std::vector<double> &observed,
                    const std::vector<std::vector<double>> &nullKth, int fdr);

// The estimated FDR, in percent, at position g of the scan.
double fdr_estimate(const std::vector<double> &observed,
                    const std::vector<std::vector<double>> &nullKth, int g);

}  // namespace varnolith
