// The density filter run: its phases, its console and its outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/run.hpp"
#include "prepare/distances.hpp"
#include "run_fixture.hpp"
#include "test_support.hpp"
#include "varnolith.h"

namespace {

using namespace varnolith;

// The search moves on by one character after each hit, so overlapping hits count as well: "aaa"
// holds "aa" twice.
int count_of(const std::string &s, const std::string &what) {
    int n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(Run, ConsoleLevels) {
    const auto dir = vt::fresh_dir("console").string();
    const vt::Matrix m = vt::planted_table(3, 5, 1, 2, 1);
    RunArguments a = vt::small_args(dir);
    // Three genes leave each gene only two others, so k has to be small.
    a.k = 1;
    a.verbose = 0;
    EXPECT_EQ(vt::run_on(m, a).console, "");

    a.verbose = 1;
    const vt::RunCapture one = vt::run_on(m, a);
    ASSERT_TRUE(one.result.ok);
    // With three genes the pool is capped at the pairs of two genes, which is one pair: hence 1
    // asked and 1 obtained. The pass counts its progress by gene, a third at a time.
    const std::string expected =
        "Randomization: 1 (1/1.000    ratio)\nSeed = 7\nPre-computation for distances\n"
        "Computing distances:   0.00%\rComputing distances:  33.30%\rComputing distances:  66.60%\r"
        "Computing distances: 100.00%\nRandomization: 1 obtained, 1 asked\n"
        "Computing FDR:   0.00%\r";
    // Only the start is compared as a whole; the later lines are checked piece by piece below.
    EXPECT_EQ(one.console.substr(0, expected.size()), expected);
    EXPECT_NE(one.console.find("Computing FDR: 100.00%\nComputing cut-off\nnumber of conserved genes = "), std::string::npos);
    EXPECT_NE(one.console.find("Building graph\nGenes   core = "), std::string::npos);
    // "DBF done" with its line end is nine characters.
    EXPECT_EQ(one.console.substr(one.console.size() - 9), "DBF done\n");
    EXPECT_EQ(count_of(one.console, "Time ="), 0);

    a.verbose = -1;
    // A negative level prints the same as level 1.
    EXPECT_EQ(vt::run_on(m, a).console, one.console);

    a.verbose = 2;
    const std::string two = vt::run_on(m, a).console;
    EXPECT_EQ(count_of(two, "Time = "), 5);
    // The times differ from run to run, so whole lines of them are taken out; what remains must be
    // the level 1 text exactly.
    std::string withoutTimes = std::regex_replace(two, std::regex("Time = [^\n]*\n"), "");
    EXPECT_EQ(withoutTimes, one.console);
}

TEST(Run, SameSeedSameResultsOtherSeedOtherDraws) {
    const auto dir = vt::fresh_dir("seeds").string();
    const vt::Matrix m = vt::planted_table(80, 10, 2, 10, 2);
    RunArguments a = vt::small_args(dir);
    const vt::RunCapture first = vt::run_on(m, a);
    // Read now, because the next run writes to the same file.
    const std::string graph = vt::read_text(*a.graphFile);
    const vt::RunCapture again = vt::run_on(m, a);
    EXPECT_EQ(again.result.nullKth, first.result.nullKth);
    EXPECT_EQ(again.result.selected, first.result.selected);
    EXPECT_EQ(vt::read_text(*a.graphFile), graph);
    a.seed = 8;
    EXPECT_NE(vt::run_on(m, a).result.nullKth, first.result.nullKth);

    // Seed 0 shows the clock value it took; passing that value repeats the run.
    a.seed = 0;
    // The line with the seed is printed from level 1 on.
    a.verbose = 1;
    const vt::RunCapture clock = vt::run_on(m, a);
    std::smatch shown;
    ASSERT_TRUE(std::regex_search(clock.console, shown, std::regex("Seed = (\\d+)\n")));
    // The seed is shown without a sign and may be larger than an int can hold. Going through 32
    // unsigned bits gives back the int with the same bits: 4294967295 becomes -1.
    a.seed = static_cast<int>(static_cast<std::uint32_t>(std::stoll(shown[1])));
    EXPECT_EQ(vt::run_on(m, a).result.nullKth, clock.result.nullKth);
}

TEST(Run, RowsAreCentredOnlyForTheCorrelationMeasures) {
    const auto dir = vt::fresh_dir("centred").string();
    const vt::Matrix m = vt::planted_table(20, 6, 1, 5, 4);
    for (const char *measure : {"pearson", "spearman", "euclidean", "spm", "spgm"}) {
        const vt::RunCapture c = vt::run_on(m, vt::small_args(dir, measure));
        const bool centred = uses_centred_rows(*parse_measure(measure));
        // rowsAfter holds the rows as the run left them. Comparing with == works because the
        // planted table has no NaN, which would be unequal even to itself.
        EXPECT_EQ(c.rowsAfter == m.rows, !centred) << measure;
    }
}

// Constant and NaN rows, among the first k + 1 genes and past them, give
// the plain loops' lists, nulls and selection though the engine leaves
// their arithmetic out: every measure, both nulls, several thread counts.
TEST(Run, RowsWithNoDefinedDistanceGiveThePlainSelection) {
    const auto dir = vt::fresh_dir("undefined-rows").string();
    vt::Matrix m = vt::planted_table(150, 10, 5, 10, 3);
    vt::scatter_undefined(m.rows, {1, 3, 2.5});  // genes 1, 4 (k), 7, ...
    // Counts the reference runs that select something, since two empty selections would agree
    // without proving much. Six measures with two nulls give twelve of them.
    int selecting = 0;
    for (const char *measure : {"pearson", "spearman", "euclidean", "spm", "spgm", "bicor"}) {
        for (const NullScheme null : {NullScheme::classic, NullScheme::order_statistics}) {
            RunArguments a = vt::small_args(dir, measure);
            a.nullScheme = null;
            // The two nulls are run with different pool settings: one unit for the classic null, 0
            // for the other.
            a.nRandom = null == NullScheme::classic ? 1 : 0;
            a.fdr = 20;
            // The plain loops give the reference once for each measure and null; the engine is
            // then compared with it at each thread count.
            a.plainKernels = true;
            const RunResult want = vt::run_on(m, a).result;
            ASSERT_TRUE(want.ok) << measure;
            selecting += !want.selected.empty();
            a.plainKernels = false;
            for (const int threads : {1, 2, 5}) {
                SCOPED_TRACE(std::string(measure) + (null == NullScheme::classic ? " classic" : " order") +
                             " threads " + std::to_string(threads));
                a.threads = threads;
                const RunResult got = vt::run_on(m, a).result;
                ASSERT_TRUE(got.ok);
                EXPECT_EQ(got.neighbourIndices, want.neighbourIndices);
                // Distances may be NaN here, and == would call two equal NaN values different, so
                // the bits are compared.
                EXPECT_TRUE(vt::same_bits(got.neighbourDistances, want.neighbourDistances));
                EXPECT_EQ(got.nObtained, want.nObtained);
                EXPECT_EQ(got.nullPairs, want.nullPairs);
                EXPECT_EQ(got.nullKth, want.nullKth);
                EXPECT_EQ(got.selected, want.selected);
                EXPECT_EQ(got.extra, want.extra);
                EXPECT_TRUE(vt::same_bits(got.cutOff, want.cutOff));
            }
        }
    }
    EXPECT_GE(selecting, 6);  // half the selections compared at least are not empty
}

TEST(Run, GraphHoldsTheSelfLinesAndTheSelectedNeighbours) {
    const auto dir = vt::fresh_dir("graph").string();
    const vt::Matrix m = vt::planted_table(200, 12, 3, 12, 6);
    for (const char *measure : {"pearson", "euclidean"}) {
        RunArguments a = vt::small_args(dir, measure);
        a.k = 6;
        const vt::RunCapture c = vt::run_on(m, a);
        ASSERT_TRUE(c.result.ok);
        // Demands a selection of some size, so that the loop below has neighbour lines to check
        // and not just self lines.
        ASSERT_GT(c.result.selected.size(), 5u) << measure;
        std::set<std::string> selected;
        for (const int g : c.result.selected) selected.insert(m.names[static_cast<std::size_t>(g)]);
        std::istringstream graph(vt::read_text(*a.graphFile));
        std::string from, to, lastFrom;
        double weight;
        std::vector<std::string> order;
        long long lines = 0;
        // Reads three words at a time, which relies on gene names without blanks. The loop ends at
        // the end of the text or at a weight that is not a number.
        while (graph >> from >> to >> weight) {
            ++lines;
            EXPECT_TRUE(selected.count(from) && selected.count(to));
            // A change of the first name opens a new gene's block. If a gene's lines were split in
            // two blocks, order would get the name twice and no longer match the selection in
            // size.
            if (from != lastFrom) {
                EXPECT_EQ(to, from) << "each gene's lines start with its self line";
                EXPECT_EQ(weight, 1);
                order.push_back(from);
                lastFrom = from;
            }
        }
        // The edges in memory include the self lines, so both counts cover the same lines.
        EXPECT_EQ(lines, static_cast<long long>(c.result.edges.size()));
        ASSERT_EQ(order.size(), c.result.selected.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], m.names[static_cast<std::size_t>(c.result.selected[i])]);
    }
}

// Formats one number as the files do. The buffer holds 63 characters and longer text is cut, which
// is enough for the distances and limits printed here.
std::string printed(const char *format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// The lines of report section `name`, without its header.
std::string section(const std::string &report, const std::string &name) {
    const std::size_t start = report.find(">>" + name + "\n");
    if (start == std::string::npos) return {};
    // Skips the two '>' signs, the name and the line end: for dists that is 5 + 3 = 8 characters.
    const std::size_t from = start + name.size() + 3;
    // For the last section find returns npos; the length is then far too large, and substr cuts it
    // at the end of the report.
    return report.substr(from, report.find(">>", from) - from);
}

// What a run hands back in memory is what its files say.
TEST(Run, InMemoryResultAgreesWithTheFiles) {
    const auto dir = vt::fresh_dir("in-memory");
    const vt::Matrix m = vt::planted_table(300, 10, 3, 15, 11);
    for (const char *measure : {"pearson", "euclidean", "spgm"}) {
        RunArguments a = vt::small_args(dir.string(), measure);
        a.k = 12;  // two knnDists columns
        // Genes that miss the cut-off at their last neighbour get a second test four places
        // earlier in the list.
        a.extraShift = 4;
        a.formats = "knnDists,dists,thresholds";
        a.reportPrefix = (dir / "r").string();
        const vt::RunCapture c = vt::run_on(m, a);
        const RunResult &r = c.result;
        ASSERT_TRUE(r.ok && r.graphWritten && r.reportWritten) << measure;
        // Without conserved genes the checks of the curve and of the classes would have next to
        // nothing to compare.
        ASSERT_GT(r.nConserved, 0) << measure;
        const std::size_t n = static_cast<std::size_t>(m.nGenes()), k = static_cast<std::size_t>(a.k);
        const std::string report = vt::read_text(a.reportPrefix + "-dbfAll.txt");

        std::string graph;
        // Edges hold gene numbers and the file holds names; the order and the %g format must agree
        // as well.
        for (const GraphEdge &e : r.edges)
            graph += m.names[static_cast<std::size_t>(e.from)] + " " + m.names[static_cast<std::size_t>(e.to)] + " " +
                     printed("%g", e.weight) + "\n";
        EXPECT_EQ(graph, vt::read_text(*a.graphFile)) << measure;

        ASSERT_EQ(r.neighbourIndices.size(), n * k);
        ASSERT_EQ(r.neighbourDistances.size(), n * k);
        std::string knn;
        for (std::size_t g = 0; g < n; ++g) {
            // The lists lie one after another in a flat array, k entries per gene, so gene g
            // starts at g * k.
            const double *d = r.neighbourDistances.data() + g * k;
            knn += m.names[g];
            // The report shows every tenth neighbour: with k = 12 these are t = 0 and t = 10.
            for (std::size_t t = 0; t < k; t += 10) knn += printed("\t%f", d[t]);
            knn += "\n";
            EXPECT_TRUE(std::is_sorted(d, d + k)) << measure << " gene " << g;
            // A set drops duplicates, so a size of k proves k different partners; the gene itself
            // must not be among them.
            std::set<int> partners(r.neighbourIndices.begin() + static_cast<long>(g * k),
                                   r.neighbourIndices.begin() + static_cast<long>(g * k + k));
            EXPECT_EQ(partners.size(), k);
            EXPECT_FALSE(partners.count(static_cast<int>(g)));
            EXPECT_EQ(r.kthDistance[g], d[k - 1]);
        }
        EXPECT_EQ(knn, section(report, "knnDists")) << measure;
        // kthDistance is in gene order and observedKth in ascending order, so a sorted copy of the
        // first must equal the second.
        std::vector<double> sorted = r.kthDistance;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, r.observedKth);
        std::string dists;
        for (std::size_t g = 0; g < n; ++g) {
            dists += printed("%f", r.observedKth[g]);
            // Row g holds the observed value at place g of the ascending order, then entry g of
            // each simulation.
            for (const auto &null : r.nullKth) dists += printed("\t%f", null[g]);
            dists += "\n";
        }
        EXPECT_EQ(dists, section(report, "dists")) << measure;
        EXPECT_EQ(section(report, "thresholds"),
                  printed("%f\n", r.cutOff) + std::to_string(r.nConserved) + "\n" + printed("%f\n", a.fdr));

        // The curve crosses the limit first where the scan stopped, and goes on past it.
        ASSERT_EQ(r.fdrCurve.size(), n);
        // nConserved is a count and also the index of the first value over the limit: with 40
        // conserved genes, entries 0 to 39 are within it and entry 40 is above. This reads that
        // entry, so at least one gene must be left unconserved.
        EXPECT_GT(r.fdrCurve[static_cast<std::size_t>(r.nConserved)], a.fdr);
        for (int g = 0; g < r.nConserved; ++g) EXPECT_LE(r.fdrCurve[static_cast<std::size_t>(g)], a.fdr);
        // The cut-off is the distance of the first gene over the limit, not of the last one within
        // it.
        EXPECT_EQ(r.cutOff, r.observedKth[static_cast<std::size_t>(r.nConserved)]);

        // The classes by their definitions, over the in-memory lists.
        std::vector<int> core, extra;
        for (std::size_t g = 0; g < n; ++g) {
            const double *d = r.neighbourDistances.data() + g * k;
            // The comparison is strict, so a gene whose k-th distance equals the cut-off is not
            // core. With k = 12 and a shift of 4, core looks at d[11] and extra at d[7]; the else
            // keeps a gene out of both classes.
            if (r.cutOff > d[k - 1]) core.push_back(static_cast<int>(g));
            else if (r.cutOff > d[k - 1 - static_cast<std::size_t>(a.extraShift)]) extra.push_back(static_cast<int>(g));
        }
        EXPECT_EQ(r.selected, core) << measure;
        EXPECT_EQ(r.extra, extra) << measure;
    }
}

// The graph file and the report are steps a caller can leave out; the rest
// of the result does not change.
TEST(Run, OptionalOutputsAreWrittenOnlyWhenAsked) {
    const vt::Matrix m = vt::planted_table(120, 8, 2, 10, 5);
    // All four combinations are run, so that neither output can depend on the other.
    const struct { bool graph, report; } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    std::vector<GraphEdge> edges;
    for (const auto c : cases) {
        // A new folder for each case, so the listing shows only what this run wrote.
        const auto dir = vt::fresh_dir("optional-outputs");
        RunArguments a = vt::small_args(dir.string());
        // An empty graphFile means that no graph file is wanted; the edges are still built in
        // memory.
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
        // Must hold before the next line: edges is then empty only in the first case, which
        // becomes the reference for the other three.
        ASSERT_FALSE(run.result.edges.empty());
        if (edges.empty()) edges = run.result.edges;
        // With both end iterators given, std::equal also fails when the lengths differ.
        EXPECT_TRUE(std::equal(edges.begin(), edges.end(), run.result.edges.begin(), run.result.edges.end(),
                               [](const GraphEdge &x, const GraphEdge &y) {
                                   return x.from == y.from && x.to == y.to && x.weight == y.weight;
                               }));
    }
}

// A default directory_iterator is the end, so equality means there is no entry. The folder itself
// must exist, or the first iterator throws.
bool empty_folder(const std::filesystem::path &dir) {
    return std::filesystem::directory_iterator(dir) == std::filesystem::directory_iterator();
}

// A caller that never stops the run changes nothing; one that stops it, in
// the pass or in the simulations, is asked no more, and the run leaves no
// file and hands back no result.
TEST(Run, CancellationBetweenRounds) {
    const vt::Matrix m = vt::planted_table(400, 8, 3, 10, 9);  // strips of 64: 7 of them
    // The plain loops ask at each row and the engine at each round, so both ways of stopping are
    // tried.
    for (const bool plain : {false, true}) {
        const auto dir = vt::fresh_dir("cancel");
        RunArguments a = vt::small_args(dir.string());
        a.formats = "coreList,dists";
        a.reportPrefix = (dir / "r").string();
        a.plainKernels = plain;
        a.threads = plain ? 1 : 3;
        a.verbose = 1;
        // Made before any callback is set, so the next run can show that being asked changes
        // nothing.
        const vt::RunCapture reference = vt::run_on(m, a);
        const std::string graph = vt::read_text(*a.graphFile), report = vt::read_text(a.reportPrefix + "-dbfAll.txt");
        int polls = 0;
        // The count rises from 1, so the answer is never yes; the callback only counts how often
        // it is asked. polls is a plain int, so the count relies on askings that do not overlap.
        a.cancelled = [&] { return ++polls < 0; };
        const vt::RunCapture asked = vt::run_on(m, a);
        ASSERT_TRUE(asked.result.ok && !asked.result.cancelled);
        EXPECT_EQ(asked.console, reference.console);
        EXPECT_EQ(asked.result.selected, reference.result.selected);
        EXPECT_EQ(asked.result.nullKth, reference.result.nullKth);
        EXPECT_EQ(vt::read_text(*a.graphFile), graph);
        EXPECT_EQ(vt::read_text(a.reportPrefix + "-dbfAll.txt"), report);
        // Kept apart because polls starts again from 0 in each run below, while the stops are
        // placed by the full count.
        const int total = polls;
        // Every round of the pass and of each simulation, or every row of the plain loops.
        EXPECT_GE(total, plain ? 400 * 4 : 8 * 4) << plain;

        // Stops at the first and second asking, about halfway and at the very last. The last one
        // shows that output waits until no more asking will follow.
        for (const int stopAt : {1, 2, total / 2, total}) {
            // Clears what earlier runs left, so an empty folder speaks for this run alone.
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            polls = 0;
            // Would go on answering yes, so the equal count below shows that the run did not ask
            // again after the first yes.
            a.cancelled = [&] { return ++polls >= stopAt; };
            const vt::RunCapture c = vt::run_on(m, a);
            EXPECT_TRUE(c.result.cancelled) << plain << " " << stopAt;
            EXPECT_FALSE(c.result.ok);
            EXPECT_EQ(polls, stopAt);
            EXPECT_TRUE(empty_folder(dir)) << plain << " " << stopAt;
            // A stopped run must not hand back parts of a result, even when whole simulations were
            // finished.
            EXPECT_TRUE(c.result.selected.empty() && c.result.edges.empty() && c.result.nullKth.empty());
            EXPECT_EQ(c.console.find("Building graph"), std::string::npos);
            // The reason is the last line on the console: its length plus one for the line end
            // gives the part to compare.
            EXPECT_EQ(c.console.substr(c.console.size() - c.result.error.size() - 1), c.result.error + "\n");
        }
    }
}

TEST(Run, EmptyPoolStopsBeforeTheSimulations) {
    const auto dir = vt::fresh_dir("emptypool");
    const std::string graph = (dir / "graph.txt").string();
    // With two genes the pool is capped at the pairs of a single gene, of which there are none, so
    // the simulations have nothing to draw from.
    vt::Matrix two;
    two.add({1, 2, 3});
    two.add({3, 1, 2});
    const vt::DbfCall r = vt::call_dbf(two, "pearson", 1, 2, 1, 0, graph);
    EXPECT_NE(r.console.find("random pool holds no distance"), std::string::npos) << r.console;
    // The run ends before the graph is written, so no file is left behind.
    EXPECT_FALSE(std::filesystem::exists(graph));
    // Without simulations the pool is not needed.
    EXPECT_EQ(vt::call_dbf(two, "pearson", 1, 0, 1, 0, graph).console, "");
}

TEST(Run, UnwritableGraphIsReportedAndTheSelectionStillMade) {
    const auto dir = vt::fresh_dir("unwritable");
    const vt::Matrix m = vt::planted_table(60, 8, 2, 8, 3);
    // The folder no does not exist, so here it is the opening of the file that fails.
    const std::string graph = (dir / "no" / "graph.txt").string();
    const vt::DbfCall r = vt::call_dbf(m, "pearson", 4, 3, 1, 0, graph);
    EXPECT_NE(r.console.find("File " + graph + " can't be written!!!\n"), std::string::npos);
    EXPECT_EQ(r.selected[0], nullptr) << "the selection is handed back all the same";

    // Here the file opens and the writing fails, and the message must be the same. /dev/full is a
    // Linux device that refuses what is written to it.
    const vt::DbfCall full = vt::call_dbf(m, "pearson", 4, 3, 1, 0, "/dev/full");
    EXPECT_NE(full.console.find("File /dev/full can't be written!!!\n"), std::string::npos);
}

TEST(Run, DbfLeavesTheHostMatrixUnchanged) {
    const auto dir = vt::fresh_dir("host");
    const vt::Matrix m = vt::planted_table(40, 6, 2, 6, 12);
    // The host's matrix is stored sample by sample: gene g in sample s stands at g + s * 40, while
    // m.rows is stored by gene.
    std::vector<double> host(static_cast<std::size_t>(40 * 6));
    for (int g = 0; g < 40; ++g)
        for (int s = 0; s < 6; ++s) host[static_cast<std::size_t>(g + s * 40)] = m.rows[static_cast<std::size_t>(g)][static_cast<std::size_t>(s)];
    // Pearson centres its rows during a run, so the comparison with this copy would fail if DBF
    // worked directly on the host's matrix.
    const std::vector<double> before = host;
    std::vector<std::string> names = m.names;
    std::vector<char *> namePtrs;
    for (auto &x : names) namePtrs.push_back(x.data());
    // One slot per gene, all null at first, so the end of the selection can be seen from the first
    // slot still null.
    std::vector<char *> selected(40, nullptr);
    // DBF takes writable character pointers, so the texts live in strings that last until the call
    // returns.
    std::string measure = "pearson", graph = (dir / "g.txt").string();
    char *methodP = measure.data(), *graphP = graph.data();
    // Scalars are handed over by address too, so each needs a variable of its own.
    int n = 40, s = 6, k = 3, sims = 3, verbose = 0, nRandom = 1, fdr = 10, seed = 3;
    DBF(host.data(), &n, &s, namePtrs.data(), &methodP, &k, &sims, &verbose, &nRandom, &fdr,
        selected.data(), &graphP, &seed);
    EXPECT_EQ(host, before);

    // The same settings through the C++ entry. The measure and the pool units are not set here, so
    // their defaults must lead to the same run.
    RunArguments a;
    a.k = 3; a.nSimulations = 3; a.fdr = 10; a.seed = 3; a.graphFile = (dir / "h.txt").string();
    const vt::RunCapture c = vt::run_on(m, a);
    ASSERT_FALSE(c.result.selected.empty());
    // Compares pointers and not text: DBF hands back the caller's own name pointers, in the order
    // of the selection, and makes no copies that would have to be freed.
    for (std::size_t i = 0; i < c.result.selected.size(); ++i)
        EXPECT_EQ(selected[i], namePtrs[static_cast<std::size_t>(c.result.selected[i])]);
    // The slot after the last selected gene must still be null. It exists only when fewer than all
    // 40 genes are selected.
    EXPECT_EQ(selected[c.result.selected.size()], nullptr);
    EXPECT_TRUE(c.result.extra.empty());
}

}  // namespace
