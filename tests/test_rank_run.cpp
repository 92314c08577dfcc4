// A whole run shared among ranks gives the one-process run on every rank:
// the selection, every gene's k-th distance and q-value, the nulls, the
// graph, the halves' frequencies and the single-sample support, bit for bit;
// only rank 0 writes the graph file, and a stop on one rank ends all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/arguments.hpp"
#include "api/null_defaults.hpp"
#include "api/replicates.hpp"
#include "test_support.hpp"
#include "thread_ranks.hpp"

namespace {

using namespace varnolith;
using vt::Kind;

// The genes' values and names are held by value, so filter() can copy the whole table and hand out
// pointers into its own copy.
struct Table {
    vt::Rows rows;
    std::vector<std::string> names;
};

Table table_of(Kind kind, int nGenes, int nSamples) {
    Table t{vt::profile_table(nGenes, nSamples, kind), {}};
    for (int g = 0; g < nGenes; ++g) t.names.push_back("g" + std::to_string(g));
    return t;
}

// Turns the settings into a plan through resolve(), as a request from outside would be. The single
// thread set here is only a start value: filter() overwrites the thread count and the rank group.
Plan plan_for(const Table &t, const std::string &measure, const std::string &null, int replicates,
              const std::filesystem::path &graph) {
    Request q;
    q.measure = measure;
    q.null = null;
    q.threads = 1;
    q.replicates = replicates;
    // A minimum frequency is asked for only together with replicates; with 0 replicates there are
    // no halves to count over.
    q.minFrequency = replicates > 0 ? 0.5 : 0;
    q.graphFile = graph.string();
    q.fdr = 20;
    // The sample count is read from the first row, so the table needs at least one gene.
    const Resolution r = resolve(q, core_naming(), TableShape{static_cast<int>(t.rows.size()),
                                                              static_cast<int>(t.rows[0].size())});
    // An ASSERT needs a function that returns void, so a refusal is only recorded here. The
    // message is streamed only on failure, so refusal is read only when there is one.
    EXPECT_TRUE(r.ok()) << r.refusal->message;
    return r.plan;
}

// Runs the plan on a private copy of the table, because a run may change the rows it is given.
// Ranks that share one source table therefore do not see each other's changes.
FilterResult filter(const Table &source, Plan plan, int threads, RankGroup *group) {
    Table t = source;
    std::vector<double *> rows;
    // The pointers go into t, which is not resized afterwards and outlives the call to run_filter.
    for (auto &r : t.rows) rows.push_back(r.data());
    std::vector<char *> names;
    for (auto &n : t.names) names.push_back(n.data());
    plan.run.threads = threads;
    plan.run.ranks = group;
    return run_filter(rows, names, plan);
}

// Values that may be NaN need same_bits, since NaN is unequal to itself under ==. A failed ASSERT
// leaves only this function, not the calling test.
void expect_same(const FilterResult &got, const FilterResult &want) {
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.run.selected, want.run.selected);
    EXPECT_EQ(got.kept, want.kept);
    EXPECT_TRUE(vt::same_bits(got.run.kthDistance, want.run.kthDistance));
    EXPECT_TRUE(vt::same_bits(got.run.qValue, want.run.qValue));
    EXPECT_EQ(got.run.neighbourIndices, want.run.neighbourIndices);
    EXPECT_TRUE(vt::same_bits(got.run.neighbourDistances, want.run.neighbourDistances));
    // The sizes must agree before the loop indexes both sides.
    ASSERT_EQ(got.run.nullKth.size(), want.run.nullKth.size());
    for (std::size_t s = 0; s < want.run.nullKth.size(); ++s)
        EXPECT_TRUE(vt::same_bits(got.run.nullKth[s], want.run.nullKth[s])) << "simulation " << s;
    EXPECT_EQ(got.run.nullPairs, want.run.nullPairs);
    EXPECT_TRUE(vt::same_bits(got.halves.frequency, want.halves.frequency));
    ASSERT_EQ(got.edges.size(), want.edges.size());
    for (std::size_t e = 0; e < want.edges.size(); ++e) {
        EXPECT_EQ(got.edges[e].from, want.edges[e].from);
        EXPECT_EQ(got.edges[e].to, want.edges[e].to);
        EXPECT_TRUE(vt::same_bits(got.edges[e].weight, want.edges[e].weight));
    }
}

TEST(RankRun, EveryRankGetsTheOneProcessRun) {
    struct Case {
        Kind kind;
        int nGenes, nSamples, replicates;
    };
    // Only the last case asks for replicates, so it is the one that fills the halves' frequencies.
    const Case cases[] = {{Kind::planted, 420, 16, 0}, {Kind::smallIntegers, 300, 8, 0}, {Kind::planted, 260, 12, 5}};
    const auto dir = vt::fresh_dir("rank-run");
    for (const char *null : {kOrderStatisticsName, kClassicName})
        for (const char *measure : {"pearson", "spearman", "euclidean", "spm", "spgm", "bicor"})
            for (const Case &c : cases) {
                const Table t = table_of(c.kind, c.nGenes, c.nSamples);
                // The reference uses two threads and no group while each rank below uses one
                // thread, so the comparison also covers the thread count.
                const FilterResult want = filter(t, plan_for(t, measure, null, c.replicates, dir / "one.txt"), 2, nullptr);
                ASSERT_TRUE(want.ok) << want.error;
                for (const int nRanks : {2, 3}) {
                    SCOPED_TRACE(std::string(null) + " " + measure + " kind " + std::to_string(static_cast<int>(c.kind)) +
                                 " ranks " + std::to_string(nRanks));
                    const auto graph = dir / ("ranks" + std::to_string(nRanks) + ".txt");
                    // The file name depends on the rank count alone. Without the removal, a run
                    // that wrote nothing could pass with the graph of the case before.
                    std::filesystem::remove(graph);
                    vt::ThreadRanks hub(nRanks);
                    std::vector<FilterResult> got(static_cast<std::size_t>(nRanks));
                    hub.run([&](vt::ThreadRanks::Rank &r) {
                        // Each rank writes only the slot of its own number in a vector sized
                        // beforehand, so the slots need no lock.
                        got[static_cast<std::size_t>(r.rank())] = filter(t, plan_for(t, measure, null, c.replicates, graph), 1, &r);
                    });
                    for (const FilterResult &f : got) {
                        expect_same(f, want);
                        EXPECT_EQ(f.support.sample, want.support.sample);
                        EXPECT_TRUE(vt::same_bits(f.support.kthWithout, want.support.kthWithout));
                        EXPECT_EQ(f.support.rests, want.support.rests);
                    }
                    EXPECT_EQ(vt::read_text(graph), vt::read_text(dir / "one.txt"));
                }
            }
}

// A stop asked of one rank only, in the halves or in the whole table's run.
TEST(RankRun, AStopOnOneRankEndsEveryRank) {
    const Table t = table_of(Kind::planted, 500, 12);
    const auto dir = vt::fresh_dir("rank-stop");
    // With 0 replicates the stop falls in the whole table's run, with 4 there are halves to stop
    // in as well.
    for (const int replicates : {0, 4})
        for (const int after : {0, 1, 3}) {
            SCOPED_TRACE("replicates " + std::to_string(replicates) + " after " + std::to_string(after));
            vt::ThreadRanks hub(3);
            std::vector<FilterResult> got(3);
            hub.run([&](vt::ThreadRanks::Rank &r) {
                Plan plan = plan_for(t, "pearson", kOrderStatisticsName, replicates, dir / "graph.txt");
                int asked = 0;
                // Only rank 1 counts its askings: with after = 1 it says no once and yes from the
                // second asking on. Ranks 0 and 2 always answer no, so their cancelled flag can
                // only come from rank 1.
                plan.run.cancelled = [&] { return r.rank() == 1 && ++asked > after; };
                got[static_cast<std::size_t>(r.rank())] = filter(t, plan, 1, &r);
            });
            for (const FilterResult &f : got) {
                EXPECT_FALSE(f.ok);
                EXPECT_TRUE(f.cancelled) << f.error;
            }
            // No case may write this file, so one folder serves them all.
            EXPECT_FALSE(std::filesystem::exists(dir / "graph.txt"));
        }
}

}  // namespace
