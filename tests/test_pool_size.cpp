// The size of the random pool for a number of genes and pool units.
#include <gtest/gtest.h>

#include "pass/pool_size.hpp"

namespace {

using namespace varnolith;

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

}  // namespace
