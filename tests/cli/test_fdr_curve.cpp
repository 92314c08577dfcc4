// The FDR curve of the plot against a direct count, and against the run's own
// cut-off scan.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fdr_curve.hpp"
#include "run/run.hpp"

namespace varnolith::cli {
namespace {

// For each rank g, counts the values among the first g + 1 of every null list that are at most
// observed[g], averages over the lists and gives that as a percentage of g + 1. A NaN on either
// side compares false and adds nothing. Each null list must be at least as long as observed.
std::vector<double> direct_count(const std::vector<double> &observed,
                                 const std::vector<std::vector<double>> &nulls) {
    std::vector<double> out;
    for (std::size_t g = 0; g < observed.size(); ++g) {
        double total = 0;
        for (const auto &n : nulls)
            for (std::size_t t = 0; t <= g; ++t)
                if (n[t] <= observed[g]) total += 1;
        out.push_back(total / static_cast<double>(nulls.size()) / static_cast<double>(g + 1) * 100.0);
    }
    return out;
}

// At the first two ranks 0.25 is above the observed value, so the count is 0. At the third, only
// 0.25 is at most 0.3, which makes 1 of 3 genes.
TEST(FdrCurve, WorkedExample) {
    const std::vector<double> curve = fdr_curve(std::vector<double>{0.1, 0.2, 0.3}, {{0.25, 0.5, 0.6}});
    ASSERT_EQ(curve.size(), 3u);
    EXPECT_EQ(curve[0], 0.0);
    EXPECT_EQ(curve[1], 0.0);
    EXPECT_DOUBLE_EQ(curve[2], 100.0 / 3.0);
}

TEST(FdrCurve, EqualsADirectCountWithTiesAndNaN) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 20; ++trial) {
        const std::size_t n = 1 + rng() % 60;
        // Only 20 distinct values, 0.0 to 1.9, for up to 60 genes.
        const auto draw = [&] { return static_cast<double>(rng() % 20) / 10.0; };  // many ties
        std::vector<double> observed(n);
        for (auto &v : observed) v = draw();
        std::sort(observed.begin(), observed.end());
        std::vector<std::vector<double>> nulls(1 + rng() % 4, std::vector<double>(n));
        for (auto &null : nulls) {
            for (auto &v : null) v = draw();
            std::sort(null.begin(), null.end());
            // The NaN goes in after sorting, because std::sort needs a consistent order and NaN
            // breaks it. Trials 0 and 12 have a NaN in both the nulls and the observed values.
            if (trial % 3 == 0) null[rng() % n] = NAN;  // not ordered any more; must still count right
        }
        if (trial % 4 == 0) observed.back() = NAN;
        const std::vector<double> curve = fdr_curve(observed, nulls);
        const std::vector<double> expected = direct_count(observed, nulls);
        ASSERT_EQ(curve.size(), n);
        for (std::size_t g = 0; g < n; ++g) EXPECT_EQ(curve[g], expected[g]) << "trial " << trial << ", rank " << g;
    }
}

TEST(FdrCurve, NoSimulationGivesNoEstimate) {
    const std::vector<double> curve = fdr_curve(std::vector<double>{0.1, 0.2}, {});
    ASSERT_EQ(curve.size(), 2u);
    // NaN is unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(curve[0]) && std::isnan(curve[1]));
}

// The curve first exceeds the limit where the run put its cut-off.
TEST(FdrCurve, CrossesTheLimitAtTheRunsCutOff) {
    std::mt19937 rng(17);
    const int nGenes = 300, nSamples = 10;
    std::vector<double> values(static_cast<std::size_t>(nGenes * nSamples));
    std::vector<double> profile(nSamples);
    for (auto &p : profile) p = static_cast<double>(rng()) / 4294967296.0;
    // The first 40 genes follow one shared profile with a little noise on top; the other 260 are
    // noise alone. That gives the run a real group to keep.
    for (int g = 0; g < nGenes; ++g)
        for (int s = 0; s < nSamples; ++s)
            values[static_cast<std::size_t>(g * nSamples + s)] =
                (g < 40 ? profile[static_cast<std::size_t>(s)] : 0.0) + 0.3 * static_cast<double>(rng()) / 4294967296.0;
    std::vector<double *> rows;
    std::vector<std::string> nameText;
    std::vector<char *> names;
    // All names are stored before any pointer is taken, since a growing vector moves its strings
    // and would leave earlier pointers dangling.
    for (int g = 0; g < nGenes; ++g) nameText.push_back("g" + std::to_string(g));
    for (int g = 0; g < nGenes; ++g) {
        rows.push_back(values.data() + g * nSamples);
        names.push_back(nameText[static_cast<std::size_t>(g)].data());
    }
    RunArguments a;
    a.nGenes = nGenes;
    a.nSamples = nSamples;
    a.k = 5;
    a.graphFile = "/dev/null";
    const RunResult r = run_density_filter(rows, names, a);
    ASSERT_TRUE(r.ok) << r.error;
    // Without a conserved gene there would be no crossing inside the list worth comparing.
    ASSERT_GT(r.nConserved, 0);
    const std::vector<double> curve = fdr_curve(r.observedKth, r.nullKth);
    // The index counts from zero, so it equals the number of genes before the crossing: if ranks 0
    // to 41 stay within the limit, first is 42. It stays -1 when the curve never exceeds the
    // limit, which then fails against the positive count.
    int first = -1;
    for (int g = 0; g < nGenes && first < 0; ++g)
        if (curve[static_cast<std::size_t>(g)] > a.fdr) first = g;
    EXPECT_EQ(first, r.nConserved);
}

}  // namespace
}  // namespace varnolith::cli
