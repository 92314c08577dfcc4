// The neighbour graph among the selected genes, as a weighted edge list.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "run/distances.hpp"
#include "run/neighbour_pass.hpp"

namespace varnolith {

struct GraphEdge {
    const char *from;
    const char *to;
    double weight;
};

// The edges of every selected gene, in gene order: its self edge, then one
// to each of its k neighbours, nearest first.
std::vector<GraphEdge> build_edges(const NeighbourPassResult &pass, std::span<const int> selected,
                                   std::span<char *const> names, Method method);

struct GraphWriteResult {
    bool written = false;      // opened, written and closed without error
    long long lines = 0;
};

// Writes "%s %s %g\n" for every edge whose two names are both selected names
// (selection is by name). The file is emptied first.
GraphWriteResult write_graph(const std::string &path, const std::vector<GraphEdge> &edges,
                             std::span<const int> selected, std::span<char *const> names);

}  // namespace varnolith
