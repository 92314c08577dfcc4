/*
 * Scales, for each rank, a count of simulated values at or below the observed one into a
 * percentage. Each simulated array is sorted once to fix the positions its values can take, then
 * walked in rank order: a value enters the CountTree before the tree is asked about that same
 * rank, so the count covers ranks 0 to g. The sums over all simulations are divided only at the
 * end.
 */
#include "fdr_curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnolith::cli {

namespace {

// Counts of inserted values by their position in a sorted copy: the number
// of values at or below a threshold in O(log n), however the array is ordered.
class CountTree {
public:
    explicit CountTree(std::size_t n) : counts_(n + 1, 0) {}
    void add(std::size_t position) {
        for (std::size_t i = position + 1; i < counts_.size(); i += i & (~i + 1)) ++counts_[i];
    }
    // Values inserted at positions below `end`.
    long long below(std::size_t end) const {
        long long s = 0;
        // Slot i covers as many positions as its lowest set bit: below(6) adds slot 6 (positions 4
        // and 5) and slot 4 (positions 0 to 3).
        for (std::size_t i = end; i > 0; i -= i & (~i + 1)) s += counts_[i];
        return s;
    }

private:
    std::vector<long long> counts_;
};

}  // namespace

std::vector<double> fdr_curve(std::span<const double> observed,
                              const std::vector<std::vector<double>> &nulls) {
    const std::size_t n = observed.size();
    std::vector<double> total(n, 0.0);
    for (const auto &null : nulls) {
        std::vector<double> sorted;
        sorted.reserve(n);
        for (std::size_t t = 0; t < n && t < null.size(); ++t)
            if (!std::isnan(null[t])) sorted.push_back(null[t]);
        // NaN was left out above, since it would break the ordering that sort and the binary
        // searches need.
        std::sort(sorted.begin(), sorted.end());
        CountTree tree(sorted.size());
        for (std::size_t g = 0; g < n; ++g) {
            if (g < null.size() && !std::isnan(null[g]))
                tree.add(static_cast<std::size_t>(
                    std::lower_bound(sorted.begin(), sorted.end(), null[g]) - sorted.begin()));
            const double threshold = observed[g];
            if (std::isnan(threshold)) continue;
            // Equal values all enter at their first position, so an end past the last of them
            // counts every one. With null {5, 1, 3} and observed {2, 3, 6}, rank 1 has 5 and 1
            // inserted, end is 2, the count 1 and the entry 50.
            const auto end = std::upper_bound(sorted.begin(), sorted.end(), threshold) - sorted.begin();
            total[g] += static_cast<double>(tree.below(static_cast<std::size_t>(end)));
        }
    }
    std::vector<double> curve(n);
    const double sims = static_cast<double>(nulls.size());
    for (std::size_t g = 0; g < n; ++g)
        curve[g] = nulls.empty() ? std::numeric_limits<double>::quiet_NaN()
                                 : total[g] / sims / static_cast<double>(g + 1) * 100.0;
    return curve;
}

}  // namespace varnolith::cli
