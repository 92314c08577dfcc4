/*
 * Builds the weighted edges of the selected genes and writes those that stay inside the selection.
 * Edges borrow their name pointers from the caller, so the names must live until the file is
 * written.
 */
#include "run/graph_file.hpp"

#include <cstdio>
#include <cstring>
#include <set>

#include "varnolith.h"

namespace varnolith {

std::vector<GraphEdge> build_edges(const NeighbourPassResult &pass, std::span<const int> selected,
                                   std::span<char *const> names, Method method) {
    const int k = pass.k;
    std::vector<GraphEdge> edges;
    edges.reserve(selected.size() * static_cast<std::size_t>(k + 1));
    // Both bounds are whole numbers; their difference is taken as such.
    const double span = static_cast<double>(static_cast<long long>(pass.euclidMax) - pass.euclidMin);
    for (const int i : selected) {
        edges.push_back({names[i], names[i], 1.0});
        const NeighbourRecord *list = pass.list(i);
        for (int m = 0; m < k; ++m) {
            const double d = list[m].distance;
            double weight;
            // With bounds 2 and 10, a Euclidean distance of 6 weighs 0.5, so farther means
            // heavier; the other methods weigh nearer genes more.
            if (method == Method::euclidean) weight = d == 0 ? 0.0 : (d - pass.euclidMin) / span;
            else weight = 1 - d;
            edges.push_back({names[i], names[list[m].index], weight});
        }
    }
    return edges;
}

namespace {

// Orders by text rather than by address, so equal names held in different buffers match.
struct NameOrder {
    bool operator()(const char *a, const char *b) const { return compare(a, b) < 0; }
};

}  // namespace

GraphWriteResult write_graph(const std::string &path, const std::vector<GraphEdge> &edges,
                             std::span<const int> selected, std::span<char *const> names) {
    GraphWriteResult r;
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file) return r;
    std::set<const char *, NameOrder> nameSet;
    for (const int i : selected) nameSet.insert(names[i]);
    bool ok = true;
    for (const GraphEdge &e : edges) {
        if (!nameSet.count(e.from) || !nameSet.count(e.to)) continue;
        if (std::fprintf(file, "%s %s %g\n", e.from, e.to, e.weight) < 0) ok = false;
        ++r.lines;
    }
    if (std::ferror(file)) ok = false;
    // Buffered output may fail only when flushed here, so the close decides success too.
    if (std::fclose(file) != 0) ok = false;
    r.written = ok;
    return r;
}

}  // namespace varnolith

// Takes the strings themselves, not pointers to them as qsort would pass for an array of char
// pointers.
extern "C" int compare(const void *a, const void *b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}
