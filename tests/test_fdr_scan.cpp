// The FDR curve and the scan for the cut-off, against direct counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "select/cut_off.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

// The estimate of the scan at position g, counted directly.
double direct_estimate(const std::vector<double> &observed,
                       const std::vector<std::vector<double>> &nulls, std::size_t g) {
    double total = 0;
    for (const auto &n : nulls) {
        int count = 0;
        for (std::size_t t = 0; t <= g; ++t) count += n[t] <= observed[g];
        total += count;
    }
    return ((total / static_cast<double>(nulls.size())) / static_cast<double>(g + 1)) * 100;
}

ScanResult scan(const std::vector<double> &observed, const std::vector<std::vector<double>> &nulls,
                double fdr) {
    return fdr_scan(observed, fdr_curve(observed, nulls), fdr);
}

TEST(FdrScan, WorkedExampleAndLimits) {
    const std::vector<double> observed = {0.1, 0.2, 0.3};
    const std::vector<std::vector<double>> null = {{0.25, 0.5, 0.6}};
    const ScanResult r = scan(observed, null, 10);
    EXPECT_EQ(r.nConserved, 2);
    EXPECT_EQ(r.cutOff, 0.3);
    EXPECT_EQ(fdr_curve(observed, null), (std::vector<double>{0, 0, 1.0 / 3 * 100}));  // in the formula's order
    EXPECT_EQ(scan(observed, null, 100).nConserved, 0);   // never stops
    EXPECT_EQ(scan(observed, null, -1).nConserved, 0);    // stops at once
    EXPECT_EQ(scan(observed, null, 33.3).nConserved, 2);  // a fractional limit
    EXPECT_EQ(scan(observed, null, 33.4).nConserved, 0);
    EXPECT_EQ(scan(observed, {}, 5).nConserved, 0);       // 0 / 0 never exceeds
    const std::vector<double> none = fdr_curve(observed, {});
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](double v) { return std::isnan(v); }));
}

// Ascending arrays with ties, and arrays out of order (by a NaN, or reversed):
// every entry of the curve equals the direct count, and the scan stops at
// the first entry above the limit.
TEST(FdrScan, CurveEqualsTheDirectCounts) {
    vt::Uniform uniform(3);
    const auto tie = [&] { return static_cast<double>(static_cast<int>(uniform() * 20)) / 10.0; };
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = 1 + static_cast<std::size_t>(uniform() * 60);
        std::vector<double> observed(n);
        for (auto &v : observed) v = tie();
        std::sort(observed.begin(), observed.end());
        std::vector<std::vector<double>> nulls(1 + static_cast<std::size_t>(uniform() * 4), std::vector<double>(n));
        for (auto &null : nulls) {
            for (auto &v : null) v = tie();
            std::sort(null.begin(), null.end());
            if (trial % 3 == 0) null[static_cast<std::size_t>(uniform() * static_cast<double>(n))] = NAN;
        }
        if (trial % 4 == 0) observed.back() = NAN;
        if (trial % 5 == 0) std::reverse(observed.begin(), observed.end());  // thresholds that fall
        const std::vector<double> curve = fdr_curve(observed, nulls);
        ASSERT_EQ(curve.size(), n);
        for (std::size_t g = 0; g < n; ++g)
            EXPECT_EQ(curve[g], direct_estimate(observed, nulls, g)) << "trial " << trial << ", position " << g;
        for (const double fdr : {0.0, 5.0, 20.0, 50.0, 12.5}) {
            int expected = 0;
            for (std::size_t g = 0; g < n; ++g)
                if (direct_estimate(observed, nulls, g) > fdr) {
                    expected = static_cast<int>(g);
                    break;
                }
            EXPECT_EQ(scan(observed, nulls, fdr).nConserved, expected) << trial << " " << fdr;
        }
    }
}

}  // namespace
