// The plot's document: one curve per series, broken at missing values, with
// the run's words in it and nothing that breaks the XML.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "select/cut_off.hpp"
#include "svg_plot.hpp"

namespace varnolith::cli {
namespace {

// The search resumes one character after each match, so overlapping matches would count too; the
// tags searched for here cannot overlap themselves.
std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each value is computed from its index, not by repeated addition, so rounding errors do not pile
// up: ramp(50, 0.1, 0.01) ends near 0.59.
std::vector<double> ramp(std::size_t n, double from, double step) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = from + step * static_cast<double>(i);
    return v;
}

// The result keeps a pointer to `nulls`, so the caller's vector must outlive it; passing a
// temporary and keeping the result would leave the pointer dangling.
PlotData sample_plot(const std::vector<double> &observed, const std::vector<std::vector<double>> &nulls) {
    PlotData d;
    d.observed = observed;
    d.nulls = &nulls;
    d.fdr = varnolith::fdr_curve(observed, nulls);
    // Index 10 is rank 11, the first gene after the ten selected, which is where the "at rank 11"
    // text comes from. Ten values or fewer give 0.
    d.cutOff = observed.size() > 10 ? observed[10] : 0.0;
    d.nConserved = 10;
    d.nSelected = 10;
    d.title = "Density filter: pearson, k = 10";
    d.subtitle = "a&b <c>.tsv: 50 genes";
    return d;
}

TEST(SvgPlot, OneCurvePerSimulationPlusObservedAndFdr) {
    const std::vector<double> observed = ramp(50, 0.1, 0.01);
    const std::vector<std::vector<double>> nulls = {ramp(50, 0.3, 0.005), ramp(50, 0.31, 0.005), ramp(50, 0.29, 0.005)};
    const std::string svg = render_plot_svg(sample_plot(observed, nulls));
    EXPECT_EQ(count(svg, "<polyline"), nulls.size() + 2);
    // With position 0, rfind can match only at the very start, so nothing may precede the XML
    // declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("Density filter: pearson, k = 10"), std::string::npos);
    EXPECT_NE(svg.find("a&amp;b &lt;c&gt;.tsv"), std::string::npos);
    EXPECT_NE(svg.find("at rank 11: 10 genes selected"), std::string::npos);
    for (const char *label : {"observed", "null simulations (3)", "estimated FDR", "FDR limit 5 %", "cut-off",
                              "k-th neighbour distance", "Estimated FDR (%)", "Rank of the gene"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
}

// Many simulations: their median as one curve inside a 5-95 % band, whose
// edges are the quantiles at each rank.
TEST(SvgPlot, ManySimulationsShowTheirMedianAndBand) {
    const std::vector<double> observed = ramp(40, 0.1, 0.01);
    std::vector<std::vector<double>> nulls;
    // The starting values run from 0.2 to 0.4, so the median curve starts at 0.3, the simulation
    // with s = 10.
    for (int s = 0; s < 21; ++s) nulls.push_back(ramp(40, 0.2 + 0.01 * s, 0.01));
    const std::string svg = render_plot_svg(sample_plot(observed, nulls));
    EXPECT_EQ(count(svg, "<polyline"), 3u);  // median, observed, FDR
    EXPECT_EQ(count(svg, "<polygon"), 1u);
    EXPECT_NE(svg.find("null median, 5-95 % band"), std::string::npos);
    // Ten simulations are drawn one by one again: 10 curves plus observed and FDR make 12. The
    // test fixes only that the switch to a band lies above 10 and at or below 21.
    nulls.resize(10);
    const std::string few = render_plot_svg(sample_plot(observed, nulls));
    EXPECT_EQ(count(few, "<polygon"), 0u);
    EXPECT_EQ(count(few, "<polyline"), 12u);
}

TEST(SvgPlot, MissingValuesBreakTheCurveAndNeverReachTheDocument) {
    std::vector<double> observed = ramp(30, 0.1, 0.01);
    // Rank 16 is missing, which leaves ranks 1 to 15 and 17 to 30 as the two pieces.
    observed[15] = NAN;
    const std::vector<std::vector<double>> nulls;
    const std::string svg = render_plot_svg(sample_plot(observed, nulls));
    EXPECT_EQ(count(svg, "<polyline"), 2u);  // the observed curve in two pieces; no FDR without simulations
    // These searches cover the whole document, so its titles and labels must not contain these
    // letters either.
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
}

TEST(SvgPlot, LongCurvesAreThinnedToThePixels) {
    const std::vector<double> observed = ramp(200000, 0.0, 1e-5);
    const std::vector<std::vector<double>> nulls = {ramp(200000, 0.5, 1e-6)};
    const std::string svg = render_plot_svg(sample_plot(observed, nulls));
    // Three curves of 200000 points are 600000 points, so the limit allows less than one byte for
    // each; drawing them all could not pass.
    EXPECT_LT(svg.size(), 400000u);
    EXPECT_EQ(count(svg, "<polyline"), 3u);
}

TEST(SvgPlot, NoSelectionIsSaid) {
    const std::vector<double> observed = ramp(20, 0.1, 0.01);
    const std::vector<std::vector<double>> nulls = {ramp(20, 0.05, 0.01)};
    PlotData d = sample_plot(observed, nulls);
    // The sample's ten selected genes are undone in all three fields together, so that counts and
    // cut-off describe the same empty selection.
    d.nConserved = 0;
    d.nSelected = 0;
    d.cutOff = observed[0];
    const std::string svg = render_plot_svg(d);
    EXPECT_NE(svg.find(": no gene selected"), std::string::npos);
    // The estimate at the first rank is 100 %: the FDR axis must reach it.
    EXPECT_NE(svg.find(">100</text>"), std::string::npos);
}

TEST(SvgPlot, FdrAxisZoomsOnTheLimitWhenTheScanStopsNearIt) {
    const std::vector<double> observed = ramp(50, 0.1, 0.01);
    // The null distances start at 0.3, which the observed ones reach only at rank 21, well past
    // the cut-off at rank 11.
    const std::vector<std::vector<double>> nulls = {ramp(50, 0.3, 0.005)};
    const std::string svg = render_plot_svg(sample_plot(observed, nulls));
    EXPECT_NE(svg.find(">20</text>"), std::string::npos);
    // There are only 50 ranks and distances stay below 0.6, so a label of exactly 100 would point
    // to an FDR axis that was not zoomed.
    EXPECT_EQ(svg.find(">100</text>"), std::string::npos);
}

}  // namespace
}  // namespace varnolith::cli
