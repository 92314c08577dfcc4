// The warnings about a finished run that every front end gives, in its own
// words for the arguments.
#pragma once

#include <span>
#include <string>

#include "api/arguments.hpp"
#include "output/graph_edge.hpp"
#include "select/sample_support.hpp"

namespace varnolith {

// More than a third of the selected genes rest on one sample: the warning
// that says so and names the measures less swayed by one sample; "" when
// the selection stands.
std::string single_sample_warning(const SampleSupport &support, Measure measure, const Naming &naming);

// Euclidean graph weights are (d - min) / (max - min) with the run's
// smallest and largest pair distance truncated to whole numbers, as dbf_
// writes them; distances within one unit give max = min and infinite
// weights. The warning that says so; "" when no weight between two genes
// is infinite.
std::string infinite_weights_warning(std::span<const GraphEdge> edges, Measure measure);

}  // namespace varnolith
