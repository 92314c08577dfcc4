// The diagnostic plot: a user judges the cut-off from it.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace varnolith::cli {

struct PlotData {
    std::span<const double> observed;               // ascending k-th neighbour distances
    const std::vector<std::vector<double>> *nulls;  // one ascending array per simulation
    std::vector<double> fdr;  // the run's estimated FDR at every rank; empty: not drawn
    double cutOff = 0.0;
    int nConserved = 0;  // the scan position of the cut-off; 0 when the scan did not stop
    int nSelected = 0;
    double fdrLimit = 5;  // percent
    std::string title;     // the run's parameters
    std::string subtitle;  // the table and the outcome
};

// A complete SVG document: observed and null k-th distances against rank (log
// scale), the cut-off, and the estimated FDR on a second axis.
std::string render_plot_svg(const PlotData &data);

}  // namespace varnolith::cli
