/*
 * Turns the neighbour lists of the selected genes into weighted edges and prints them as text.
 * graph_edges only builds a vector in memory, and write_graph prints whatever edges it is given,
 * looking up names by row.
 */
#include "output/graph_file.hpp"

#include <cstdio>
#include <cstring>
#include <set>

#include "output/atomic_file.hpp"

namespace varnolith {

namespace {

struct NameOrder {
    bool operator()(const char *a, const char *b) const { return compare_names(a, b) < 0; }
};

}  // namespace

int compare_names(const char *a, const char *b) { return std::strcmp(a, b); }

std::vector<GraphEdge> graph_edges(const NeighbourPassResult &pass, std::span<const int> selected,
                                   std::span<char *const> names, Measure measure) {
    const int k = pass.k;
    std::set<const char *, NameOrder> nameSet;
    // Selection goes by name, so a neighbour whose own row was not selected is still kept when it
    // shares a selected gene's name.
    for (const int i : selected) nameSet.insert(names[i]);
    const auto kept = [&](int row) { return nameSet.count(names[row]) != 0; };
    std::vector<GraphEdge> edges;
    edges.reserve(selected.size() * static_cast<std::size_t>(k + 1));
    // Both bounds are whole numbers; their difference is taken as such.
    const double span = static_cast<double>(static_cast<long long>(pass.euclidMax) - pass.euclidMin);
    for (const int i : selected) {
        edges.push_back({i, i, 1.0});
        const NeighbourRecord *list = pass.list(i);
        for (int m = 0; m < k; ++m) {
            if (!kept(list[m].index)) continue;
            const double d = list[m].distance;
            double weight;
            // With bounds 2 and 10, a distance of 4 weighs (4 - 2) / 8 = 0.25. A distance of 0 is
            // set apart, as the formula would give -0.25.
            if (measure == Measure::euclidean) weight = d == 0 ? 0.0 : (d - pass.euclidMin) / span;
            else weight = 1 - d;
            edges.push_back({i, list[m].index, weight});
        }
    }
    return edges;
}

bool write_graph(const std::string &path, std::span<const GraphEdge> edges,
                 std::span<char *const> names) {
    AtomicFile out;
    if (!out.open(path).empty()) return false;
    std::FILE *file = out.stream();
    // A failed print returns before commit, so the old file stays.
    for (const GraphEdge &e : edges)
        if (std::fprintf(file, "%s %s %g\n", names[e.from], names[e.to], e.weight) < 0) return false;
    return out.commit().empty();
}

}  // namespace varnolith
