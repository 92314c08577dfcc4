// Ranks with ties averaged, for the rank-based measures.
#include <algorithm>
#include <cmath>
#include <vector>

#include "prepare/distances.hpp"

namespace varnolith {

void rank_values(std::span<const double> values, std::span<double> ranks) {
    struct Entry { double value; std::size_t place; };
    std::vector<Entry> order;
    order.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A NaN has no place among the other values: its rank is NaN, so every
        // rank distance to it is undefined rather than dependent on how a sort
        // happens to treat it.
        if (std::isnan(values[i])) ranks[i] = NAN;
        else order.push_back({values[i], i});
    }
    // Tied values share one rank, so their order after the sort does not matter.
    std::sort(order.begin(), order.end(),
              [](const Entry &a, const Entry &b) { return a.value < b.value; });

    const std::size_t n = order.size();
    for (std::size_t first = 0; first < n;) {
        std::size_t last = first + 1;
        while (last < n && order[last].value == order[first].value) ++last;
        // Positions first+1 .. last, counted from 1.
        long long sum = 0;
        for (std::size_t p = first + 1; p <= last; ++p) sum += static_cast<long long>(p);
        const double rank = static_cast<double>(sum) / static_cast<double>(last - first);
        for (std::size_t p = first; p < last; ++p) ranks[order[p].place] = rank;
        first = last;
    }
}

}  // namespace varnolith
