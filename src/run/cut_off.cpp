/*
 * Turns neighbour lists into a distance cut-off and into gene selections. The k-th distances are
 * sorted ascending, then scanned against the null arrays, and the two C functions apply a cut-off
 * to the lists. The scan relies on ascending input on both sides and does not check it.
 */
#include "run/cut_off.hpp"

#include <cstdlib>

#include "run/null_simulation.hpp"

namespace varnolith {

std::vector<double> observed_kth_distances(const NeighbourPassResult &pass) {
    const int n = pass.k > 0 ? static_cast<int>(pass.lists.size() / static_cast<std::size_t>(pass.k)) : 0;
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int g = 0; g < n; ++g) out[static_cast<std::size_t>(g)] = pass.kth(g);
    heap_sort(out.data(), n);
    return out;
}

double fdr_estimate(const std::vector<double> &observed,
                    const std::vector<std::vector<double>> &nullKth, int g) {
    const double threshold = observed[static_cast<std::size_t>(g)];
    double total = 0.0;
    for (const auto &null : nullKth) {
        int count = 0;
        // Stopping at position g caps the count at g + 1 and the estimate at 100. With g = 3 and
        // counts 1 and 2 from two simulations, (3 / 2) / 4 * 100 gives 37.5.
        for (int t = 0; t <= g; ++t) count += null[static_cast<std::size_t>(t)] <= threshold;
        total += count;
    }
    return ((total / static_cast<double>(nullKth.size())) / (g + 1)) * 100;
}

ScanResult fdr_scan(const std::vector<double> &observed,
                    const std::vector<std::vector<double>> &nullKth, int fdr) {
    ScanResult r;
    const int n = static_cast<int>(observed.size());
    const double limit = fdr;
    // Each null array is ascending and the thresholds climb, so the count of
    // null values at or below the threshold only grows: one cursor per
    // simulation replaces the recount of positions 0..g, with the same counts.
    std::vector<std::size_t> below(nullKth.size(), 0);
    for (int g = 0; g < n; ++g) {
        const double threshold = observed[static_cast<std::size_t>(g)];
        double total = 0.0;
        for (std::size_t s = 0; s < nullKth.size(); ++s) {
            const auto &null = nullKth[s];
            std::size_t &c = below[s];
            while (c < null.size() && null[c] <= threshold) ++c;
            // Null values past position g do not count yet: at g = 2 a cursor of 5 adds 3.
            const std::size_t window = static_cast<std::size_t>(g) + 1;
            total += static_cast<double>(c < window ? c : window);
        }
        const double estimate = ((total / static_cast<double>(nullKth.size())) / (g + 1)) * 100;
        if (estimate > limit) {
            r.nConserved = g;
            break;
        }
    }
    r.cutOff = n > 0 ? observed[static_cast<std::size_t>(r.nConserved)] : 0.0;
    return r;
}

}  // namespace varnolith

namespace {

// Shared by both classes: count the genes that pass, then store them.
template <class Test>
void collect(int nGenes, Test passes, int *count, int **genes) {
    // The test runs twice per gene and must answer alike both times, since the first pass sizes
    // the array that the second fills. The caller owns that array.
    int n = 0;
    for (int i = 0; i < nGenes; ++i) n += passes(i) ? 1 : 0;
    *count = n;
    *genes = static_cast<int *>(std::malloc(n > 0 ? sizeof(int) * static_cast<std::size_t>(n) : 1));
    int at = 0;
    for (int i = 0; i < nGenes; ++i)
        if (passes(i)) (*genes)[at++] = i;
}

}  // namespace

extern "C" {

void compute_core_genes(int nGenes, double cutOff, NeighbourRecord **neighbourLists, int k,
                        int *nCore, int **coreGenes) {
    // The comparison is strict, so a gene whose k-th distance equals the cut-off stays out.
    collect(nGenes, [&](int i) { return cutOff > neighbourLists[i][k - 1].distance; }, nCore,
            coreGenes);
}

void compute_extra_genes(int nGenes, double cutOff, NeighbourRecord **neighbourLists, int k,
                         int extraShift, int *nExtra, int **extraGenes) {
    collect(nGenes, [&](int i) {
        // With k = 10 and extraShift = 2, the eighth neighbour must lie below the cut-off and the
        // tenth must not. An extraShift of 0 selects nothing.
        return cutOff > neighbourLists[i][k - 1 - extraShift].distance &&
               neighbourLists[i][k - 1].distance >= cutOff;
    }, nExtra, extraGenes);
}

}  // extern "C"
