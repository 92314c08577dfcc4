// The neighbour graph among the selected genes, as a weighted edge list.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "prepare/distances.hpp"
#include "pass/neighbour_pass.hpp"
#include "output/graph_edge.hpp"

namespace varnolith {

// The graph file's edges: for each selected gene, in row order, its self
// edge (weight 1), then its edges to its k neighbours, nearest first, of
// those whose name is a selected gene's name (selection is by name).
std::vector<GraphEdge> graph_edges(const NeighbourPassResult &pass, std::span<const int> selected,
                                   std::span<char *const> names, Measure measure);

// The order of the selected names: strcmp's.
int compare_names(const char *a, const char *b);

// Writes "%s %s %g\n" with the names of every edge's rows and its weight,
// replacing the file whole (output/atomic_file.hpp). True when it was
// written and closed without error; else the file is as it was.
bool write_graph(const std::string &path, std::span<const GraphEdge> edges,
                 std::span<char *const> names);

}  // namespace varnolith
