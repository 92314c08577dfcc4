#include "select/cut_off.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "null/classic_null.hpp"

namespace varnolith {

std::vector<double> kth_distances(const NeighbourPassResult &pass) {
    const int n = pass.k > 0 ? static_cast<int>(pass.lists.size() / static_cast<std::size_t>(pass.k)) : 0;
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int g = 0; g < n; ++g) out[static_cast<std::size_t>(g)] = pass.kth(g);
    return out;
}

std::vector<double> observed_kth_distances(const NeighbourPassResult &pass) {
    std::vector<double> out = kth_distances(pass);
    heap_sort(out.data(), static_cast<int>(out.size()));
    return out;
}

namespace {

// Counts of inserted values by their position in a sorted copy: how many
// values are at or below a threshold, in O(log n), whatever their order.
class CountTree {
public:
    explicit CountTree(std::size_t n) : counts_(n + 1, 0) {}
    void add(std::size_t position) {
        for (std::size_t i = position + 1; i < counts_.size(); i += i & (~i + 1)) ++counts_[i];
    }
    // Values inserted at positions below `end`.
    long long below(std::size_t end) const {
        long long s = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1)) s += counts_[i];
        return s;
    }

private:
    std::vector<long long> counts_;
};

bool ascending_numbers(std::span<const double> v) {
    return std::is_sorted(v.begin(), v.end()) && std::none_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// Both ascending and without NaN: a merge of the two, each step taking the
// next null value while it is at or below the threshold and otherwise the
// next threshold, without a branch on which (the two interleave at random,
// and a branch would be mispredicted at every other step). The count of
// position g is written at every step it stands at; the last, as it moves
// on, is its count. Each step waits on the one before, so the thresholds
// are cut in kMergeRuns runs, each starting from its first threshold's
// count found by a binary search, and the runs step side by side. scratch
// holds n entries.
constexpr std::size_t kMergeRuns = 4;

struct MergeRun {
    std::size_t g, end, c;
    void step(std::span<const double> observed, std::span<const double> null, std::size_t *counts) {
        counts[g] = c;
        const bool take = c < null.size() && null[c] <= observed[g];
        c += take;
        g += !take;
    }
};

void add_counts_merged(std::span<const double> observed, std::span<const double> null, std::vector<double> &total,
                       std::vector<std::size_t> &scratch) {
    const std::size_t n = observed.size();
    std::array<MergeRun, kMergeRuns> runs;
    for (std::size_t r = 0; r < kMergeRuns; ++r) {
        const std::size_t g = n * r / kMergeRuns;
        const std::size_t c =
            g == 0 ? 0
                   : static_cast<std::size_t>(std::upper_bound(null.begin(), null.end(), observed[g - 1]) - null.begin());
        runs[r] = {g, n * (r + 1) / kMergeRuns, c};
    }
    const auto going = [&] {
        bool all = true;
        for (const MergeRun &r : runs) all = all && r.g < r.end;
        return all;
    };
    while (going())
        for (MergeRun &r : runs) r.step(observed, null, scratch.data());
    for (MergeRun &r : runs)
        while (r.g < r.end) r.step(observed, null, scratch.data());
    for (std::size_t g = 0; g < n; ++g) total[g] += static_cast<double>(std::min(scratch[g], g + 1));
}

// Adds to total[g], for every g, how many of null[0..g] are at or below
// observed[g]; NaN never is. The run's arrays are ascending: the values at
// or below a threshold are then a prefix, found by a cursor while the
// thresholds climb. Arrays in any other order are counted by a tree.
void add_counts(std::span<const double> observed, bool observedAscending, std::span<const double> null,
                std::vector<double> &total, std::vector<std::size_t> &scratch) {
    const std::size_t n = observed.size(), m = std::min(n, null.size());
    const auto nullEnd = null.begin() + static_cast<std::ptrdiff_t>(m);
    const bool ascending = ascending_numbers(null.first(m));
    if (ascending && observedAscending) {
        add_counts_merged(observed, null.first(m), total, scratch);
        return;
    }
    if (ascending) {
        std::size_t c = 0;
        double last = -INFINITY;
        for (std::size_t g = 0; g < n; ++g) {
            const double threshold = observed[g];
            if (std::isnan(threshold)) continue;
            if (threshold < last) c = static_cast<std::size_t>(std::upper_bound(null.begin(), nullEnd, threshold) - null.begin());
            while (c < m && null[c] <= threshold) ++c;
            last = threshold;
            total[g] += static_cast<double>(std::min(c, g + 1));
        }
        return;
    }
    std::vector<double> sorted;
    sorted.reserve(m);
    for (std::size_t t = 0; t < m; ++t)
        if (!std::isnan(null[t])) sorted.push_back(null[t]);
    std::sort(sorted.begin(), sorted.end());
    CountTree tree(sorted.size());
    for (std::size_t g = 0; g < n; ++g) {
        if (g < m && !std::isnan(null[g]))
            tree.add(static_cast<std::size_t>(
                std::lower_bound(sorted.begin(), sorted.end(), null[g]) - sorted.begin()));
        const double threshold = observed[g];
        if (std::isnan(threshold)) continue;
        const auto end = std::upper_bound(sorted.begin(), sorted.end(), threshold) - sorted.begin();
        total[g] += static_cast<double>(tree.below(static_cast<std::size_t>(end)));
    }
}

}  // namespace

std::vector<double> fdr_curve(std::span<const double> observed,
                              const std::vector<std::vector<double>> &nullKth, const ParallelFor &each, int parts) {
    const std::size_t n = observed.size();
    const std::size_t groups = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(parts, 1)), 1,
                                                       std::max<std::size_t>(nullKth.size(), 1));
    std::vector<std::vector<double>> totals(groups, std::vector<double>(n, 0.0));
    const bool observedAscending = ascending_numbers(observed);
    run_tasks(each, groups, [&](std::size_t t) {
        std::vector<std::size_t> scratch(observedAscending ? n : 0);
        for (std::size_t s = t; s < nullKth.size(); s += groups)
            add_counts(observed, observedAscending, nullKth[s], totals[t], scratch);
    });
    std::vector<double> &total = totals[0];
    for (std::size_t t = 1; t < groups; ++t)
        for (std::size_t g = 0; g < n; ++g) total[g] += totals[t][g];
    std::vector<double> curve(n);
    const double sims = static_cast<double>(nullKth.size());
    for (std::size_t g = 0; g < n; ++g)
        curve[g] = ((total[g] / sims) / static_cast<double>(g + 1)) * 100;
    return curve;
}

ScanResult fdr_scan(std::span<const double> observed, std::span<const double> curve, double fdr) {
    ScanResult r;
    for (std::size_t g = 0; g < curve.size(); ++g)
        if (curve[g] > fdr) {
            r.nConserved = static_cast<int>(g);
            break;
        }
    r.cutOff = observed.empty() ? 0.0 : observed[static_cast<std::size_t>(r.nConserved)];
    return r;
}

std::vector<double> q_values(std::span<const double> observed, std::span<const double> curve,
                             std::span<const double> distances) {
    // Where the scan can stop, each position with the smallest limit that
    // stops it there: a position whose estimate exceeds every one before it
    // stops the limits from that maximum up to its own estimate. Limits at
    // or above the largest estimate never stop it, and the cut-off is then
    // observed[0], as fdr_scan leaves it.
    struct Stop {
        double cutOff;
        double limit;
    };
    const std::size_t n = std::min(observed.size(), curve.size());
    std::vector<Stop> stops;
    double before = -INFINITY;  // the largest estimate before the position; NaN exceeds nothing
    for (std::size_t g = 0; g < n; ++g)
        if (curve[g] > before) {
            stops.push_back({observed[g], before});
            before = curve[g];
        }
    if (n > 0) stops.push_back({observed[0], before});
    // A NaN cut-off selects nothing.
    std::erase_if(stops, [](const Stop &s) { return std::isnan(s.cutOff); });
    std::sort(stops.begin(), stops.end(), [](const Stop &a, const Stop &b) { return a.cutOff < b.cutOff; });
    // smallest[i]: the smallest limit of the stops from i on, whose cut-offs are the largest.
    std::vector<double> smallest(stops.size() + 1, INFINITY);
    for (std::size_t i = stops.size(); i > 0; --i) smallest[i - 1] = std::min(smallest[i], stops[i - 1].limit);

    std::vector<double> q(distances.size(), INFINITY);
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const double d = distances[i];
        if (std::isnan(d)) continue;
        // The first stop whose cut-off lies strictly above d: selection is strict.
        const auto above = std::upper_bound(stops.begin(), stops.end(), d,
                                            [](double v, const Stop &s) { return v < s.cutOff; });
        q[i] = smallest[static_cast<std::size_t>(above - stops.begin())];
    }
    return q;
}

double fdr_at_cut_off(std::span<const double> qValues, std::span<const int> selected) {
    if (selected.empty()) return 0.0;
    double largest = -INFINITY;
    for (const int g : selected) largest = std::max(largest, qValues[static_cast<std::size_t>(g)]);
    return largest;
}

namespace {

// Shared by both classes: the rows that pass, ascending.
template <class Test>
std::vector<int> collect(std::size_t nGenes, Test passes) {
    std::vector<int> genes;
    for (std::size_t i = 0; i < nGenes; ++i)
        if (passes(i)) genes.push_back(static_cast<int>(i));
    return genes;
}

}  // namespace

std::vector<int> selected_genes(std::span<const NeighbourRecord *const> lists, int k, double cutOff) {
    return collect(lists.size(), [&](std::size_t i) { return cutOff > lists[i][k - 1].distance; });
}

std::vector<int> extra_genes(std::span<const NeighbourRecord *const> lists, int k, int extraShift,
                             double cutOff) {
    return collect(lists.size(), [&](std::size_t i) {
        return cutOff > lists[i][k - 1 - extraShift].distance && lists[i][k - 1].distance >= cutOff;
    });
}

}  // namespace varnolith
