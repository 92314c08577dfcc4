/*
 * Turns the facts of a finished run into warning text. Each function first tests whether its
 * warning applies and otherwise returns an empty string, so a front end can call both after any
 * run and print what is not empty.
 */
#include "api/run_warnings.hpp"

#include <cmath>

namespace varnolith {

std::string single_sample_warning(const SampleSupport &support, Measure measure, const Naming &naming) {
    if (!selection_rests_on_single_samples(support)) return {};
    // Words a measure as the front end's own argument setting, so the advice can be typed back as
    // shown.
    auto setting = [&](Measure m) { return naming.setting(Argument::measure, measure_name(m)); };
    const std::string instead = measure == Measure::bicor      ? setting(Measure::spearman)
                                : measure == Measure::spearman ? setting(Measure::bicor)
                                                               : setting(Measure::bicor) + " or " + setting(Measure::spearman);
    // 100.0 makes the division a floating-point one: 5 of 12 is 41.67 and prints as 42.
    const long percent = std::lround(100.0 * support.resting / support.asked);
    return std::to_string(support.resting) + " of the " + std::to_string(support.asked) + " selected genes (" +
           std::to_string(percent) +
           (support.resting == 1 ? " %) rests" : " %) rest") + " on one sample: without the sample that weighs most in each, its k-th neighbour distance is "
           "no longer below the cut-off. The selection may follow outlying samples rather than co-expression; " +
           instead + " is less swayed by single samples.";
}

std::string infinite_weights_warning(std::span<const GraphEdge> edges, Measure measure) {
    if (measure != Measure::euclidean) return {};
    long long infinite = 0, between = 0;
    for (const GraphEdge &e : edges) {
        // An edge from a gene to itself stays out of both counts.
        if (e.from == e.to) continue;
        ++between;
        // Distances 3.2 and 3.7 both cut to 3, so the weight of 3.2 is 0.2 / 0, infinite.
        infinite += std::isinf(e.weight);
    }
    if (infinite == 0) return {};
    return std::to_string(infinite) + " of the " + std::to_string(between) +
           " graph edges between two genes have an infinite weight: euclidean weights are (d - min) / (max - min) "
           "with the smallest and largest pair distance cut to whole numbers, and this table's distances lie "
           "within one unit, so max equals min. Scale the values up (for example by 1000) for weights that "
           "order the edges.";
}

}  // namespace varnolith
