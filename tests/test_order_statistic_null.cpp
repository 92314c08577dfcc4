// The order-statistic null against its definition: the law of the k-th
// smallest of N draws from the pool, and the step-by-step loop it replaces;
// the pass's tail against every pair distance; and the same bits for any
// number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/console.hpp"
#include "prepare/distances.hpp"
#include "pass/neighbour_pass.hpp"
#include "heaps/total_order.hpp"
#include "null/order_statistic_null.hpp"
#include "pass/pair_tail.hpp"
#include "api/run.hpp"
#include "engine/worker_pool.hpp"
#include "run_fixture.hpp"
#include "test_support.hpp"
#include "thread_ranks.hpp"

namespace {

using namespace varnolith;

// P(Binomial(n, p) >= k).
double binomial_at_least(int n, double p, int k) {
    if (p <= 0) return k <= 0 ? 1.0 : 0.0;
    if (p >= 1) return 1.0;
    double below = 0;
    for (int i = 0; i < k; ++i)
        below += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) +
                          i * std::log(p) + (n - i) * std::log1p(-p));
    return std::max(0.0, 1 - below);
}

// The one-sample Kolmogorov-Smirnov distance of `samples` from the law of
// the k-th smallest of n draws from `pool` (sorted): P(X <= x) =
// P(Binomial(n, F(x)) >= k), F the pool's empirical distribution. Every
// sample is a pool value, so both step functions change only at those.
double ks_distance_from_law(std::vector<double> samples, const std::vector<double> &pool, int n, int k) {
    std::sort(samples.begin(), samples.end());
    double worst = 0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (i + 1 < pool.size() && pool[i + 1] == pool[i]) continue;  // the last of equal values
        const double F = static_cast<double>(i + 1) / static_cast<double>(pool.size());
        const double law = binomial_at_least(n, F, k);
        const double seen = static_cast<double>(std::upper_bound(samples.begin(), samples.end(), pool[i]) - samples.begin()) /
                            static_cast<double>(samples.size());
        worst = std::max(worst, std::fabs(seen - law));
    }
    return worst;
}

double ks_two_samples(std::vector<double> a, std::vector<double> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    double worst = 0;
    for (const double x : a) {
        const double fa = static_cast<double>(std::upper_bound(a.begin(), a.end(), x) - a.begin()) / static_cast<double>(a.size());
        const double fb = static_cast<double>(std::upper_bound(b.begin(), b.end(), x) - b.begin()) / static_cast<double>(b.size());
        worst = std::max(worst, std::fabs(fa - fb));
    }
    return worst;
}

// The critical distances at the level 0.001: the seeds are fixed, so a pass
// is a pass for good, and a faulty law (a rank off by one, a wrong shape)
// lies far beyond them at these sample sizes.
double ks_critical(double n) { return 1.949 / std::sqrt(n); }
double ks_critical(double n, double m) { return 1.949 * std::sqrt((n + m) / (n * m)); }

std::vector<double> flatten(const std::vector<std::vector<double>> &arrays) {
    std::vector<double> out;
    for (const auto &a : arrays) out.insert(out.end(), a.begin(), a.end());
    return out;
}

// A pool of `size` values on a coarse grid (many ties) or spread out.
std::vector<double> test_pool(int size, bool ties, std::uint64_t seed) {
    vt::Uniform u(seed);
    std::vector<double> pool;
    for (int i = 0; i < size; ++i) pool.push_back(ties ? std::floor(u() * 12) / 8 : u() * 2);
    sort_total(pool);
    return pool;
}

TEST(OrderStatisticNull, LogAgreesWithTheLibraryToTwoUlps) {
    std::vector<double> xs = {1.0, 2.0, 0.5, 1e-300, 4.9e-324, 2.2250738585072014e-308, 0.7071067811865476,
                              1.4142135623730951, 1.4142135623730954, 0.9999999999999999, 1.0000000000000002,
                              3.0, 10.0, 1e300, 1.7976931348623157e308};
    vt::Uniform u(77);
    for (int i = 0; i < 20000; ++i) xs.push_back(std::ldexp(u() + 0.5, static_cast<int>(u() * 200) - 100));
    for (const double x : xs) {
        const double want = std::log(x);
        const double got = log_basic(x);
        const double ulp = std::fabs(std::nextafter(want, INFINITY) - want);
        EXPECT_LE(std::fabs(got - want), x == 1.0 ? 0.0 : 2 * ulp) << x;
    }
    EXPECT_EQ(log_basic(0.0), -INFINITY);
    EXPECT_TRUE(std::isnan(log_basic(-1.0)));
}

TEST(OrderStatisticNull, KthDistancesFollowTheBinomialLaw) {
    struct Case {
        int nGenes, k, poolSize;
        bool ties;
    };
    // Shape 1 (an exponential), larger shapes on both sides (the rejection
    // sampler), and k = nGenes - 1 (a Beta(k, 1)).
    const Case cases[] = {{40, 3, 300, false}, {40, 3, 300, true},  {200, 20, 1000, false},
                          {30, 29, 50, true},  {500, 1, 5000, false}, {60, 40, 200, false}};
    WorkerPool workers(2);
    for (const Case &c : cases) {
        const std::vector<double> pool = test_pool(c.poolSize, c.ties, static_cast<std::uint64_t>(c.nGenes * 7 + c.k));
        const int nSimulations = 20000 / c.nGenes;
        const OrderStatisticDraws draws = draw_order_statistics(c.nGenes, c.k, nSimulations, 5, workers);
        const auto nulls = order_statistic_nulls(draws, pool, pool.size(), workers);
        ASSERT_EQ(nulls.size(), static_cast<std::size_t>(nSimulations));
        for (const auto &n : nulls) ASSERT_TRUE(std::is_sorted(n.begin(), n.end()));
        const std::vector<double> all = flatten(nulls);
        SCOPED_TRACE("nGenes " + std::to_string(c.nGenes) + " k " + std::to_string(c.k));
        EXPECT_LT(ks_distance_from_law(all, pool, c.nGenes - 1, c.k), ks_critical(static_cast<double>(all.size())));
    }
}

// The loop the draws replace: every pair of pseudo-genes draws one pool
// entry, uniform over the whole pool, offered to both; each keeps its k
// smallest.
std::vector<double> one_draw_per_pair(const std::vector<double> &pool, int nGenes, int k, int nSimulations) {
    vt::Uniform u(99);
    std::vector<double> out;
    for (int s = 0; s < nSimulations; ++s) {
        std::vector<std::vector<double>> drawn(static_cast<std::size_t>(nGenes));
        for (int j = 0; j < nGenes; ++j)
            for (int J = j + 1; J < nGenes; ++J) {
                const double v = pool[static_cast<std::size_t>(u() * static_cast<double>(pool.size()))];
                drawn[static_cast<std::size_t>(j)].push_back(v);
                drawn[static_cast<std::size_t>(J)].push_back(v);
            }
        for (auto &d : drawn) {
            std::nth_element(d.begin(), d.begin() + (k - 1), d.end());
            out.push_back(d[static_cast<std::size_t>(k - 1)]);
        }
    }
    return out;
}

TEST(OrderStatisticNull, AgreesInDistributionWithOneDrawPerPair) {
    WorkerPool workers(1);
    for (const auto &[nGenes, k] : {std::pair{50, 4}, std::pair{120, 18}}) {
        const std::vector<double> pool = test_pool(700, nGenes == 50, 3);
        const int nSimulations = 12000 / nGenes;
        const std::vector<double> loop = one_draw_per_pair(pool, nGenes, k, nSimulations);
        const std::vector<double> drawn =
            flatten(order_statistic_nulls(draw_order_statistics(nGenes, k, nSimulations, 8, workers), pool, pool.size(), workers));
        EXPECT_LT(ks_two_samples(loop, drawn), ks_critical(static_cast<double>(loop.size()), static_cast<double>(drawn.size())))
            << nGenes << " genes, k " << k;
    }
}

TEST(OrderStatisticNull, DrawsDependOnlyOnTheirArguments) {
    WorkerPool one(1), three(3), eight(8);
    const OrderStatisticDraws a = draw_order_statistics(3000, 10, 7, 42, one);
    const OrderStatisticDraws b = draw_order_statistics(3000, 10, 7, 42, three);
    const OrderStatisticDraws c = draw_order_statistics(3000, 10, 7, 42, eight);
    const OrderStatisticDraws other = draw_order_statistics(3000, 10, 7, 43, eight);
    EXPECT_TRUE(vt::same_bits(flatten(a.fractions), flatten(b.fractions)));
    EXPECT_TRUE(vt::same_bits(flatten(a.fractions), flatten(c.fractions)));
    EXPECT_FALSE(vt::same_bits(flatten(a.fractions), flatten(other.fractions)));
    // A bound taken at the largest pool serves every smaller one.
    std::uint64_t last = 0;
    for (const std::uint64_t P : {1ULL, 2ULL, 1000ULL, 4498500ULL}) {
        const std::uint64_t reached = entries_reached(a, P);
        EXPECT_GE(reached, last);
        EXPECT_LE(reached, P);
        last = reached;
        // Drawn and let go a block at a time, on any number of threads, the
        // draws reach as far as when kept.
        EXPECT_EQ(entries_reached(3000, 10, 7, 42, P, one), reached) << P;
        EXPECT_EQ(entries_reached(3000, 10, 7, 42, P, eight), reached) << P;
    }
    EXPECT_EQ(entries_reached(3000, 10, 7, 43, 4498500, eight), entries_reached(other, 4498500));
    // Shared out among ranks, each drawing its deal of the simulations (one
    // rank none when there are more ranks than simulations), every rank gets
    // the same bound.
    for (const int nRanks : {2, 3, 4})
        for (const int sims : {7, 3}) {
            const std::uint64_t want = entries_reached(3000, 10, sims, 42, 4498500, one);
            vt::ThreadRanks hub(nRanks);
            std::vector<std::uint64_t> got(static_cast<std::size_t>(nRanks));
            hub.run([&](vt::ThreadRanks::Rank &r) {
                WorkerPool two(2);
                got[static_cast<std::size_t>(r.rank())] = entries_reached(3000, 10, sims, 42, 4498500, two, &r);
            });
            for (const std::uint64_t g : got) EXPECT_EQ(g, want) << nRanks << " ranks, " << sims << " simulations";
        }
    // Nothing drawn, or no pool to reach into.
    EXPECT_EQ(entries_reached(3000, 10, 0, 42, 4498500, eight), 0u);
    EXPECT_EQ(entries_reached(3000, 10, 7, 42, 0, eight), 0u);
    // Moved in, each draw becomes the pool entry of its rank, each
    // simulation's ascending, on any number of threads; past the entries
    // given, +inf.
    const std::vector<double> pool = test_pool(500, true, 11);
    for (const std::size_t given : {std::size_t{500}, std::size_t{3}}) {
        std::vector<double> want;
        for (const auto &f : a.fractions) {
            std::vector<double> mapped;
            for (const double x : f) {
                const std::size_t r = std::min(static_cast<std::size_t>(x * 500.0), std::size_t{499});
                mapped.push_back(r < given ? pool[r] : INFINITY);
            }
            std::sort(mapped.begin(), mapped.end());
            want.insert(want.end(), mapped.begin(), mapped.end());
        }
        for (WorkerPool *workers : {&one, &eight}) {
            OrderStatisticDraws moved = a;
            EXPECT_TRUE(vt::same_bits(
                flatten(order_statistic_nulls(std::move(moved), std::span(pool).first(given), 500, *workers)), want))
                << given;
        }
    }
}

TEST(PairTail, KeepsTheSmallestWhateverTheOrderAndTheParts) {
    vt::Uniform u(5);
    std::vector<double> values;
    for (int i = 0; i < 5000; ++i) {
        const double x = u();
        values.push_back(x < 0.05 ? 0.0 : x < 0.1 ? -0.0 : x < 0.12 ? INFINITY : x < 0.13 ? NAN : std::floor(x * 50) / 7);
    }
    const std::vector<double> defined = sorted_defined(values);
    // The radix sort behind it against the comparison it stands for.
    std::vector<double> compared;
    for (const double v : values)
        if (v < INFINITY) compared.push_back(v);
    compared.push_back(-1.5);
    std::stable_sort(compared.begin(), compared.end(), total_less);
    std::vector<double> sorted = compared;
    std::reverse(sorted.begin(), sorted.end());
    sort_total(sorted);
    EXPECT_TRUE(vt::same_bits(sorted, compared));
    EXPECT_TRUE(std::signbit(defined.front()) && defined.front() == 0.0 && !std::signbit(defined.back()));
    for (const std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{200}, std::size_t{600}, defined.size(),
                                       std::size_t{9000}}) {
        std::vector<double> want(defined.begin(), defined.begin() + static_cast<std::ptrdiff_t>(std::min(capacity, defined.size())));
        for (const std::size_t parts : {std::size_t{1}, std::size_t{7}}) {
            PairTail tail(capacity, parts);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Backwards on odd part counts, to change the order of arrival.
                const double d = parts == 1 ? values[i] : values[values.size() - 1 - i];
                tail.count_defined(i % parts, d < INFINITY);
                if (tail.bound() >= d) tail.part(i % parts).push_back(d);
                if (i % 97 == 0) tail.settle();
            }
            EXPECT_EQ(tail.defined(), defined.size());
            EXPECT_TRUE(vt::same_bits(tail.take_sorted(), want)) << capacity << " kept, " << parts << " parts";
        }
    }
}

// The sort of many parts in buckets: against the comparison sort, for laws
// that crowd the buckets (ties, zeros of both signs, one binade, a lone
// extreme), run inline and on a pool split in ranges and groups.
TEST(PairTail, SortsManyPartsInBucketsAsTheComparisonDoes) {
    struct Law {
        const char *name;
        double (*value)(double u, int i);
    };
    const Law laws[] = {
        {"spread", [](double u, int) { return u * u * u; }},
        {"ties and zeros", [](double u, int i) { return i % 3 == 0 ? (i % 2 ? 0.0 : -0.0) : std::floor(u * 8) / 8; }},
        {"one binade", [](double u, int) { return 1 + u; }},
        {"a lone extreme", [](double u, int i) { return i == 777 ? 1e300 : i == 778 ? -1e300 : u; }},
        {"all equal", [](double, int) { return 0.25; }},
    };
    WorkerPool pool(4);
    const ParallelFor onPool = [&](std::size_t count, const std::function<void(std::size_t)> &f) { pool.run(count, f); };
    for (const Law &law : laws) {
        vt::Uniform u(11);
        std::vector<std::vector<double>> parts(13);
        std::vector<double> all;
        for (int i = 0; i < 300000; ++i) {
            const double v = law.value(u(), i);
            parts[static_cast<std::size_t>(i * 7 % 13)].push_back(v);
            all.push_back(v);
        }
        parts[5].clear();  // an empty part among them
        all.clear();
        for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
        std::stable_sort(all.begin(), all.end(), total_less);
        const std::vector<std::span<const double>> spans(parts.begin(), parts.end());
        for (const std::size_t count : {std::size_t{1}, std::size_t{5000}, std::size_t{200000}, all.size() + 1}) {
            const std::vector<double> want(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())));
            EXPECT_TRUE(vt::same_bits(smallest_sorted(spans, count), want)) << law.name << ", " << count;
            EXPECT_TRUE(vt::same_bits(smallest_sorted(spans, count, onPool), want)) << law.name << ", " << count << ", pool";
        }
    }
}

// A bound guessed from a sample that is nearer than what comes: too few
// values pass it, and the tail says so instead of handing back too few.
TEST(PairTail, SaysWhenItsGuessedBoundWasTooLow) {
    struct Case {
        double sampleScale;  // the sample's values are this times those offered
        bool complete;
    };
    for (const Case c : {Case{0.01, false}, Case{1.0, true}}) {
        vt::Uniform u(3);
        std::vector<double> offered, sample;
        for (int i = 0; i < 20000; ++i) offered.push_back(u());
        for (int i = 0; i < 4000; ++i) sample.push_back(u() * c.sampleScale);
        PairTail tail(100, 1);
        tail.guess_bound(sample, offered.size());
        EXPECT_LT(tail.bound(), 0.1);
        for (const double d : offered) {
            tail.count_defined(0, 1);
            if (tail.bound() >= d) tail.part(0).push_back(d);
        }
        EXPECT_EQ(tail.complete(), c.complete) << c.sampleScale;
        if (c.complete) {
            std::vector<double> want = sorted_defined(offered);
            want.resize(100);
            EXPECT_TRUE(vt::same_bits(tail.take_sorted(), want));
        }
    }
}

// Every run distance of the table, the plain definition pair by pair.
std::vector<double> every_pair_distance(const PreparedRows &p) {
    std::vector<double> out;
    dispatch_measure(p.measure, [&](auto m) {
        for (int i = 0; i < p.nGenes; ++i)
            for (int j = i + 1; j < p.nGenes; ++j) out.push_back(run_distance<decltype(m)::value>(p, i, j));
    });
    return out;
}

// Undefined distances: every 13th row from row 2 a NaN or a constant row.
vt::Matrix with_undefined(vt::Matrix m) {
    vt::scatter_undefined(m.rows, {2, 13, 1.5, 0});
    return m;
}

TEST(OrderStatisticNull, PassKeepsTheSmallestOfEveryPairDistance) {
    struct Case {
        Measure measure;
        vt::Matrix table;
    };
    // The first strip of 64 genes one tight group, the rest noise.
    const Case cases[] = {{Measure::pearson, vt::planted_table(400, 12, 1, 64, 7)},
                          {Measure::pearson, vt::planted_table(300, 12, 3, 10, 1)},
                          {Measure::euclidean, with_undefined(vt::planted_table(260, 6, 2, 8, 2))},
                          {Measure::spearman, with_undefined(vt::planted_table(200, 9, 2, 8, 3))},
                          // Two samples: spgm gives both signs of zero.
                          {Measure::spgm, vt::planted_table(150, 2, 2, 8, 4)}};
    for (const Case &c : cases) {
        std::vector<std::vector<double>> rows = c.table.rows;
        std::vector<double *> pointers;
        for (auto &r : rows) pointers.push_back(r.data());
        const PreparedRows prepared = prepare_rows(c.measure, pointers, c.table.nSamples());
        const std::vector<double> defined = sorted_defined(every_pair_distance(prepared));
        for (const std::size_t capacity : {std::size_t{1}, std::size_t{500}, std::size_t{1500}, std::size_t{4000}, defined.size() + 10}) {
            const std::vector<double> want(defined.begin(), defined.begin() + static_cast<std::ptrdiff_t>(std::min(capacity, defined.size())));
            for (const EngineOptions options : {EngineOptions{1, true}, EngineOptions{1, false}, EngineOptions{3, false},
                                                EngineOptions{8, false}}) {
                Console quiet(nullptr, 0);
                Console::Progress progress(quiet, "Computing distances");
                Generator generator(1);
                const NeighbourPassResult pass = neighbour_pass(prepared, 4, PoolSize{}, generator, progress, options, capacity);
                SCOPED_TRACE(std::string(measure_name(c.measure)) + " capacity " + std::to_string(capacity) + " threads " +
                             std::to_string(options.threads) + (options.plainKernels ? " plain" : ""));
                EXPECT_EQ(pass.nDefined, defined.size());
                EXPECT_TRUE(vt::same_bits(pass.tail, want));
            }
        }
    }
}

vt::RunCapture order_statistics_run(const vt::Matrix &m, int nRandom, int threads, bool plain, int nSimulations) {
    RunArguments a;
    a.nullScheme = NullScheme::order_statistics;
    a.nRandom = nRandom;
    a.k = 5;
    a.nSimulations = nSimulations;
    a.fdr = 10;
    a.seed = 9;
    a.threads = threads;
    a.plainKernels = plain;
    a.verbose = 1;
    a.graphFile = (vt::fresh_dir("osn-graph") / "g.txt").string();
    return vt::run_on(m, a);
}

TEST(OrderStatisticNull, WholeRunsFollowTheLawAndIgnoreTheThreads) {
    const vt::Matrix table = with_undefined(vt::planted_table(180, 10, 3, 8, 6));
    std::vector<std::vector<double>> rows = table.rows;
    std::vector<double *> pointers;
    for (auto &r : rows) pointers.push_back(r.data());
    const std::vector<double> defined = sorted_defined(every_pair_distance(prepare_rows(Measure::pearson, pointers, 10)));
    for (const int nRandom : {0, 1}) {
        const vt::RunCapture want = order_statistics_run(table, nRandom, 1, true, 60);
        ASSERT_TRUE(want.result.ok) << want.console;
        EXPECT_FALSE(want.result.selected.empty());
        for (const int threads : {1, 2, 8}) {
            const vt::RunCapture got = order_statistics_run(table, nRandom, threads, false, 60);
            EXPECT_EQ(got.console, want.console);
            EXPECT_EQ(got.result.selected, want.result.selected);
            EXPECT_TRUE(vt::same_bits(flatten(got.result.nullKth), flatten(want.result.nullKth)));
        }
        if (nRandom == 0) {
            // Every defined pair and nothing else: the law over those.
            EXPECT_EQ(want.result.nullPairs, static_cast<long long>(defined.size()));
            EXPECT_NE(want.console.find("Null: order statistics over " + std::to_string(defined.size()) +
                                        " defined pair distances\n"),
                      std::string::npos)
                << want.console;
            const std::vector<double> all = flatten(want.result.nullKth);
            EXPECT_LT(ks_distance_from_law(all, defined, 179, 5), ks_critical(static_cast<double>(all.size())));
        } else {
            // One unit holds the first 15931 pairs; the undefined ones are left out.
            EXPECT_EQ(want.result.nObtained, 15931);
            EXPECT_LT(want.result.nullPairs, 15931);
            EXPECT_GT(want.result.nullPairs, 15931 - (16110 - static_cast<long long>(defined.size())));
        }
    }
}

}  // namespace

namespace {

// Nothing defined to draw from: the null k-th distances are all +inf, as
// an undefined distance counts, and the run ends selecting nothing.
TEST(OrderStatisticNull, NoDefinedPairGivesAnInfiniteNull) {
    vt::Matrix m = vt::planted_table(30, 6, 1, 5, 2);
    for (auto &row : m.rows) row[2] = NAN;
    for (const int nRandom : {0, 1}) {
        RunArguments a;
        a.nullScheme = NullScheme::order_statistics;
        a.nRandom = nRandom;
        a.k = 3;
        a.nSimulations = 4;
        a.verbose = 1;
        const vt::RunCapture run = vt::run_on(m, a);
        ASSERT_TRUE(run.result.ok) << run.console;
        EXPECT_EQ(run.result.nullPairs, 0);
        EXPECT_TRUE(run.result.selected.empty());
        for (const double v : flatten(run.result.nullKth)) EXPECT_EQ(v, INFINITY);
        EXPECT_NE(run.console.find("Null: order statistics over 0 defined"), std::string::npos) << run.console;
    }
}

}  // namespace
