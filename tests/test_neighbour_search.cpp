// The neighbour pass. Brute force over all pairs: every gene's list holds k
// of the smallest of its distances to all other genes, computed here from the
// definitions of the measures, independently of the pass and its distance
// code. Then worked cases: equal distances, the pool and undefined genes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/console.hpp"
#include "prepare/distances.hpp"
#include "pass/neighbour_pass.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;
using vt::Rows;

// Mean ranks of tied values, from 1; a NaN has rank NaN and no place among
// the others.
std::vector<double> ranks_of(const std::vector<double> &x) {
    std::vector<int> order;
    std::vector<double> r(x.size(), NAN);
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!std::isnan(x[i])) order.push_back(static_cast<int>(i));
    std::sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
    for (std::size_t first = 0; first < order.size();) {
        std::size_t last = first;
        while (last + 1 < order.size() && x[order[last + 1]] == x[order[first]]) ++last;
        int sum = 0;
        for (std::size_t i = first; i <= last; ++i) sum += static_cast<int>(i) + 1;
        for (std::size_t i = first; i <= last; ++i) r[order[i]] = static_cast<double>(sum) / (last - first + 1);
        first = last + 1;
    }
    return r;
}

std::vector<double> centred(const std::vector<double> &x) {
    double sum = 0.0;
    for (const double v : x) sum += v;
    const double mean = sum / static_cast<double>(x.size());
    std::vector<double> c;
    for (const double v : x) c.push_back(v - mean);
    return c;
}

// The biweight rows by their definition, with the default cap of 5 % a side:
// median and MAD of the sorted values, R's type 7 quantiles, weights
// (1 - u^2)^2 inside |u| < 1. A gene with MAD 0 is mean-centred, one with a
// NaN all NaN.
std::vector<double> biweight(const std::vector<double> &x) {
    const std::size_t n = x.size();
    for (const double v : x)
        if (std::isnan(v)) return std::vector<double>(n, NAN);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t h = v.size() / 2;
        return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) * 0.5;
    };
    auto quantile = [&](double p) {
        std::vector<double> v = x;
        std::sort(v.begin(), v.end());
        const double h = static_cast<double>(n - 1) * p;
        const std::size_t lo = static_cast<std::size_t>(h);
        return lo + 1 >= n ? v[n - 1] : v[lo] + (h - static_cast<double>(lo)) * (v[lo + 1] - v[lo]);
    };
    const double med = median(x);
    std::vector<double> deviations;
    for (const double v : x) deviations.push_back(std::fabs(v - med));
    const double mad = median(deviations);
    if (mad == 0) return centred(x);
    const double upper = std::max(1.0, (quantile(0.95) - med) / (9 * mad));
    const double lower = std::max(1.0, (med - quantile(0.05)) / (9 * mad));
    std::vector<double> b;
    for (const double v : x) {
        const double u = (v - med) / (9 * mad) / (v > med ? upper : lower);
        b.push_back(std::fabs(u) < 1 ? (1 - u * u) * (1 - u * u) * (v - med) : 0.0);
    }
    return b;
}

double sum_of_products(const std::vector<double> &a, const std::vector<double> &b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

double sum_of_squared_differences(const std::vector<double> &a, const std::vector<double> &b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// The n x n distances by the definitions, with the run's two mends: an
// undefined distance is +inf, a negative spgm product 0.
std::vector<std::vector<double>> all_distances(Measure m, const Rows &rows) {
    const int n = static_cast<int>(rows.size());
    const int s = static_cast<int>(rows[0].size());
    Rows c, r;
    for (const auto &row : rows) {
        c.push_back(m == Measure::bicor ? biweight(row) : centred(row));
        r.push_back(ranks_of(uses_centred_rows(m) ? c.back() : row));
    }
    const double factor = 6.0 / (static_cast<double>(s * s - 1) * s);
    auto pearson = [&](int a, int b) {
        return 1 - sum_of_products(c[a], c[b]) / std::sqrt(sum_of_products(c[a], c[a]) * sum_of_products(c[b], c[b]));
    };
    auto spearman = [&](int a, int b) { return factor * sum_of_squared_differences(r[a], r[b]); };
    std::vector<std::vector<double>> d(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            double v = 0;
            switch (m) {
            case Measure::bicor:
            case Measure::pearson: v = pearson(a, b); break;
            case Measure::spearman: v = spearman(a, b); break;
            case Measure::euclidean: v = std::sqrt(sum_of_squared_differences(rows[a], rows[b])); break;
            case Measure::spm: v = (spearman(a, b) + pearson(a, b)) * 0.5; break;
            case Measure::spgm: {
                const double product = pearson(a, b) * spearman(a, b);
                v = product < 0 ? 0.0 : std::sqrt(product);
                break;
            }
            }
            d[a][b] = std::isnan(v) ? INFINITY : v;
        }
    return d;
}

// A table's own copy, prepared for a measure, and a silent progress line:
// what a pass over it needs.
struct PassInput {
    Rows rows;
    std::vector<double *> pointers;
    PreparedRows prepared;
    Console quiet{nullptr, 0};
    Console::Progress progress{quiet, "Computing distances"};

    PassInput(const Rows &source, Measure m, int nSamples) : rows(source) {
        for (auto &row : rows) pointers.push_back(row.data());
        prepared = prepare_rows(m, pointers, nSamples);
    }
};

// The list of gene g holds distinct other genes at their own distances, in
// ascending order, and no gene left out is nearer than the farthest kept;
// so the kept distances are the k smallest, and only genes at exactly that
// farthest distance can be exchanged for one another.
void expect_k_smallest(const std::vector<std::vector<double>> &d, const NeighbourPassResult &r, int g) {
    const int n = static_cast<int>(d.size());
    const int k = r.k;
    const NeighbourRecord *list = r.list(g);
    std::vector<bool> kept(static_cast<std::size_t>(n), false);
    for (int t = 0; t < k; ++t) {
        const NeighbourRecord &rec = list[t];
        ASSERT_TRUE(rec.index >= 0 && rec.index < n && rec.index != g) << "slot " << t;
        ASSERT_FALSE(kept[rec.index]) << "gene " << rec.index << " twice";
        kept[rec.index] = true;
        ASSERT_TRUE(vt::same_bits(rec.distance, d[g][rec.index])) << "slot " << t << ", gene " << rec.index;
        if (t > 0) {
            ASSERT_LE(list[t - 1].distance, rec.distance) << "slot " << t;
        }
    }
    const double farthest = list[k - 1].distance;
    for (int j = 0; j < n; ++j)
        if (j != g && !kept[j]) {
            ASSERT_GE(d[g][j], farthest) << "gene " << j << " left out";
        }
}

TEST(NeighbourSearch, EveryListHoldsTheKSmallestDistances) {
    struct Shape {
        int n, s, k;
        vt::Kind kind;
    };
    // k up to n - 1; 150 and 200 genes span several strips of the engine, with
    // k beyond a strip.
    using enum vt::Kind;
    const Shape shapes[] = {{2, 3, 1, noise},          {9, 4, 8, smallIntegers}, {40, 6, 39, noise},
                            {70, 5, 7, smallIntegers}, {90, 8, 12, undefined},   {150, 3, 5, smallIntegers},
                            {150, 10, 70, undefined},  {200, 4, 20, noise},      {200, 2, 3, smallIntegers}};
    const Measure methods[] = {Measure::pearson, Measure::spearman, Measure::euclidean,
                               Measure::spm,     Measure::spgm,     Measure::bicor};
    std::uint64_t seed = 1;
    for (const Shape &shape : shapes) {
        const Rows source = vt::scattered_table(shape.n, shape.s, shape.kind, ++seed);
        for (const Measure m : methods) {
            const auto d = all_distances(m, source);
            for (const EngineOptions options : {EngineOptions{1, true}, EngineOptions{3, false}}) {
                PassInput in(source, m, shape.s);
                Generator generator(3);
                const NeighbourPassResult r =
                    neighbour_pass(in.prepared, shape.k, {0, 0}, generator, in.progress, options);
                for (int g = 0; g < shape.n; ++g) {
                    SCOPED_TRACE(std::string(measure_name(m)) + " " + std::to_string(shape.n) + "x" +
                                 std::to_string(shape.s) + " k " + std::to_string(shape.k) +
                                 (options.plainKernels ? " plain" : " engine") + ", gene " + std::to_string(g));
                    expect_k_smallest(d, r, g);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Where partners tie at the farthest kept distance, the heap decides which
// stay: a candidate equal to the root of a full list stays out, so when the
// first k partners all lie at one distance, they are the ones kept.
TEST(NeighbourSearch, AFullListKeepsItsFirstPartnersAgainstEqualDistances) {
    const int n = 12, k = 4;
    for (const EngineOptions options : {EngineOptions{1, true}, EngineOptions{2, false}}) {
        Rows rows(static_cast<std::size_t>(n), std::vector<double>(3, 0.0));  // all at distance 0
        std::vector<double *> pointers;
        for (auto &row : rows) pointers.push_back(row.data());
        const PreparedRows p = prepare_rows(Measure::euclidean, pointers, 3);
        Console quiet(nullptr, 0);
        Console::Progress progress(quiet, "Computing distances");
        Generator generator(3);
        const NeighbourPassResult r = neighbour_pass(p, k, {0, 0}, generator, progress, options);
        for (int g = 0; g < n; ++g) {
            std::vector<int> kept;
            for (int t = 0; t < k; ++t) kept.push_back(r.list(g)[t].index);
            std::sort(kept.begin(), kept.end());
            std::vector<int> first;
            for (int j = 0; static_cast<int>(first.size()) < k; ++j)
                if (j != g) first.push_back(j);
            EXPECT_EQ(kept, first) << "gene " << g;
        }
    }
}

NeighbourPassResult pass_on(const vt::Matrix &m, Measure measure, int k, int nRandom = 1) {
    static Console quiet(nullptr, 0);
    std::vector<std::vector<double>> copy = m.rows;
    std::vector<double *> rows;
    for (auto &r : copy) rows.push_back(r.data());
    const PreparedRows p = prepare_rows(measure, rows, m.nSamples());
    Generator gen(1);
    Console::Progress progress(quiet, "Computing distances");
    return neighbour_pass(p, k, size_pool(m.nGenes(), nRandom), gen, progress);
}

TEST(NeighbourPass, EveryOtherGeneWhenKIsNGenesMinusOne) {
    const vt::Matrix m = vt::planted_table(9, 6, 1, 4, 3);
    const NeighbourPassResult r = pass_on(m, Measure::euclidean, 8);
    for (int g = 0; g < 9; ++g) {
        std::set<int> seen;
        for (int t = 0; t < 8; ++t) {
            seen.insert(r.list(g)[t].index);
            if (t) {
                EXPECT_LE(r.list(g)[t - 1].distance, r.list(g)[t].distance);
            }
        }
        EXPECT_EQ(seen.size(), 8u);
        EXPECT_FALSE(seen.count(g));
    }
}

TEST(NeighbourPass, AmongEqualDistancesThePartnerOfferedFirstStays) {
    vt::Matrix m;
    for (const double v : {0.0, 1.0, 1.0, 0.0, 1.0}) m.add({v});
    const NeighbourPassResult r = pass_on(m, Measure::euclidean, 2);
    // Gene 3 is at 0 from gene 0 and at 1 from genes 1, 2 and 4: gene 1 is offered first.
    EXPECT_EQ(r.list(3)[0].index, 0);
    EXPECT_EQ(r.list(3)[1].index, 1);
    // Gene 0 fills with genes 1 and 2 (both at 1), gene 1 staying at the root
    // since an equal parent stops the climb; gene 3 (at 0) replaces the root,
    // and gene 4 (at 1) stays out.
    EXPECT_EQ(r.list(0)[0].index, 3);
    EXPECT_EQ(r.list(0)[1].index, 2);
    EXPECT_EQ(r.euclidMin, 0);
    EXPECT_EQ(r.euclidMax, 1);
}

TEST(NeighbourPass, PoolTakesTheFirstPairsWhenEveryDrawIsAccepted) {
    const vt::Matrix m = vt::planted_table(100, 5, 0, 1, 9);
    const NeighbourPassResult r = pass_on(m, Measure::euclidean, 3);
    ASSERT_EQ(r.nObtained, 4851);
    // Visiting order: (0,1), (0,2), ...
    std::vector<double> a = m.rows[0], b = m.rows[1], c = m.rows[2];
    double *rows[] = {a.data(), b.data(), c.data()};
    const PreparedRows p = prepare_rows(Measure::euclidean, rows, 5);
    EXPECT_EQ(r.pool[0], (pair_distance<Measure::euclidean>(p, 0, 1)));
    EXPECT_EQ(r.pool[1], (pair_distance<Measure::euclidean>(p, 0, 2)));
}

TEST(NeighbourPass, AnUndefinedGeneLeavesTheOtherListsAsTheyWouldBe) {
    const vt::Matrix base = vt::planted_table(30, 8, 2, 6, 5);
    for (const Measure measure : {Measure::pearson, Measure::spm, Measure::spgm, Measure::euclidean}) {
        for (const bool constant : {true, false}) {
            vt::Matrix with;
            std::vector<double> bad(8, 1.5);
            if (!constant) bad[3] = NAN;
            if (constant && measure == Measure::euclidean) continue;  // a constant row is fine there
            with.add(bad, "bad");
            for (std::size_t g = 0; g < base.rows.size(); ++g) with.add(base.rows[g]);
            const NeighbourPassResult a = pass_on(base, measure, 4), b = pass_on(with, measure, 4);
            for (int g = 0; g < 30; ++g)
                for (int t = 0; t < 4; ++t) {
                    EXPECT_EQ(b.list(g + 1)[t].distance, a.list(g)[t].distance) << measure_name(measure);
                    // spgm has ties (rank-identical profiles are at 0), among which
                    // the heap's history may keep another of the equals.
                    if (measure != Measure::spgm) {
                        EXPECT_EQ(b.list(g + 1)[t].index, a.list(g)[t].index + 1) << measure_name(measure);
                    }
                }
            EXPECT_EQ(b.kth(0), INFINITY);
        }
    }
}

// The engine leaves out the arithmetic of rows that can never have a defined
// distance; the lists (with their order among ties at +inf), the pool, the
// generator after it, the tail and the count of defined pairs must still be
// those of the plain pass and of the engine computing every row. Constant
// and NaN rows among the first k + 1 genes, which shape every list, past
// them only, most of a table, every row, and so few defined rows that +inf
// fills their lists.
TEST(NeighbourPass, RowsWithNoDefinedDistanceLeaveEveryResultAsComputed) {
    struct Shape {
        int n, s, k;
        vt::Kind kind;
        vt::Scattered undefined;
    };
    using enum vt::Kind;
    const Shape shapes[] = {{40, 5, 3, noise, {0, 3, 1.25}},           {130, 6, 9, smallIntegers, {1, 3, 2.0}},
                            {90, 4, 12, noise, {5, 1, 0.5}},           {70, 3, 6, smallIntegers, {0, 1, 1.0}},
                            {200, 8, 20, noise, {30, 5, -3.0}},        {150, 4, 1, smallIntegers, {3, 2, 1.0, 0}}};
    const Measure methods[] = {Measure::pearson, Measure::spearman, Measure::euclidean,
                               Measure::spm,     Measure::spgm,     Measure::bicor};
    const EngineOptions plain{1, true}, everyRow{3, false, nullptr, true};
    const EngineOptions skipping[] = {{1, false}, {3, false}, {8, false}};
    std::uint64_t seed = 40;
    for (const Shape &shape : shapes) {
        Rows source = vt::scattered_table(shape.n, shape.s, shape.kind, ++seed);
        vt::scatter_undefined(source, shape.undefined);
        for (const Measure m : methods) {
            const auto pass = [&](const EngineOptions &options, std::uint64_t &after) {
                PassInput in(source, m, shape.s);
                const PreparedRows &p = in.prepared;
                Console::Progress &progress = in.progress;
                Generator generator(5);
                const std::size_t pairs = static_cast<std::size_t>(shape.n) * (shape.n - 1) / 2;
                NeighbourPassResult r = neighbour_pass(p, shape.k, size_pool(shape.n, 1), generator, progress,
                                                       options, pairs / 3);
                after = generator.draw();
                return r;
            };
            std::uint64_t wantAfter = 0;
            const NeighbourPassResult want = pass(plain, wantAfter);
            const auto same = [&](const NeighbourPassResult &got, std::uint64_t gotAfter) {
                for (std::size_t t = 0; t < want.lists.size(); ++t) {
                    ASSERT_EQ(got.lists[t].index, want.lists[t].index) << "slot " << t;
                    ASSERT_TRUE(vt::same_bits(got.lists[t].distance, want.lists[t].distance)) << "slot " << t;
                }
                ASSERT_EQ(got.nObtained, want.nObtained);
                ASSERT_TRUE(vt::same_bits(std::span<const double>(got.pool), std::span<const double>(want.pool)));
                ASSERT_EQ(gotAfter, wantAfter);
                ASSERT_TRUE(vt::same_bits(std::span<const double>(got.tail), std::span<const double>(want.tail)));
                ASSERT_EQ(got.nDefined, want.nDefined);
                ASSERT_EQ(got.euclidMin, want.euclidMin);
                ASSERT_EQ(got.euclidMax, want.euclidMax);
            };
            SCOPED_TRACE(std::string(measure_name(m)) + " " + std::to_string(shape.n) + "x" +
                         std::to_string(shape.s) + " k " + std::to_string(shape.k));
            std::uint64_t after = 0;
            const NeighbourPassResult every = pass(everyRow, after);
            same(every, after);
            if (HasFatalFailure()) return;
            for (const EngineOptions &options : skipping) {
                SCOPED_TRACE("threads " + std::to_string(options.threads));
                const NeighbourPassResult got = pass(options, after);
                same(got, after);
                if (HasFatalFailure()) return;
                // Every table has NaN rows past k + 1, whose pairs the
                // engine computing every row counts as computed exactly.
                EXPECT_LT(got.exactPairs, every.exactPairs);
            }
        }
    }
}

}  // namespace

namespace {

// A tail that keeps nothing (the order-statistic null with no simulations)
// must not make the pass compute more pairs exactly than no tail at all: it
// keeps no value, so the screen owes it none.
TEST(NeighbourPass, AnEmptyTailAsksTheScreenForNothing) {
    const Rows source = vt::scattered_table(1500, 24, vt::Kind::noise, 3);
    std::uint64_t exact[2] = {};
    std::vector<int> lists[2];
    for (int t = 0; t < 2; ++t) {
        PassInput in(source, Measure::pearson, 24);
        Generator generator(5);
        const std::optional<std::size_t> capacity = t == 0 ? std::nullopt : std::optional<std::size_t>(0);
        const NeighbourPassResult r = neighbour_pass(in.prepared, 10, size_pool(1500, 1), generator, in.progress, {},
                                                     capacity);
        exact[t] = r.exactPairs;
        for (const NeighbourRecord &record : r.lists) lists[t].push_back(record.index);
        if (t == 1) {
            EXPECT_TRUE(r.tail.empty());
        }
    }
    EXPECT_EQ(exact[1], exact[0]);
    EXPECT_EQ(lists[1], lists[0]);
}

}  // namespace
