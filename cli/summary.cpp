/*
 * Formats a finished run's figures as one line of text; snprintf stops at 399 characters, so a
 * very long unit or null text would shorten the end of the line.
 */
#include "summary.hpp"

#include <cstdio>

namespace varnolith::cli {

std::string summary_line(const SummaryFacts &f) {
    char b[400];
    std::snprintf(b, sizeof b,
                  "%d genes x %d samples read, %d selected, %lld graph edges%s, %lld of them self edges, "
                  "cut-off %.6g (%s), estimated FDR %.3g %% at the cut-off, %s, %.2f s",
                  f.genesRead, f.samples, f.genesSelected, f.edges,
                  f.graphKept ? " written" : " (no --graph file)", f.selfEdges, f.cutOff, f.unit.c_str(),
                  f.fdrAtCutOff, f.null.c_str(), f.seconds);
    return b;
}

}  // namespace varnolith::cli
