// The graph file: the edges of the selected genes, their weights and the
// order of the lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/graph_file.hpp"
#include "pass/neighbour_pass.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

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

    const auto written = [&](Measure measure) {
        EXPECT_TRUE(write_graph(path, graph_edges(pass, selected, names, measure), names));
        return vt::read_text(path);
    };
    const auto euclid = graph_edges(pass, selected, names, Measure::euclidean);
    ASSERT_EQ(euclid.size(), 4u);
    EXPECT_EQ(euclid[1].from, 0);
    EXPECT_EQ(euclid[1].to, 2);
    EXPECT_EQ(written(Measure::euclidean), "a a 1\na c 0\nc c 1\nc a 0\n");
    EXPECT_EQ(written(Measure::pearson), "a a 1\na c 1\nc c 1\nc a 1\n");

    // Selection is by name: an unselected gene named like a selected one joins.
    n1 = "c";
    names[1] = n1.data();
    EXPECT_EQ(written(Measure::pearson), "a a 1\na c 1\na c -1.5\nc c 1\nc a 1\nc c -3\n");
    EXPECT_EQ(graph_edges(pass, selected, names, Measure::pearson)[2].to, 1);

    // The same bounds: weights follow IEEE division.
    pass.euclidMax = 2;
    pass.lists[1].distance = 2.0;
    pass.lists[5].distance = 3.0;
    EXPECT_EQ(written(Measure::euclidean), "a a 1\na c 0\na c -nan\nc c 1\nc a 0\nc c inf\n");

    EXPECT_FALSE(write_graph((dir / "missing" / "g.txt").string(), euclid, names));
}

}  // namespace
