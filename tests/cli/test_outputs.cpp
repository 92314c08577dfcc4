// What the tool tells before it writes its outputs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outputs.hpp"

namespace varnolith::cli {
namespace {

TEST(Outputs, GraphSizeIsWarnedOfAboveTenMillionLines) {
    // ALL's size with -k 12624: every gene may link to every other.
    const std::vector<std::string> all(12625, std::string(9, 'n'));
    EXPECT_EQ(graph_size_warning(all, 12624),
              "Warning: with -k 12624 the graph of 12625 genes may reach 159 million lines (about 4.8 GB) when most "
              "genes are selected; a smaller -k keeps it smaller.");
    EXPECT_EQ(graph_size_warning(all, 10), "");
    // 10 million lines exactly is the last size without a warning.
    EXPECT_EQ(graph_size_warning(std::vector<std::string>(100000, "g"), 99), "");
    EXPECT_NE(graph_size_warning(std::vector<std::string>(100000, "g"), 100), "");
}

}  // namespace
}  // namespace varnolith::cli
