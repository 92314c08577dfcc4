// The pass shared out among ranks gives every rank the one-process pass, bit
// for bit: lists with their ties and order, the tail and its count, the
// pool, the Euclidean extremes; and a rank asked to stop stops them all.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "engine/console.hpp"
#include "pass/neighbour_pass.hpp"
#include "prepare/distances.hpp"
#include "test_support.hpp"
#include "thread_ranks.hpp"

namespace {

using namespace varnolith;
using vt::Kind;

struct Outcome {
    NeighbourPassResult pass;
    std::uint64_t generatorAfter = 0;
    bool stopped = false;
};

Outcome pass_of(const vt::Rows &source, Measure m, int k, PoolSize pool, std::optional<std::size_t> tail,
                int threads, RankGroup *group, std::function<bool()> asked = {}) {
    vt::Rows rows = source;
    std::vector<double *> pointers;
    for (auto &r : rows) pointers.push_back(r.data());
    const PreparedRows p = prepare_rows(m, pointers, static_cast<int>(rows[0].size()));
    Console quiet(nullptr, 0);
    Console::Progress progress(quiet, "Computing distances");
    Generator generator(11);
    Cancellation cancel(asked);
    EngineOptions options{threads, false, &cancel};
    options.ranks = group;
    Outcome out;
    out.pass = neighbour_pass(p, k, pool, generator, progress, options, tail);
    out.generatorAfter = generator.state();
    out.stopped = cancel.stopped();
    return out;
}

void expect_same(const NeighbourPassResult &got, const NeighbourPassResult &want) {
    ASSERT_EQ(got.lists.size(), want.lists.size());
    for (std::size_t i = 0; i < want.lists.size(); ++i) {
        ASSERT_TRUE(vt::same_bits(got.lists[i].distance, want.lists[i].distance)) << "record " << i;
        ASSERT_EQ(got.lists[i].index, want.lists[i].index) << "record " << i;
    }
    ASSERT_TRUE(vt::same_bits(got.pool, want.pool));
    ASSERT_EQ(got.nObtained, want.nObtained);
    ASSERT_TRUE(vt::same_bits(got.tail, want.tail));
    ASSERT_EQ(got.nDefined, want.nDefined);
    ASSERT_EQ(got.euclidMin, want.euclidMin);
    ASSERT_EQ(got.euclidMax, want.euclidMax);
}

// Several strips per rank, tables of ties, undefined and constant rows, and
// k past one strip (two strips every rank computes); the tail at a capacity
// whose guessed bound holds and at one so large that no guess is made.
TEST(RankPass, EveryRankEndsWithTheOneProcessPass) {
    struct Case {
        Kind kind;
        int nGenes, nSamples, k;
        std::size_t tail;
    };
    const Case cases[] = {{Kind::planted, 700, 24, 10, 3000},  {Kind::smallIntegers, 600, 6, 10, 5000},
                          {Kind::undefined, 650, 7, 10, 2000}, {Kind::nearCopies, 560, 30, 70, 150000},
                          {Kind::multiples, 400, 5, 3, 1000}};
    for (const Measure m : {Measure::pearson, Measure::spearman, Measure::euclidean, Measure::spm, Measure::spgm,
                            Measure::bicor})
        for (const Case &c : cases) {
            const vt::Rows rows = vt::profile_table(c.nGenes, c.nSamples, c.kind);
            const PoolSize pool{2000, 60000};
            const Outcome want = pass_of(rows, m, c.k, pool, c.tail, 2, nullptr);
            for (const int nRanks : {1, 2, 3, 4})
                for (const int threads : {1, 2}) {
                    SCOPED_TRACE(std::string(measure_name(m)) + " kind " + std::to_string(static_cast<int>(c.kind)) +
                                 " ranks " + std::to_string(nRanks) + " threads " + std::to_string(threads));
                    vt::ThreadRanks hub(nRanks);
                    std::vector<Outcome> got(static_cast<std::size_t>(nRanks));
                    hub.run([&](vt::ThreadRanks::Rank &r) {
                        got[static_cast<std::size_t>(r.rank())] = pass_of(rows, m, c.k, pool, c.tail, threads, &r);
                    });
                    for (const Outcome &o : got) {
                        expect_same(o.pass, want.pass);
                        ASSERT_EQ(o.generatorAfter, want.generatorAfter);
                    }
                }
        }
}

// One rank asked to stop at its first, second or third asking (the ranks
// ask at their exchanges of roots and at the end): every rank leaves the
// pass stopped, none waits for the others.
TEST(RankPass, OneRankStoppedStopsThemAll) {
    const vt::Rows rows = vt::profile_table(900, 12, Kind::planted);
    for (const auto &[askingRank, askings] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{1, 2}}) {
        const int asker = askingRank, after = askings;  // a lambda cannot capture a structured binding in clang 14
        vt::ThreadRanks hub(3);
        std::vector<Outcome> got(3);
        hub.run([&](vt::ThreadRanks::Rank &r) {
            int asked = 0;
            std::function<bool()> stop = [&] { return r.rank() == asker && ++asked > after; };
            got[static_cast<std::size_t>(r.rank())] = pass_of(rows, Measure::pearson, 10, {2000, 60000}, 4000, 1, &r, stop);
        });
        for (const Outcome &o : got) EXPECT_TRUE(o.stopped);
    }
}

}  // namespace
