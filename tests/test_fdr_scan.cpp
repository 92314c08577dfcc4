// The FDR curve and the scan for the cut-off, against direct counts; the
// q-values against the scan and the selection they stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "api/run.hpp"
#include "engine/worker_pool.hpp"
#include "run_fixture.hpp"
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
        // The simulations summed in groups on worker threads: the same bits.
        varnolith::WorkerPool workers(3);
        const varnolith::ParallelFor each = [&](std::size_t count, const std::function<void(std::size_t)> &f) {
            workers.run(count, f);
        };
        for (const int parts : {2, 3, 7})
            EXPECT_TRUE(vt::same_bits(fdr_curve(observed, nulls, each, parts), curve)) << "trial " << trial;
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

// ---- q-values ----------------------------------------------------------------

// The rows the real scan and selection choose at `fdr`: the cut-off of
// fdr_scan, and selected_genes over one-record lists (k = 1) of `distances`.
std::vector<int> selected_at(const std::vector<double> &observed, const std::vector<double> &curve,
                             const std::vector<double> &distances, double fdr) {
    std::vector<NeighbourRecord> records(distances.size());
    std::vector<const NeighbourRecord *> lists;
    for (std::size_t i = 0; i < distances.size(); ++i) {
        records[i] = {distances[i], 0};
        lists.push_back(&records[i]);
    }
    return selected_genes(lists, 1, fdr_scan(observed, curve, fdr).cutOff);
}

std::vector<int> rows_with_q_at_most(const std::vector<double> &q, double fdr) {
    std::vector<int> rows;
    for (std::size_t i = 0; i < q.size(); ++i)
        if (q[i] <= fdr) rows.push_back(static_cast<int>(i));
    return rows;
}

// The largest estimate of the curve, NaN skipped: at or above it the scan never stops.
double largest_estimate(const std::vector<double> &curve) {
    double m = -INFINITY;
    for (const double c : curve)
        if (c > m) m = c;
    return m;
}

// Every limit where the selection can change, just below and above each,
// and a grid over the allowed range.
std::vector<double> limits_around(const std::vector<double> &curve, const std::vector<double> &q) {
    std::vector<double> limits = {-1, 0, 100, 1e300, INFINITY, -INFINITY};
    for (double a = 0; a <= 100; a += 0.25) limits.push_back(a);
    for (const auto *values : {&curve, &q})
        for (const double v : *values)
            if (std::isfinite(v)) limits.insert(limits.end(), {v, std::nextafter(v, -INFINITY), std::nextafter(v, INFINITY)});
    return limits;
}

struct QCase {
    const char *label;
    std::vector<double> observed;  // ascending, but for a NaN
    std::vector<double> curve;
    std::vector<double> q;         // per position of `observed`
};

// Curves written out, so that each corner is in view: the running maximum
// up to the last tied position, a maximum reached before the end, and what
// never stops the scan.
TEST(QValues, WorkedCases) {
    const double inf = INFINITY;
    const std::vector<QCase> cases = {
        {"running maximum over a dip", {1, 2, 3, 4}, {3, 1, 2, 5}, {3, 3, 3, inf}},
        {"ties take their last position", {0.1, 0.2, 0.2, 0.3}, {1, 4, 2, 6}, {1, 4, 4, inf}},
        {"tied with the stop", {0.1, 0.2, 0.2, 0.2}, {0, 0, 50, 50}, {0, inf, inf, inf}},
        {"maximum first", {1, 2, 3}, {10, 5, 3}, {inf, inf, inf}},
        {"flat curve never stops past 0", {1, 2, 3}, {5, 5, 5}, {inf, inf, inf}},
        {"all below the limit but the last", {1, 2, 3}, {0, 0, 100.0 / 3}, {0, 0, inf}},
        {"infinite distances", {0.1, 0.2, inf, inf}, {0, 0, 50, 50}, {0, 0, inf, inf}},
        {"NaN distance at the end", {0.1, 0.2, NAN}, {0, 30, 0}, {0, inf, inf}},
        {"NaN distance first: its cut-off selects nothing", {NAN, 0.1, 0.2}, {0, 0, 50}, {inf, 0, inf}},
        {"no simulation", {0.1, 0.2, 0.3}, {NAN, NAN, NAN}, {inf, inf, inf}},
        {"one gene", {0.5}, {0}, {inf}},
        {"none", {}, {}, {}},
    };
    for (const QCase &c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<double> q = q_values(c.observed, c.curve, c.observed);
        ASSERT_EQ(q.size(), c.q.size());
        for (std::size_t i = 0; i < q.size(); ++i) EXPECT_EQ(q[i], c.q[i]) << "position " << i;
        const double top = largest_estimate(c.curve);
        for (const double fdr : limits_around(c.curve, q)) {
            const std::vector<int> expected = fdr < top ? rows_with_q_at_most(q, fdr) : std::vector<int>{};
            EXPECT_EQ(selected_at(c.observed, c.curve, c.observed, fdr), expected) << "fdr " << fdr;
        }
    }
    // The estimate of a selection is its largest q-value; nothing selected holds none.
    EXPECT_EQ(fdr_at_cut_off(std::vector<double>{1, 4, 4, inf}, std::vector<int>{0, 2}), 4);
    EXPECT_EQ(fdr_at_cut_off(std::vector<double>{1, 4}, std::vector<int>{}), 0);
}

// Random tables as the run makes them (ascending observed distances with
// ties, infinite ones, a NaN last, 0 simulations) over every limit where
// the selection can change: the real scan selects a gene exactly when its
// q-value is at most the limit, below the curve's largest estimate, and
// nothing from there on. The genes come in a shuffled row order. Arrays in
// another order (reversed) keep the q-value the smallest limit that selects.
TEST(QValues, AgreeWithTheScanAtEveryLimit) {
    vt::Uniform uniform(11);
    const auto tie = [&] { return static_cast<double>(static_cast<int>(uniform() * 12)) / 10.0; };
    int selections = 0, empty = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const std::size_t n = 1 + static_cast<std::size_t>(uniform() * 40);
        std::vector<double> observed(n);
        for (auto &v : observed) v = tie();
        if (trial % 6 == 1)
            for (std::size_t i = 0; i < n; ++i)
                if (uniform() < 0.2) observed[i] = INFINITY;
        std::sort(observed.begin(), observed.end());
        if (trial % 8 == 3) observed.back() = NAN;
        const std::size_t sims = trial % 10 == 5 ? 0 : 1 + static_cast<std::size_t>(uniform() * 4);
        std::vector<std::vector<double>> nulls(sims, std::vector<double>(n));
        for (auto &null : nulls) {
            for (auto &v : null) v = tie() + 0.3 * uniform();
            std::sort(null.begin(), null.end());
        }
        const bool ascending = trial % 7 != 4;
        if (!ascending) std::reverse(observed.begin(), observed.end());
        const std::vector<double> curve = fdr_curve(observed, nulls);
        std::vector<double> rows = observed;  // the genes in row order
        for (std::size_t i = rows.size(); i > 1; --i)
            std::swap(rows[i - 1], rows[static_cast<std::size_t>(uniform() * static_cast<double>(i))]);
        const std::vector<double> q = q_values(observed, curve, rows);
        ASSERT_EQ(q.size(), n);
        const double top = largest_estimate(curve);
        for (const double fdr : limits_around(curve, q)) {
            const std::vector<int> selected = selected_at(observed, curve, rows, fdr);
            if (ascending) {
                const std::vector<int> expected = fdr < top ? rows_with_q_at_most(q, fdr) : std::vector<int>{};
                ASSERT_EQ(selected, expected) << "trial " << trial << ", fdr " << fdr;
                if (!selected.empty()) {
                    // The estimate at the cut-off: the curve's largest value over the
                    // positions below the cut-off, as the q-values give it.
                    const double cutOff = fdr_scan(observed, curve, fdr).cutOff;
                    double below = -INFINITY;
                    for (std::size_t g = 0; g < n && observed[g] < cutOff; ++g) below = std::max(below, curve[g]);
                    EXPECT_EQ(fdr_at_cut_off(q, selected), below) << "trial " << trial << ", fdr " << fdr;
                    EXPECT_LE(fdr_at_cut_off(q, selected), fdr);
                }
                ++(selected.empty() ? empty : selections);
            } else {
                for (const int g : selected) EXPECT_LE(q[static_cast<std::size_t>(g)], fdr) << "trial " << trial;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (std::isnan(rows[i]) || (sims == 0 && ascending)) {
                EXPECT_EQ(q[i], INFINITY) << "trial " << trial;
            }
            if (!std::isfinite(q[i])) continue;
            const std::vector<int> at = selected_at(observed, curve, rows, q[i]);
            EXPECT_TRUE(std::find(at.begin(), at.end(), static_cast<int>(i)) != at.end())
                << "trial " << trial << ": not selected at its own q-value " << q[i];
            EXPECT_GE(q[i], 0);
        }
    }
    // The tables reach both sides.
    EXPECT_GT(selections, 500);
    EXPECT_GT(empty, 500);
}

// The run's q-values: one per gene in row order, the same whatever the
// limit, and the run's selection at every limit is the genes whose q-value
// is at most it; the estimate at the cut-off is the largest of theirs, and
// a run at exactly that limit selects the same genes.
TEST(QValues, RunSelectsTheGenesAtOrBelowTheLimit) {
    const vt::Matrix m = vt::planted_table(300, 8, 3, 12, 4);
    for (const NullScheme scheme : {NullScheme::order_statistics, NullScheme::classic}) {
        SCOPED_TRACE(scheme == NullScheme::classic ? "classic" : "order statistics");
        RunArguments a;
        a.k = 5;
        a.nSimulations = scheme == NullScheme::classic ? 5 : 40;
        a.nullScheme = scheme;
        a.nRandom = scheme == NullScheme::classic ? 1 : 0;
        a.seed = 3;
        std::vector<double> first;
        for (const double fdr : {0.5, 2.0, 5.0, 10.0, 25.0}) {
            a.fdr = fdr;
            const RunResult r = vt::run_on(m, a).result;
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_EQ(r.qValue.size(), static_cast<std::size_t>(m.nGenes()));
            if (first.empty()) first = r.qValue;
            EXPECT_TRUE(vt::same_bits(r.qValue, first)) << "fdr " << fdr;
            EXPECT_EQ(r.selected, rows_with_q_at_most(r.qValue, fdr)) << "fdr " << fdr;
            EXPECT_EQ(r.qValue, q_values(r.observedKth, r.fdrCurve, r.kthDistance));
            EXPECT_EQ(r.fdrAtCutOff, fdr_at_cut_off(r.qValue, r.selected));
            EXPECT_LE(r.fdrAtCutOff, fdr);
            if (r.selected.empty()) continue;
            a.fdr = r.fdrAtCutOff;
            EXPECT_EQ(vt::run_on(m, a).result.selected, r.selected) << "fdr " << fdr;
            a.fdr = std::nextafter(r.fdrAtCutOff, -INFINITY);
            EXPECT_LT(vt::run_on(m, a).result.selected.size(), r.selected.size()) << "fdr " << fdr;
        }
        EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](double q) { return q < 5; }));
    }
    // Without simulations nothing can be selected.
    RunArguments none;
    none.k = 5;
    none.nSimulations = 0;
    const RunResult r = vt::run_on(m, none).result;
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(std::all_of(r.qValue.begin(), r.qValue.end(), [](double q) { return q == INFINITY; }));
    EXPECT_TRUE(r.selected.empty());
    EXPECT_EQ(r.fdrAtCutOff, 0);
}

}  // namespace
