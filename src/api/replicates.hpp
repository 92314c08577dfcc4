// Stability selection: how often each gene is selected when the run sees only
// a random half of the samples.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "api/run.hpp"
#include "output/graph_edge.hpp"
#include "select/sample_support.hpp"

namespace varnolith {

struct StabilityResult {
    bool ok = false;
    bool cancelled = false;          // stopped by RunArguments::cancelled
    std::string error;               // why a half's run failed or stopped
    std::vector<double> frequency;   // per gene, in row order: the share of halves that selected it
    std::vector<int> selectedCounts; // per half, in the order of the halves
};

// The columns of half `replicate`: floor(nSamples / 2) of the nSamples,
// drawn without replacement from `seed`, ascending.
std::vector<int> half_columns(int nSamples, std::uint32_t seed, int replicate);

// Reruns the selection of `args` on `replicates` halves of the samples, from
// the seed args.seed (not 0). Each half is the run of `args` on the columns
// of half_columns, without graph, report or console lines; the rows are not
// changed. The halves run side by side on args.threads threads, one thread
// each, when there are at least as many as threads, else one after another
// on all of them: no result depends on the number of threads. The
// cancellation check is asked on the calling thread only: between halves, or
// between waves of as many halves as threads.
StabilityResult selection_frequencies(std::span<const double *const> rows,
                                      std::span<char *const> names, const RunArguments &args,
                                      int replicates);

// The selected rows chosen in at least the share `minFrequency` of the halves.
std::vector<int> keep_frequent(std::span<const int> selected, std::span<const double> frequency,
                               double minFrequency);

// The edges of the graph among the `kept` rows only: from a kept row to a
// gene whose name is a kept gene's name, as the graph file selects by name.
std::vector<GraphEdge> edges_among(std::span<const GraphEdge> edges, std::span<const int> kept,
                                   std::span<char *const> names);

// A resolved request run as every front end runs it: the halves first (the
// whole table's run may centre the rows in place), then the whole table,
// the selected genes kept by their frequency over the halves, the graph
// among the kept genes, written to plan.run.graphFile when asked, and the
// single-sample support of every gene the whole table selects.
struct FilterResult {
    bool ok = false;
    bool cancelled = false;
    bool inHalves = false;          // the failure was in a run on half of the samples
    std::string error;              // why it failed or stopped
    RunResult run;                  // the whole table's run; its edges moved to `edges`
    StabilityResult halves;         // with replicates
    std::vector<int> kept;          // rows of the kept genes, ascending: every selected gene
                                    // unless plan.minFrequency drops some
    std::vector<GraphEdge> edges;   // the graph among the kept genes, in the file's order
    bool graphWritten = false;      // the graph file was written and closed without error
    SampleSupport support;          // of the whole table's selected genes
};

struct Plan;
FilterResult run_filter(std::span<double *const> rows, std::span<char *const> names, const Plan &plan);

}  // namespace varnolith
