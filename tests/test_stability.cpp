// Selection frequencies over halves of the samples: which columns a half
// holds, and frequencies that are counts of the halves' own selections,
// whatever the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "api/replicates.hpp"
#include "run_fixture.hpp"

namespace {

using namespace varnolith;

TEST(Stability, HalvesAreDistinctColumnsDrawnFromTheSeed) {
    for (const int m : {2, 3, 7, 128}) {
        std::set<std::vector<int>> seen;
        for (int h = 0; h < 12; ++h) {
            const std::vector<int> c = half_columns(m, 4, h);
            ASSERT_EQ(c.size(), static_cast<std::size_t>(m / 2));
            EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
            EXPECT_EQ(std::adjacent_find(c.begin(), c.end()), c.end());
            EXPECT_TRUE(c.empty() || (c.front() >= 0 && c.back() < m));
            EXPECT_EQ(c, half_columns(m, 4, h));
            seen.insert(c);
        }
        if (m == 128) {
            EXPECT_EQ(seen.size(), 12u);
            EXPECT_NE(half_columns(m, 5, 0), half_columns(m, 4, 0));
        }
    }
    // Every column is drawn about as often as the others.
    std::vector<int> times(10, 0);
    for (int h = 0; h < 2000; ++h)
        for (const int c : half_columns(10, 1, h)) ++times[static_cast<std::size_t>(c)];
    for (const int t : times) EXPECT_NEAR(t, 1000, 120);
}

struct Outcome {
    StabilityResult stability;
    std::vector<std::vector<int>> halvesSelected;  // by running each half directly
};

RunArguments stability_arguments(int threads) {
    RunArguments a;
    a.nullScheme = NullScheme::order_statistics;
    a.nRandom = 0;
    a.k = 4;
    a.nSimulations = 20;
    a.fdr = 10;
    a.seed = 3;
    a.threads = threads;
    return a;
}

TEST(Stability, FrequenciesCountTheHalvesSelectionsOnAnyNumberOfThreads) {
    const vt::Matrix m = vt::planted_table(160, 12, 3, 10, 8);
    std::vector<std::vector<double>> rows = m.rows;
    std::vector<const double *> pointers;
    for (auto &r : rows) pointers.push_back(r.data());
    std::vector<std::string> names = m.names;
    std::vector<char *> namePointers;
    for (auto &n : names) namePointers.push_back(n.data());
    RunArguments a = stability_arguments(1);
    a.nGenes = m.nGenes();
    a.nSamples = m.nSamples();
    const int halves = 5;
    const StabilityResult want = selection_frequencies(pointers, namePointers, a, halves);
    ASSERT_TRUE(want.ok) << want.error;
    EXPECT_EQ(rows, m.rows);  // the caller's rows are left as they were

    // Each half run on its own, from the columns it names.
    std::vector<int> times(static_cast<std::size_t>(m.nGenes()), 0);
    for (int h = 0; h < halves; ++h) {
        vt::Matrix half;
        const std::vector<int> columns = half_columns(m.nSamples(), 3, h);
        for (int g = 0; g < m.nGenes(); ++g) {
            std::vector<double> row;
            for (const int c : columns) row.push_back(m.rows[static_cast<std::size_t>(g)][static_cast<std::size_t>(c)]);
            half.add(row, m.names[static_cast<std::size_t>(g)]);
        }
        RunArguments b = stability_arguments(1);
        const vt::RunCapture run = vt::run_on(half, b);
        ASSERT_TRUE(run.result.ok);
        EXPECT_EQ(want.selectedCounts[static_cast<std::size_t>(h)], static_cast<int>(run.result.selected.size()));
        for (const int g : run.result.selected) ++times[static_cast<std::size_t>(g)];
    }
    double planted = 0, noise = 0;
    for (int g = 0; g < m.nGenes(); ++g) {
        EXPECT_EQ(want.frequency[static_cast<std::size_t>(g)], times[static_cast<std::size_t>(g)] / static_cast<double>(halves));
        (g < 30 ? planted : noise) += want.frequency[static_cast<std::size_t>(g)];
    }
    // The planted groups are found in most halves, the noise genes seldom.
    EXPECT_GT(planted / 30, 0.5);
    EXPECT_LT(noise / 130, 0.1);

    // Fewer halves than threads run one after another, more run side by side.
    for (const int threads : {2, 8}) {
        a.threads = threads;
        const StabilityResult got = selection_frequencies(pointers, namePointers, a, halves);
        EXPECT_EQ(got.frequency, want.frequency) << threads;
        EXPECT_EQ(got.selectedCounts, want.selectedCounts) << threads;
    }
}

}  // namespace

TEST(Stability, KeptGenesAndTheGraphAmongThem) {
    // A share at the limit is kept.
    const std::vector<double> frequency = {18.0 / 20, 0.5, 1.0, 0.85};
    EXPECT_EQ(keep_frequent(std::vector<int>{0, 1, 2, 3}, frequency, 0.9), (std::vector<int>{0, 2}));
    EXPECT_EQ(keep_frequent(std::vector<int>{1, 3}, frequency, 0.0), (std::vector<int>{1, 3}));

    // Gene 3 bears gene 0's name: an edge to it stays, as the file joins by name.
    std::vector<std::string> names = {"a", "b", "c", "a"};
    std::vector<char *> namePointers;
    for (auto &n : names) namePointers.push_back(n.data());
    const std::vector<GraphEdge> edges = {{0, 0, 1}, {0, 1, 0.5}, {0, 3, 0.4}, {1, 0, 0.5},
                                          {2, 2, 1}, {2, 0, 0.3}, {3, 3, 1}};
    std::vector<std::pair<int, int>> kept;
    for (const GraphEdge &e : edges_among(edges, std::vector<int>{0, 2}, namePointers)) kept.emplace_back(e.from, e.to);
    EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{{0, 0}, {0, 3}, {2, 2}, {2, 0}}));
}
