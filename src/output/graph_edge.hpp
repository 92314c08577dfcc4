// One line of the graph file, by the rows of its two genes: what the run
// hands back and the graph writer writes.
#pragma once

namespace varnolith {

// One line of the graph file, by the rows of its two genes.
struct GraphEdge {
    int from;
    int to;
    double weight;
};

}  // namespace varnolith
