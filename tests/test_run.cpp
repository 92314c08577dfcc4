// The density filter run: its phases, its console and its outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

#include "select/cut_off.hpp"
#include "prepare/distances.hpp"
#include "output/graph_file.hpp"
#include "pass/neighbour_pass.hpp"
#include "run_fixture.hpp"
#include "test_support.hpp"
#include "varnolith.h"

namespace {

using namespace varnolith;

// The distance of rows a and b under `method`, from freshly prepared copies.
double distance_of(Method method, std::vector<double> a, std::vector<double> b) {
    double *rows[] = {a.data(), b.data()};
    const PreparedRows p = prepare_rows(method, rows, static_cast<int>(a.size()));
    return dispatch_method(method, [&](auto m) { return pair_distance<decltype(m)::value>(p, 0, 1); });
}

TEST(Distances, WorkedExamples) {
    const std::vector<double> a = {3, 1, 3, 2}, b = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(distance_of(Method::spearman, a, b), 1.15);
    EXPECT_DOUBLE_EQ(distance_of(Method::euclidean, a, b), 3);
    EXPECT_DOUBLE_EQ(distance_of(Method::pearson, a, b), 1 + 0.5 / std::sqrt(13.75));

    const std::vector<double> up = {1, 2, 3, 4}, down = {4, 3, 2, 1}, twice = {2, 4, 6, 8};
    for (const Method m : {Method::pearson, Method::spearman, Method::spm, Method::spgm}) {
        EXPECT_NEAR(distance_of(m, up, down), 2, 1e-12) << method_name(m);
        EXPECT_NEAR(distance_of(m, up, twice), 0, 1e-7) << method_name(m);
    }
    EXPECT_DOUBLE_EQ(distance_of(Method::euclidean, up, twice), std::sqrt(30));
}

TEST(Distances, PreparationCentresOnlyForTheCorrelationMeasures) {
    for (const Method m : {Method::pearson, Method::spearman, Method::euclidean, Method::spm, Method::spgm}) {
        std::vector<double> a = {3, 1, 3, 2};
        double *rows[] = {a.data()};
        const PreparedRows p = prepare_rows(m, rows, 4);
        if (uses_centred_rows(m)) {
            EXPECT_EQ(a, (std::vector<double>{0.75, -1.25, 0.75, -0.25})) << method_name(m);
            EXPECT_EQ(p.sumsOfSquares[0], 2.75);
        } else {
            EXPECT_EQ(a, (std::vector<double>{3, 1, 3, 2})) << method_name(m);
        }
        EXPECT_EQ(p.spearmanFactor, 0.1);
    }
}

TEST(Distances, UndefinedDistancesAreInfinitelyFarAndSpgmNeverNan) {
    std::vector<double> flat = {2, 2, 2, 2}, other = {1, 2, 3, 5};
    double *rows[] = {flat.data(), other.data()};
    const PreparedRows p = prepare_rows(Method::pearson, rows, 4);
    EXPECT_TRUE(std::isnan(pair_distance<Method::pearson>(p, 0, 1)));
    EXPECT_EQ(run_distance<Method::pearson>(p, 0, 1), INFINITY);

    // Nearly identical profiles whose Pearson distance rounds below zero.
    bool found = false;
    for (int seed = 1; seed < 2000 && !found; ++seed) {
        vt::Matrix m = vt::planted_table(1, 7, 0, 1, static_cast<std::uint32_t>(seed));
        std::vector<double> x = m.rows[0], y = x;
        for (double &v : y) v *= 3;
        double *r2[] = {x.data(), y.data()};
        const PreparedRows q = prepare_rows(Method::spgm, r2, 7);
        if (pearson_distance(q, 0, 1) < 0 && spearman_distance(q, 0, 1) > -1) {
            found = pearson_distance(q, 0, 1) * spearman_distance(q, 0, 1) < 0 || spearman_distance(q, 0, 1) == 0;
            EXPECT_EQ(pair_distance<Method::spgm>(q, 0, 1), 0.0);
        }
    }
    EXPECT_TRUE(found) << "no rounding case found to check";
}

TEST(PoolSize, CappedAtThePairsOfOneGeneFewer) {
    const struct { int nGenes, nRandom, nAsked; unsigned ratio; } cases[] = {
        {100, 1, 4851, 1000}, {1000, 1, 131072, 3803}, {60, 1, 1711, 1000}, {2, 1, 0, 0}, {3, 5, 1, 1000},
    };
    for (const auto c : cases) {
        const PoolSize s = size_pool(c.nGenes, c.nRandom);
        EXPECT_EQ(s.nAsked, c.nAsked) << c.nGenes;
        EXPECT_EQ(s.samplingRatio, c.ratio) << c.nGenes;
    }
}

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

NeighbourPassResult pass_on(const vt::Matrix &m, Method method, int k, int nRandom = 1) {
    static Console quiet(nullptr, 0);
    std::vector<std::vector<double>> copy = m.rows;
    std::vector<double *> rows;
    for (auto &r : copy) rows.push_back(r.data());
    const PreparedRows p = prepare_rows(method, rows, m.nSamples());
    Generator gen(1);
    Console::Progress progress(quiet, "Computing distances");
    return neighbour_pass(p, k, size_pool(m.nGenes(), nRandom), gen, progress);
}

TEST(NeighbourPass, EveryOtherGeneWhenKIsNGenesMinusOne) {
    const vt::Matrix m = vt::planted_table(9, 6, 1, 4, 3);
    const NeighbourPassResult r = pass_on(m, Method::euclidean, 8);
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
    const NeighbourPassResult r = pass_on(m, Method::euclidean, 2);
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
    const NeighbourPassResult r = pass_on(m, Method::euclidean, 3);
    ASSERT_EQ(r.nObtained, 4851);
    // Visiting order: (0,1), (0,2), ...
    std::vector<double> a = m.rows[0], b = m.rows[1], c = m.rows[2];
    double *rows[] = {a.data(), b.data(), c.data()};
    const PreparedRows p = prepare_rows(Method::euclidean, rows, 5);
    EXPECT_EQ(r.pool[0], (pair_distance<Method::euclidean>(p, 0, 1)));
    EXPECT_EQ(r.pool[1], (pair_distance<Method::euclidean>(p, 0, 2)));
}

TEST(NeighbourPass, AnUndefinedGeneLeavesTheOtherListsAsTheyWouldBe) {
    const vt::Matrix base = vt::planted_table(30, 8, 2, 6, 5);
    for (const Method method : {Method::pearson, Method::spm, Method::spgm, Method::euclidean}) {
        for (const bool constant : {true, false}) {
            vt::Matrix with;
            std::vector<double> bad(8, 1.5);
            if (!constant) bad[3] = NAN;
            if (constant && method == Method::euclidean) continue;  // a constant row is fine there
            with.add(bad, "bad");
            for (std::size_t g = 0; g < base.rows.size(); ++g) with.add(base.rows[g]);
            const NeighbourPassResult a = pass_on(base, method, 4), b = pass_on(with, method, 4);
            for (int g = 0; g < 30; ++g)
                for (int t = 0; t < 4; ++t) {
                    EXPECT_EQ(b.list(g + 1)[t].distance, a.list(g)[t].distance) << method_name(method);
                    // spgm has ties (rank-identical profiles are at 0), among which
                    // the heap's history may keep another of the equals.
                    if (method != Method::spgm) {
                        EXPECT_EQ(b.list(g + 1)[t].index, a.list(g)[t].index + 1) << method_name(method);
                    }
                }
            EXPECT_EQ(b.kth(0), INFINITY);
        }
    }
}

RunArguments small_args(const std::string &dir, const char *method = "pearson") {
    RunArguments a;
    a.method = method;
    a.k = 4;
    a.nSimulations = 3;
    a.fdr = 10;
    a.seed = 7;
    a.graphFile = dir + "/graph.txt";
    return a;
}

int count_of(const std::string &s, const std::string &what) {
    int n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(Run, ConsoleLevels) {
    const auto dir = vt::fresh_dir("console").string();
    const vt::Matrix m = vt::planted_table(3, 5, 1, 2, 1);
    RunArguments a = small_args(dir);
    a.k = 1;
    a.verbose = 0;
    EXPECT_EQ(vt::run_on(m, a).console, "");

    a.verbose = 1;
    const vt::RunCapture one = vt::run_on(m, a);
    ASSERT_TRUE(one.result.ok);
    const std::string expected =
        "Randomization: 1 (1/1.000    ratio)\nSeed = 7\nPre-computation for distances\n"
        "Computing distances:   0.00%\rComputing distances:  33.30%\rComputing distances:  66.60%\r"
        "Computing distances: 100.00%\nRandomization: 1 obtained, 1 asked\n"
        "Computing FDR:   0.00%\r";
    EXPECT_EQ(one.console.substr(0, expected.size()), expected);
    EXPECT_NE(one.console.find("Computing FDR: 100.00%\nComputing cut-off\nnumber of conserved genes = "), std::string::npos);
    EXPECT_NE(one.console.find("Building graph\nGenes   core = "), std::string::npos);
    EXPECT_EQ(one.console.substr(one.console.size() - 9), "DBF done\n");
    EXPECT_EQ(count_of(one.console, "Time ="), 0);

    a.verbose = -1;
    EXPECT_EQ(vt::run_on(m, a).console, one.console);

    a.verbose = 2;
    const std::string two = vt::run_on(m, a).console;
    EXPECT_EQ(count_of(two, "Time = "), 5);
    std::string withoutTimes = std::regex_replace(two, std::regex("Time = [^\n]*\n"), "");
    EXPECT_EQ(withoutTimes, one.console);
}

TEST(Run, SameSeedSameResultsOtherSeedOtherDraws) {
    const auto dir = vt::fresh_dir("seeds").string();
    const vt::Matrix m = vt::planted_table(80, 10, 2, 10, 2);
    RunArguments a = small_args(dir);
    const vt::RunCapture first = vt::run_on(m, a);
    const std::string graph = vt::read_text(*a.graphFile);
    const vt::RunCapture again = vt::run_on(m, a);
    EXPECT_EQ(again.result.nullKth, first.result.nullKth);
    EXPECT_EQ(again.result.selected, first.result.selected);
    EXPECT_EQ(vt::read_text(*a.graphFile), graph);
    a.seed = 8;
    EXPECT_NE(vt::run_on(m, a).result.nullKth, first.result.nullKth);

    // Seed 0 shows the clock value it took; passing that value repeats the run.
    a.seed = 0;
    a.verbose = 1;
    const vt::RunCapture clock = vt::run_on(m, a);
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(clock.console, shown, std::regex("Seed = (\\d+)\n")));
    a.seed = static_cast<int>(static_cast<std::uint32_t>(std::stoll(shown[1])));
    EXPECT_EQ(vt::run_on(m, a).result.nullKth, clock.result.nullKth);
}

TEST(Run, RowsAreCentredOnlyForTheCorrelationMeasures) {
    const auto dir = vt::fresh_dir("centred").string();
    const vt::Matrix m = vt::planted_table(20, 6, 1, 5, 4);
    for (const char *method : {"pearson", "spearman", "euclidean", "spm", "spgm"}) {
        const vt::RunCapture c = vt::run_on(m, small_args(dir, method));
        const bool centred = uses_centred_rows(*parse_method(method));
        EXPECT_EQ(c.rowsAfter == m.rows, !centred) << method;
    }
}

TEST(Run, GraphHoldsTheSelfLinesAndTheSelectedNeighbours) {
    const auto dir = vt::fresh_dir("graph").string();
    const vt::Matrix m = vt::planted_table(200, 12, 3, 12, 6);
    for (const char *method : {"pearson", "euclidean"}) {
        RunArguments a = small_args(dir, method);
        a.k = 6;
        const vt::RunCapture c = vt::run_on(m, a);
        ASSERT_TRUE(c.result.ok);
        ASSERT_GT(c.result.selected.size(), 5u) << method;
        std::set<std::string> selected;
        for (const int g : c.result.selected) selected.insert(m.names[static_cast<std::size_t>(g)]);
        std::istringstream graph(vt::read_text(*a.graphFile));
        std::string from, to, lastFrom;
        double weight;
        std::vector<std::string> order;
        long long lines = 0;
        while (graph >> from >> to >> weight) {
            ++lines;
            EXPECT_TRUE(selected.count(from) && selected.count(to));
            if (from != lastFrom) {
                EXPECT_EQ(to, from) << "each gene's lines start with its self line";
                EXPECT_EQ(weight, 1);
                order.push_back(from);
                lastFrom = from;
            }
        }
        EXPECT_EQ(lines, static_cast<long long>(c.result.edges.size()));
        ASSERT_EQ(order.size(), c.result.selected.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], m.names[static_cast<std::size_t>(c.result.selected[i])]);
    }
}

std::string printed(const char *format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// The lines of report section `name`, without its header.
std::string section(const std::string &report, const std::string &name) {
    const std::size_t start = report.find(">>" + name + "\n");
    if (start == std::string::npos) return {};
    const std::size_t from = start + name.size() + 3;
    return report.substr(from, report.find(">>", from) - from);
}

// What a run hands back in memory is what its files say.
TEST(Run, InMemoryResultAgreesWithTheFiles) {
    const auto dir = vt::fresh_dir("in-memory");
    const vt::Matrix m = vt::planted_table(300, 10, 3, 15, 11);
    for (const char *method : {"pearson", "euclidean", "spgm"}) {
        RunArguments a = small_args(dir.string(), method);
        a.k = 12;  // two knnDists columns
        a.extraShift = 4;
        a.formats = "knnDists,dists,thresholds";
        a.reportPrefix = (dir / "r").string();
        const vt::RunCapture c = vt::run_on(m, a);
        const RunResult &r = c.result;
        ASSERT_TRUE(r.ok && r.graphWritten && r.reportWritten) << method;
        ASSERT_GT(r.nConserved, 0) << method;
        const std::size_t n = static_cast<std::size_t>(m.nGenes()), k = static_cast<std::size_t>(a.k);
        const std::string report = vt::read_text(a.reportPrefix + "-dbfAll.txt");

        std::string graph;
        for (const GraphEdge &e : r.edges)
            graph += m.names[static_cast<std::size_t>(e.from)] + " " + m.names[static_cast<std::size_t>(e.to)] + " " +
                     printed("%g", e.weight) + "\n";
        EXPECT_EQ(graph, vt::read_text(*a.graphFile)) << method;

        ASSERT_EQ(r.neighbourIndices.size(), n * k);
        ASSERT_EQ(r.neighbourDistances.size(), n * k);
        std::string knn;
        for (std::size_t g = 0; g < n; ++g) {
            const double *d = r.neighbourDistances.data() + g * k;
            knn += m.names[g];
            for (std::size_t t = 0; t < k; t += 10) knn += printed("\t%f", d[t]);
            knn += "\n";
            EXPECT_TRUE(std::is_sorted(d, d + k)) << method << " gene " << g;
            std::set<int> partners(r.neighbourIndices.begin() + static_cast<long>(g * k),
                                   r.neighbourIndices.begin() + static_cast<long>(g * k + k));
            EXPECT_EQ(partners.size(), k);
            EXPECT_FALSE(partners.count(static_cast<int>(g)));
            EXPECT_EQ(r.kthDistance[g], d[k - 1]);
        }
        EXPECT_EQ(knn, section(report, "knnDists")) << method;
        std::vector<double> sorted = r.kthDistance;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, r.observedKth);
        std::string dists;
        for (std::size_t g = 0; g < n; ++g) {
            dists += printed("%f", r.observedKth[g]);
            for (const auto &null : r.nullKth) dists += printed("\t%f", null[g]);
            dists += "\n";
        }
        EXPECT_EQ(dists, section(report, "dists")) << method;
        EXPECT_EQ(section(report, "thresholds"),
                  printed("%f\n", r.cutOff) + std::to_string(r.nConserved) + "\n" + printed("%f\n", a.fdr));

        // The curve crosses the limit first where the scan stopped, and goes on past it.
        ASSERT_EQ(r.fdrCurve.size(), n);
        EXPECT_GT(r.fdrCurve[static_cast<std::size_t>(r.nConserved)], a.fdr);
        for (int g = 0; g < r.nConserved; ++g) EXPECT_LE(r.fdrCurve[static_cast<std::size_t>(g)], a.fdr);
        EXPECT_EQ(r.cutOff, r.observedKth[static_cast<std::size_t>(r.nConserved)]);

        // The classes by their definitions, over the in-memory lists.
        std::vector<int> core, extra;
        for (std::size_t g = 0; g < n; ++g) {
            const double *d = r.neighbourDistances.data() + g * k;
            if (r.cutOff > d[k - 1]) core.push_back(static_cast<int>(g));
            else if (r.cutOff > d[k - 1 - static_cast<std::size_t>(a.extraShift)]) extra.push_back(static_cast<int>(g));
        }
        EXPECT_EQ(r.selected, core) << method;
        EXPECT_EQ(r.extra, extra) << method;
    }
}

// The graph file and the report are steps a caller can leave out; the rest
// of the result does not change.
TEST(Run, OptionalOutputsAreWrittenOnlyWhenAsked) {
    const vt::Matrix m = vt::planted_table(120, 8, 2, 10, 5);
    const struct { bool graph, report; } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    std::vector<GraphEdge> edges;
    for (const auto c : cases) {
        const auto dir = vt::fresh_dir("optional-outputs");
        RunArguments a = small_args(dir.string());
        if (!c.graph) a.graphFile.reset();
        if (c.report) {
            a.formats = "coreList";
            a.reportPrefix = (dir / "r").string();
        }
        const vt::RunCapture run = vt::run_on(m, a);
        ASSERT_TRUE(run.result.ok);
        std::set<std::string> files;
        for (const auto &e : std::filesystem::directory_iterator(dir)) files.insert(e.path().filename().string());
        std::set<std::string> expected;
        if (c.graph) expected.insert("graph.txt");
        if (c.report) expected.insert("r-dbfAll.txt");
        EXPECT_EQ(files, expected) << c.graph << c.report;
        EXPECT_EQ(run.result.graphWritten, c.graph);
        EXPECT_EQ(run.result.reportWritten, c.report);
        ASSERT_FALSE(run.result.edges.empty());
        if (edges.empty()) edges = run.result.edges;
        EXPECT_TRUE(std::equal(edges.begin(), edges.end(), run.result.edges.begin(), run.result.edges.end(),
                               [](const GraphEdge &x, const GraphEdge &y) {
                                   return x.from == y.from && x.to == y.to && x.weight == y.weight;
                               }));
    }
}

bool empty_folder(const std::filesystem::path &dir) {
    return std::filesystem::directory_iterator(dir) == std::filesystem::directory_iterator();
}

// A caller that never stops the run changes nothing; one that stops it, in
// the pass or in the simulations, is asked no more, and the run leaves no
// file and hands back no result.
TEST(Run, CancellationBetweenRounds) {
    const vt::Matrix m = vt::planted_table(400, 8, 3, 10, 9);  // strips of 64: 7 of them
    for (const bool plain : {false, true}) {
        const auto dir = vt::fresh_dir("cancel");
        RunArguments a = small_args(dir.string());
        a.formats = "coreList,dists";
        a.reportPrefix = (dir / "r").string();
        a.plainKernels = plain;
        a.threads = plain ? 1 : 3;
        a.verbose = 1;
        const vt::RunCapture reference = vt::run_on(m, a);
        const std::string graph = vt::read_text(*a.graphFile), report = vt::read_text(a.reportPrefix + "-dbfAll.txt");
        int polls = 0;
        a.cancelled = [&] { return ++polls < 0; };
        const vt::RunCapture asked = vt::run_on(m, a);
        ASSERT_TRUE(asked.result.ok && !asked.result.cancelled);
        EXPECT_EQ(asked.console, reference.console);
        EXPECT_EQ(asked.result.selected, reference.result.selected);
        EXPECT_EQ(asked.result.nullKth, reference.result.nullKth);
        EXPECT_EQ(vt::read_text(*a.graphFile), graph);
        EXPECT_EQ(vt::read_text(a.reportPrefix + "-dbfAll.txt"), report);
        const int total = polls;
        // Every round of the pass and of each simulation, or every row of the plain loops.
        EXPECT_GE(total, plain ? 400 * 4 : 8 * 4) << plain;

        for (const int stopAt : {1, 2, total / 2, total}) {
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            polls = 0;
            a.cancelled = [&] { return ++polls >= stopAt; };
            const vt::RunCapture c = vt::run_on(m, a);
            EXPECT_TRUE(c.result.cancelled) << plain << " " << stopAt;
            EXPECT_FALSE(c.result.ok);
            EXPECT_EQ(polls, stopAt);
            EXPECT_TRUE(empty_folder(dir)) << plain << " " << stopAt;
            EXPECT_TRUE(c.result.selected.empty() && c.result.edges.empty() && c.result.nullKth.empty());
            EXPECT_EQ(c.console.find("Building graph"), std::string::npos);
            EXPECT_EQ(c.console.substr(c.console.size() - c.result.error.size() - 1), c.result.error + "\n");
        }
    }
}

TEST(GraphFile, WeightsAndLineOrder) {
    NeighbourPassResult pass;
    pass.k = 2;
    // Gene 0: genes 2 (0.0) and 1 (2.5); gene 1: genes 0, 2; gene 2: genes 0 (0.0), 1 (4.0).
    pass.lists = {{0.0, 2}, {2.5, 1}, {2.5, 0}, {3.0, 2}, {0.0, 0}, {4.0, 1}};
    pass.euclidMin = 2;
    pass.euclidMax = 4;
    std::string n0 = "a", n1 = "b", n2 = "c";
    char *names[] = {n0.data(), n1.data(), n2.data()};
    const std::vector<int> selected = {0, 2};
    const auto dir = vt::fresh_dir("weights");
    const std::string path = (dir / "g.txt").string();

    const auto written = [&](Method method) {
        EXPECT_TRUE(write_graph(path, graph_edges(pass, selected, names, method), names));
        return vt::read_text(path);
    };
    const auto euclid = graph_edges(pass, selected, names, Method::euclidean);
    ASSERT_EQ(euclid.size(), 4u);
    EXPECT_EQ(euclid[1].from, 0);
    EXPECT_EQ(euclid[1].to, 2);
    EXPECT_EQ(written(Method::euclidean), "a a 1\na c 0\nc c 1\nc a 0\n");
    EXPECT_EQ(written(Method::pearson), "a a 1\na c 1\nc c 1\nc a 1\n");

    // Selection is by name: an unselected gene named like a selected one joins.
    n1 = "c";
    names[1] = n1.data();
    EXPECT_EQ(written(Method::pearson), "a a 1\na c 1\na c -1.5\nc c 1\nc a 1\nc c -3\n");
    EXPECT_EQ(graph_edges(pass, selected, names, Method::pearson)[2].to, 1);

    // The same bounds: weights follow IEEE division.
    pass.euclidMax = 2;
    pass.lists[1].distance = 2.0;
    pass.lists[5].distance = 3.0;
    EXPECT_EQ(written(Method::euclidean), "a a 1\na c 0\na c -nan\nc c 1\nc a 0\nc c inf\n");

    EXPECT_FALSE(write_graph((dir / "missing" / "g.txt").string(), euclid, names));
}

TEST(GeneClasses, CoreAndExtra) {
    // k = 3; lists ascending.
    NeighbourRecord l0[] = {{0.1, 1}, {0.2, 2}, {0.3, 3}};
    NeighbourRecord l1[] = {{0.1, 0}, {0.4, 2}, {0.9, 3}};
    NeighbourRecord l2[] = {{0.5, 0}, {0.6, 1}, {0.7, 3}};
    NeighbourRecord l3[] = {{NAN, 0}, {NAN, 1}, {NAN, 2}};
    NeighbourRecord *lists[] = {l0, l1, l2, l3};
    int nCore = -1, nExtra = -1, *core = nullptr, *extra = nullptr;
    compute_core_genes(4, 0.45, lists, 3, &nCore, &core);
    ASSERT_EQ(nCore, 1);
    EXPECT_EQ(core[0], 0);
    compute_extra_genes(4, 0.45, lists, 3, 1, &nExtra, &extra);
    ASSERT_EQ(nExtra, 1);
    EXPECT_EQ(extra[0], 1);
    std::free(core);
    std::free(extra);
    compute_extra_genes(4, 0.45, lists, 3, 0, &nExtra, &extra);
    EXPECT_EQ(nExtra, 0);
    std::free(extra);
    compute_core_genes(0, 0.45, lists, 3, &nCore, &core);
    EXPECT_EQ(nCore, 0);
    EXPECT_NE(core, nullptr);
    std::free(core);
}

// Calls dbf_ on copies of m's rows, which it releases.
struct DbfCall {
    std::vector<char *> selected;
    std::string console;
};

DbfCall call_dbf(const vt::Matrix &m, std::string method, int k, int nSimulations, int nRandom,
                 int extraShift, const std::string &graph, int nGenes = -1, int nSamples = -1) {
    int n = nGenes < 0 ? m.nGenes() : nGenes, s = nSamples < 0 ? m.nSamples() : nSamples;
    auto **rows = static_cast<double **>(std::malloc(sizeof(double *) * m.rows.size()));
    for (std::size_t g = 0; g < m.rows.size(); ++g) {
        rows[g] = static_cast<double *>(std::malloc(sizeof(double) * m.rows[g].size()));
        std::memcpy(rows[g], m.rows[g].data(), sizeof(double) * m.rows[g].size());
    }
    std::vector<std::string> names = m.names;
    std::vector<char *> namePtrs;
    for (auto &x : names) namePtrs.push_back(x.data());
    static char sentinel[] = "untouched";
    DbfCall c;
    c.selected.assign(m.rows.size(), sentinel);
    std::string graphPath = graph, formats, prefix;
    char *methodP = method.data(), *graphP = graphPath.data(), *formatsP = formats.data(), *prefixP = prefix.data();
    int verbose = 0, fdr = 10, seed = 3;
    c.console = vt::capture_stderr([&] {
        dbf_(rows, &n, &s, namePtrs.data(), &methodP, &k, &nSimulations, &verbose, &nRandom, &fdr,
             c.selected.data(), &graphP, &seed, &extraShift, &formatsP, &prefixP);
    });
    // Selected slots point into names, which die here: keep only whether they changed.
    for (char *&p : c.selected) p = (p == sentinel) ? sentinel : nullptr;
    // The run releases the nGenes rows it was told of; the rest are still ours.
    for (std::size_t g = static_cast<std::size_t>(n > 0 ? n : 0); g < m.rows.size(); ++g) std::free(rows[g]);
    std::free(rows);
    return c;
}

TEST(Run, RejectedArgumentsNameTheArgumentAndTouchNothing) {
    const auto dir = vt::fresh_dir("rejected");
    const std::string graph = (dir / "graph.txt").string();
    const vt::Matrix m = vt::planted_table(10, 4, 1, 4, 8);
    vt::Matrix one = vt::planted_table(10, 1, 1, 4, 8);
    const struct {
        const char *what;
        const vt::Matrix &table;
        std::string method;
        int k, nSimulations, nRandom, extraShift, nGenes;
    } cases[] = {
        {"method", m, "Pearson", 3, 2, 1, 0, -1},
        {"method", m, "pearson ", 3, 2, 1, 0, -1},
        {"k", m, "pearson", 0, 2, 1, 0, -1},
        {"k", m, "pearson", 10, 2, 1, 0, -1},
        {"nSimulations", m, "pearson", 3, -1, 1, 0, -1},
        {"nRandom", m, "pearson", 3, 2, 0, 0, -1},
        {"nRandom", m, "pearson", 3, 2, 16384, 0, -1},
        {"extraShift", m, "pearson", 3, 2, 1, 3, -1},
        {"extraShift", m, "pearson", 3, 2, 1, -1, -1},
        {"nGenes", m, "pearson", 3, 2, 1, 0, 1},
        {"nSamples", one, "spearman", 3, 2, 1, 0, -1},
    };
    for (const auto &c : cases) {
        const DbfCall r = call_dbf(c.table, c.method, c.k, c.nSimulations, c.nRandom, c.extraShift, graph, c.nGenes);
        EXPECT_NE(r.console.find(std::string("Argument ") + c.what + " is "), std::string::npos)
            << c.what << ": " << r.console;
        EXPECT_FALSE(std::filesystem::exists(graph)) << c.what;
        for (char *p : r.selected) EXPECT_NE(p, nullptr) << c.what << ": a slot was written";
    }
    // One sample is enough for euclidean.
    const DbfCall ok = call_dbf(one, "euclidean", 3, 2, 1, 0, graph);
    EXPECT_EQ(ok.console, "");
    EXPECT_TRUE(std::filesystem::exists(graph));

    // Only the C++ call can pass a limit that is no number; it would never stop the scan.
    RunArguments a = small_args(dir.string());
    a.nGenes = m.nGenes();
    a.nSamples = m.nSamples();
    a.fdr = NAN;
    EXPECT_EQ(check_arguments(a), "Argument fdr is not a number; it must be a percentage.");
}

TEST(Run, EmptyPoolStopsBeforeTheSimulations) {
    const auto dir = vt::fresh_dir("emptypool");
    const std::string graph = (dir / "graph.txt").string();
    vt::Matrix two;
    two.add({1, 2, 3});
    two.add({3, 1, 2});
    const DbfCall r = call_dbf(two, "pearson", 1, 2, 1, 0, graph);
    EXPECT_NE(r.console.find("random pool holds no distance"), std::string::npos) << r.console;
    EXPECT_FALSE(std::filesystem::exists(graph));
    // Without simulations the pool is not needed.
    EXPECT_EQ(call_dbf(two, "pearson", 1, 0, 1, 0, graph).console, "");
}

TEST(Run, UnwritableGraphIsReportedAndTheSelectionStillMade) {
    const auto dir = vt::fresh_dir("unwritable");
    const vt::Matrix m = vt::planted_table(60, 8, 2, 8, 3);
    const std::string graph = (dir / "no" / "graph.txt").string();
    const DbfCall r = call_dbf(m, "pearson", 4, 3, 1, 0, graph);
    EXPECT_NE(r.console.find("File " + graph + " can't be written!!!\n"), std::string::npos);
    EXPECT_EQ(r.selected[0], nullptr) << "the selection is handed back all the same";

    const DbfCall full = call_dbf(m, "pearson", 4, 3, 1, 0, "/dev/full");
    EXPECT_NE(full.console.find("File /dev/full can't be written!!!\n"), std::string::npos);
}

TEST(Run, DbfLeavesTheHostMatrixUnchanged) {
    const auto dir = vt::fresh_dir("host");
    const vt::Matrix m = vt::planted_table(40, 6, 2, 6, 12);
    std::vector<double> host(static_cast<std::size_t>(40 * 6));
    for (int g = 0; g < 40; ++g)
        for (int s = 0; s < 6; ++s) host[static_cast<std::size_t>(g + s * 40)] = m.rows[static_cast<std::size_t>(g)][static_cast<std::size_t>(s)];
    const std::vector<double> before = host;
    std::vector<std::string> names = m.names;
    std::vector<char *> namePtrs;
    for (auto &x : names) namePtrs.push_back(x.data());
    std::vector<char *> selected(40, nullptr);
    std::string method = "pearson", graph = (dir / "g.txt").string();
    char *methodP = method.data(), *graphP = graph.data();
    int n = 40, s = 6, k = 3, sims = 3, verbose = 0, nRandom = 1, fdr = 10, seed = 3;
    DBF(host.data(), &n, &s, namePtrs.data(), &methodP, &k, &sims, &verbose, &nRandom, &fdr,
        selected.data(), &graphP, &seed);
    EXPECT_EQ(host, before);

    RunArguments a;
    a.k = 3; a.nSimulations = 3; a.fdr = 10; a.seed = 3; a.graphFile = (dir / "h.txt").string();
    const vt::RunCapture c = vt::run_on(m, a);
    ASSERT_FALSE(c.result.selected.empty());
    for (std::size_t i = 0; i < c.result.selected.size(); ++i)
        EXPECT_EQ(selected[i], namePtrs[static_cast<std::size_t>(c.result.selected[i])]);
    EXPECT_EQ(selected[c.result.selected.size()], nullptr);
    EXPECT_TRUE(c.result.extra.empty());
}

}  // namespace
