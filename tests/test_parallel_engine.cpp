// The engine gives the serial run's results for any number of threads: every
// list, pool entry and null distance bit for bit, the generator left at the
// same draw, and whole runs with the same files and console text.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "engine/console.hpp"
#include "prepare/distances.hpp"
#include "pass/neighbour_pass.hpp"
#include "null/classic_null.hpp"
#include "api/run.hpp"
#include "engine/worker_pool.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;
using vt::Kind;

const int kThreads[] = {1, 2, 3, 8};
const Measure kMethods[] = {Measure::pearson, Measure::spearman, Measure::euclidean, Measure::spm,
                           Measure::spgm};

std::vector<double *> pointers(std::vector<std::vector<double>> &rows) {
    std::vector<double *> out;
    for (auto &r : rows) out.push_back(r.data());
    return out;
}

bool same_records(std::span<const NeighbourRecord> a, std::span<const NeighbourRecord> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!vt::same_bits(a[i].distance, b[i].distance) || a[i].index != b[i].index) return false;
    return true;
}

struct PassOutcome {
    NeighbourPassResult pass;
    std::uint64_t generatorAfter = 0;
};

PassOutcome pass_on(Measure m, int nGenes, int nSamples, Kind kind, int k, PoolSize pool,
                    EngineOptions options, std::optional<std::size_t> tail = std::nullopt) {
    vt::Rows rows = vt::profile_table(nGenes, nSamples, kind);
    const std::vector<double *> rowPointers = pointers(rows);
    const PreparedRows p = prepare_rows(m, rowPointers, nSamples);
    Console quiet(nullptr, 0);
    Console::Progress progress(quiet, "Computing distances");
    Generator generator(11);
    PassOutcome out;
    out.pass = neighbour_pass(p, k, pool, generator, progress, options, tail);
    out.generatorAfter = generator.state();
    return out;
}

// Enough strips that the lists settle and the single-precision screen decides
// most pairs, on shapes from the fewest samples it runs on to more than two
// blocks of them. The last tile's blocks are screened in one call: one short
// block alone, a full and a short one together, and a pair and a short one.
TEST(ParallelEngine, ScreenedPassMatchesThePlainPass) {
    struct Shape {
        int nSamples, nGenes;
    };
    for (const Measure m : kMethods)
        for (const Kind kind : {Kind::planted, Kind::smallIntegers, Kind::undefined, Kind::multiples, Kind::nearCopies})
            for (const auto &[nSamples, nGenes] : {Shape{3, 900}, Shape{24, 920}, Shape{130, 940}}) {
                const int k = 10;
                const PoolSize pool{2000, 300000};
                const std::size_t tail = 3000;  // the order-statistic null's smallest distances too
                const PassOutcome want = pass_on(m, nGenes, nSamples, kind, k, pool, {1, true}, tail);
                for (const int threads : {1, 4}) {
                    const PassOutcome got = pass_on(m, nGenes, nSamples, kind, k, pool, {threads, false}, tail);
                    SCOPED_TRACE(std::string(measure_name(m)) + " kind " + std::to_string(static_cast<int>(kind)) +
                                 " samples " + std::to_string(nSamples) + " threads " + std::to_string(threads));
                    ASSERT_TRUE(same_records(got.pass.lists, want.pass.lists));
                    ASSERT_TRUE(vt::same_bits(got.pass.pool, want.pass.pool));
                    ASSERT_EQ(got.pass.euclidMin, want.pass.euclidMin);
                    ASSERT_EQ(got.pass.euclidMax, want.pass.euclidMax);
                    ASSERT_TRUE(vt::same_bits(got.pass.tail, want.pass.tail));
                    ASSERT_EQ(got.pass.nDefined, want.pass.nDefined);
                }
            }
}

// A pool that fills after about a quarter of the pairs, and one that never
// fills: the pool's positions come from the draws, not from the order of work.
// k 70 and 130 leave the lists of the first two and three strips of 64 genes
// short of k offers when their own rows are computed.
TEST(ParallelEngine, NeighbourPassMatchesThePlainPass) {
    struct Case {
        PoolSize pool;
        int k;
    };
    const Case cases[] = {{{3000, 4000}, 3}, {{40000, 4000}, 10}, {{0, 0}, 1}, {{3000, 4000}, 70},
                          {{0, 0}, 130}};
    for (const Measure m : kMethods)
        for (const Kind kind : {Kind::planted, Kind::smallIntegers, Kind::undefined})
            for (const auto &[pool, k] : cases) {
                    const int nGenes = 300, nSamples = kind == Kind::undefined ? 7 : 20;
                    const PassOutcome want = pass_on(m, nGenes, nSamples, kind, k, pool, {1, true});
                    for (const int threads : kThreads) {
                        const PassOutcome got = pass_on(m, nGenes, nSamples, kind, k, pool, {threads, false});
                        SCOPED_TRACE(std::string(measure_name(m)) + " kind " + std::to_string(static_cast<int>(kind)) +
                                     " pool " + std::to_string(pool.nAsked) + " k " + std::to_string(k) +
                                     " threads " + std::to_string(threads));
                        ASSERT_TRUE(same_records(got.pass.lists, want.pass.lists));
                        ASSERT_TRUE(vt::same_bits(got.pass.pool, want.pass.pool));
                        ASSERT_EQ(got.pass.nObtained, want.pass.nObtained);
                        ASSERT_EQ(got.pass.euclidMin, want.pass.euclidMin);
                        ASSERT_EQ(got.pass.euclidMax, want.pass.euclidMax);
                        ASSERT_EQ(got.generatorAfter, want.generatorAfter);
                    }
            }
}

TEST(ParallelEngine, NullSimulationsMatchThePlainSimulations) {
    struct Case {
        int nGenes, k, poolSize, nSimulations;
        enum { ties, mixedSigns, bothZeros } values = ties;
    };
    // Sizes just past a strip of 64 and a tile of 128 columns, k beyond the
    // first strips (heaps short of k values when their own rows come), and
    // several simulation counts.
    const Case cases[] = {{2, 1, 1, 3},      {65, 1, 3, 1},      {65, 64, 50, 3},   {129, 7, 40, 7},
                          {200, 5, 1000, 5}, {200, 10, 7, 11},   {333, 3, 20000, 3}, {300, 70, 300, 6},
                          {300, 150, 9, 2},  {200, 10, 1000, 2, Case::mixedSigns},
                          {129, 3, 40000, 2, Case::mixedSigns}, {200, 10, 1000, 3, Case::bothZeros},
                          {150, 40, 30, 2, Case::bothZeros}};
    for (const Case &c : cases) {
        std::vector<double> pool;
        for (int i = 0; i < c.poolSize; ++i) {
            pool.push_back(static_cast<double>((i * 37) % 11) / 4);
            if (c.values == Case::mixedSigns) pool.back() = i % 97 == 0 ? INFINITY : pool.back() - 1.3 - i % 3 * 0.001;
            // -0 and +0 compare equal but are printed apart: the engine must
            // hand back the zero the plain heaps hold.
            if (c.values == Case::bothZeros) pool.back() = i % 3 == 0 ? 0.25 * (i % 5) : i % 3 == 1 ? -0.0 : 0.0;
        }
        // The progress line is part of the output: it is captured too.
        auto simulate = [&](EngineOptions options, std::uint64_t *after, std::string *shown) {
            std::FILE *sink = std::tmpfile();
            StreamSink stream(sink);
            Console console(&stream, 1);
            std::vector<std::vector<double>> result;
            {
                Console::Progress progress(console, "Computing FDR");
                Generator generator(5);
                result = null_simulations(pool, c.nGenes, c.k, c.nSimulations, generator, progress, options);
                progress.close();
                *after = generator.state();
            }
            *shown = vt::drain_and_close(sink);
            return result;
        };
        std::uint64_t wantAfter = 0;
        std::string wantShown;
        const auto want = simulate({1, true}, &wantAfter, &wantShown);
        for (const int threads : kThreads) {
            std::uint64_t gotAfter = 0;
            std::string gotShown;
            const auto got = simulate({threads, false}, &gotAfter, &gotShown);
            ASSERT_EQ(gotShown, wantShown);
            SCOPED_TRACE("nGenes " + std::to_string(c.nGenes) + " k " + std::to_string(c.k) +
                         " threads " + std::to_string(threads));
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t s = 0; s < want.size(); ++s) ASSERT_TRUE(vt::same_bits(got[s], want[s]));
            ASSERT_EQ(gotAfter, wantAfter);
        }
    }
}

// Everything a run leaves: graph file, report, selected rows, console text.
struct RunOutputs {
    std::string graph, report, selected, console;
};

std::string mask_times(const std::string &text) {
    return std::regex_replace(text, std::regex("Time = [^\n]*"), "Time =");
}

RunOutputs run_with(const std::vector<std::vector<double>> &source, RunArguments a, const std::string &tag) {
    std::vector<std::vector<double>> rows = source;
    std::vector<double *> rowPointers = pointers(rows);
    std::vector<std::string> names;
    for (std::size_t g = 0; g < rows.size(); ++g) names.push_back("gene" + std::to_string(g + 1));
    std::vector<char *> namePointers;
    for (auto &n : names) namePointers.push_back(n.data());
    const auto dir = vt::fresh_dir("parallel-" + tag);
    a.nGenes = static_cast<int>(rows.size());
    a.nSamples = static_cast<int>(rows[0].size());
    a.graphFile = (dir / "graph.txt").string();
    a.reportPrefix = (dir / "report").string();
    a.formats = "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds";
    a.verbose = 2;
    vt::TextSink console;
    a.console = &console;
    const RunResult r = run_density_filter(rowPointers, namePointers, a);
    RunOutputs out;
    out.console = mask_times(console.text);
    out.graph = vt::read_text(dir / "graph.txt");
    out.report = vt::read_text(dir / "report-dbfAll.txt");
    for (const int g : r.selected) out.selected += names[static_cast<std::size_t>(g)] + "\n";
    std::filesystem::remove_all(dir);
    return out;
}

// 300 genes: the pool takes every pair but the last 299; 600 genes: it is
// sampled at random and fills close to the end.
TEST(ParallelEngine, WholeRunsAreByteIdenticalForAnyThreadCount) {
    struct Table {
        int nGenes, nSamples;
        Kind kind;
        std::vector<std::pair<Measure, int>> runs;  // measure and k
    };
    using enum Measure;
    // Every measure with k 1 and 10 on the first table, k 2 to 9 spread over them.
    const Table tables[] = {
        {300, 20, Kind::planted, {{pearson, 1}, {pearson, 10}, {spearman, 1}, {spearman, 10},
                                  {euclidean, 1}, {euclidean, 10}, {spm, 1}, {spm, 10},
                                  {spgm, 1}, {spgm, 10}, {pearson, 2}, {spearman, 3},
                                  {euclidean, 4}, {spm, 5}, {spgm, 6}, {pearson, 7},
                                  {spearman, 8}, {euclidean, 9}}},
        {300, 20, Kind::smallIntegers, {{pearson, 5}, {euclidean, 5}, {spm, 2}}},
        {140, 9, Kind::undefined, {{pearson, 6}, {spearman, 6}, {euclidean, 3}, {spgm, 6}}},
        {600, 8, Kind::planted, {{pearson, 4}, {euclidean, 4}}},
        // spgm's pool holds -0 and +0, and the report prints their signs.
        {200, 4, Kind::multiples, {{spgm, 3}, {spgm, 12}}}};
    int runs = 0, runsSelecting = 0, runsWithBothZeros = 0;
    for (const Table &t : tables) {
        const auto rows = vt::profile_table(t.nGenes, t.nSamples, t.kind);
        for (const auto &[m, k] : t.runs) {
                RunArguments a;
                a.measure = measure_name(m);
                a.k = k;
                a.nSimulations = 3;
                a.fdr = 20;
                a.seed = 3;
                a.extraShift = k > 1 ? 1 : 0;
                a.plainKernels = true;
                const RunOutputs want = run_with(rows, a, "plain");
                ASSERT_NE(want.report, "");
                ++runs;
                if (want.report.find("\t-0.000000") != std::string::npos &&
                    want.report.find("\t0.000000") != std::string::npos)
                    ++runsWithBothZeros;
                if (!want.selected.empty()) ++runsSelecting;
                a.plainKernels = false;
                for (const int threads : kThreads) {
                    a.threads = threads;
                    const RunOutputs got = run_with(rows, a, "threads");
                    SCOPED_TRACE(std::string(a.measure) + " " + std::to_string(t.nGenes) + "x" +
                                 std::to_string(t.nSamples) + " k " + std::to_string(k) +
                                 " threads " + std::to_string(threads));
                    ASSERT_EQ(got.graph, want.graph);
                    ASSERT_EQ(got.report, want.report);
                    ASSERT_EQ(got.selected, want.selected);
                    ASSERT_EQ(got.console, want.console);
                }
        }
    }
    // The graph and the selection are compared on most runs, not only empty.
    EXPECT_GT(runsSelecting, runs / 2);
    EXPECT_GT(runsWithBothZeros, 0);
}

// Every task of every round runs exactly once, whatever the home of its
// first task, and what the tasks wrote is seen by the caller when run returns.
TEST(ParallelEngine, WorkerPoolRunsEveryTaskOnceInEveryRound) {
    struct Case {
        int threads;
        std::size_t count;
        std::int64_t firstHome;
    };
    const Case cases[] = {{2, 2, 0}, {3, 1, 5}, {3, 7, -4}, {4, 3, 1}, {8, 5, -1}, {8, 1000, 123}, {5, 64, -63}};
    for (const Case &c : cases) {
        varnolith::WorkerPool pool(c.threads);
        ASSERT_EQ(pool.threads(), c.threads);
        std::vector<int> plain(c.count);
        std::vector<std::atomic<int>> runs(c.count);
        for (int round = 0; round < 200; ++round) {
            pool.run(c.count, [&](std::size_t i) {
                runs[i].fetch_add(1, std::memory_order_relaxed);
                plain[i] = round;
            }, c.firstHome + round);
            for (std::size_t i = 0; i < c.count; ++i) {
                ASSERT_EQ(runs[i].load(), round + 1) << "threads " << c.threads << ", count " << c.count << ", task " << i;
                ASSERT_EQ(plain[i], round);
            }
        }
    }
}

}  // namespace
