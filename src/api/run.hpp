// The density filter run as a C++ call: the engine behind dbf_ and DBF, and
// what the command-line tool and the benchmarks call directly.
#pragma once

#include <cstdio>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/graph_edge.hpp"
#include "prepare/distances.hpp"

namespace varnolith {

class ConsoleSink;
class RankGroup;

// Wall-clock seconds of the heavy phases, for the benchmarks.
struct RunTimings {
    double preparation = 0.0;
    double neighbourPass = 0.0;
    double nullDraws = 0.0;    // the order-statistic null's draws: its bound before the pass, the draws after
    double simulations = 0.0;  // the observed and null k-th distances
    double rest = 0.0;         // cut-off, graph file, gene classes, report
    std::uint64_t exactPairs = 0;  // the neighbour pass's pairs computed in double precision
};

// What the FDR estimate compares the observed k-th distances with.
enum class NullScheme {
    // Pseudo-genes that draw each of their pair distances from the random
    // pool through 15-bit draws: dbf_'s null, bit for bit.
    classic,
    // Each pseudo-gene's k-th smallest of nGenes - 1 draws taken from its
    // exact law over the sorted pool; with nRandom 0 the pool is every
    // defined pair distance of the pass.
    order_statistics,
};

struct RunArguments {
    int nGenes = 0;
    int nSamples = 0;
    std::string measure = "pearson";
    MeasureSet measures = MeasureSet::every;  // the C entries take their five
    double outlierShare = kDefaultOutlierShare;  // bicor's cap on each side
    int k = 10;
    int nSimulations = 5;
    int verbose = 0;
    NullScheme nullScheme = NullScheme::classic;
    int nRandom = 1;        // pool size in units of kPoolUnit distances; 0: every pair (order_statistics only)
    double fdr = 5;         // percent, fractions allowed
    int seed = 1;           // 0: taken from the clock
    int extraShift = 0;
    std::optional<std::string> graphFile;  // none: the graph is not written
    std::string formats;    // report sections; empty: no report
    std::string reportPrefix;
    int threads = 1;        // worker threads; no output depends on it
    bool plainKernels = false;  // the plain one-pair-at-a-time loops on one thread, as a reference
    RunTimings *timings = nullptr;  // filled when not null
    ConsoleSink *console = nullptr; // where console lines go; none: not shown
    // Asked on the calling thread between rounds of the neighbour pass and
    // of the simulations (a round: 64 genes against all others); true stops
    // the run before it writes any file. An exception it throws passes out
    // of the run, which frees everything on the way. Empty: never asked.
    std::function<bool()> cancelled;
    // The processes that share the run (MPI ranks), each calling the run
    // with the same arguments and rows; none: this process alone. Every rank
    // gets the same result; only rank 0 writes files and console lines.
    RankGroup *ranks = nullptr;
};

struct RunResult {
    bool ok = false;
    std::string error;                  // why the run was refused or stopped; already printed
    bool cancelled = false;             // stopped by RunArguments::cancelled; no file was written
    unsigned seedUsed = 0;
    int nAsked = 0;
    int nObtained = 0;
    // Gene g's k nearest neighbours, nearest first as the report and the
    // graph list them, at g * k .. g * k + k - 1.
    std::vector<int> neighbourIndices;
    std::vector<double> neighbourDistances;
    long long nullPairs = 0;            // the defined pair distances the null rests on
    std::vector<double> kthDistance;    // every gene's k-th neighbour distance, in row order
    std::vector<double> observedKth;    // every gene's k-th neighbour distance, ascending
    std::vector<std::vector<double>> nullKth;  // per simulation, ascending
    std::vector<double> fdrCurve;       // the estimated FDR (percent) at every scan position
    // Every gene's q-value (percent), in row order: the smallest fdr at which
    // the scan over fdrCurve selects it, +inf when none does (q_values in
    // select/cut_off.hpp). Below the curve's largest estimate, a gene is
    // selected at fdr exactly when its q-value is at most fdr.
    std::vector<double> qValue;
    int nConserved = 0;
    double cutOff = 0.0;
    double fdrAtCutOff = 0.0;           // the largest q-value of the selected genes; 0 when none is
    std::vector<int> selected;          // rows of the selected (core) genes, ascending
    std::vector<int> extra;             // rows of the extra genes, ascending
    std::vector<GraphEdge> edges;       // the graph file's lines, in its order, also when not written
    bool graphWritten = false;          // the graph file was written and closed without error
    bool reportWritten = false;         // a report was asked for and written without error
};

// The message of the first argument outside its range, or "" when all are
// valid. The run checks the same before it starts.
std::string check_arguments(const RunArguments &args);

// One run over rows[g][0..nSamples-1] for g < nGenes, named by names[g].
// The values of the rows may change (centring); the rows are not released.
// Console lines go to args.console by the verbose level.
RunResult run_density_filter(std::span<double *const> rows, std::span<char *const> names,
                             const RunArguments &args);

}  // namespace varnolith
