// The one line a run leaves on the standard error stream when it is not verbose.
#pragma once

#include <string>

namespace varnolith::cli {

struct SummaryFacts {
    int genesRead = 0;
    int samples = 0;
    int genesSelected = 0;
    long long edges = 0;
    long long selfEdges = 0;  // of `edges`: one per selected gene
    bool graphKept = false;   // edges went to a --graph file
    double cutOff = 0.0;
    std::string unit;         // of the cut-off: "1 - r"
    double fdrAtCutOff = 0.0; // percent: the largest q-value of the run's selected genes
    std::string null;         // which null ran, over how many pairs
    double seconds = 0.0;
};

std::string summary_line(const SummaryFacts &facts);

}  // namespace varnolith::cli
