// Core and extra genes from the neighbour lists and the cut-off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "varnolith.h"

namespace {

// Gene 0 is core because all three of its distances, up to 0.3, lie under 0.45. Gene 1 fails on
// its third, 0.9, yet counts as extra; genes 2 and 3 have nothing under the cut-off.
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
    // Freed here because the calls below reuse both pointers as outputs.
    std::free(core);
    std::free(extra);
    compute_extra_genes(4, 0.45, lists, 3, 0, &nExtra, &extra);
    EXPECT_EQ(nExtra, 0);
    std::free(extra);
    compute_core_genes(0, 0.45, lists, 3, &nCore, &core);
    EXPECT_EQ(nCore, 0);
    // No genes still yields a block the caller must free.
    EXPECT_NE(core, nullptr);
    std::free(core);
}

}  // namespace
