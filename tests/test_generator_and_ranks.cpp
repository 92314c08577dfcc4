// The run's PCG32 generator and the rank transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "random/generator.hpp"
#include "kernels/pool_draws.hpp"
#include "test_support.hpp"
#include "varnolith.h"

namespace {

TEST(Generator, KnownOutputsOfSeedOne) {
    varnolith::Generator raw(1), draws(1);
    const std::uint32_t expectedRaw[] = {1412771199u, 1791099446u, 124312908u, 1968572995u, 1080415314u};
    const std::uint32_t expectedDraws[] = {10778, 13665, 948, 15019, 8242};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(raw.next_raw(), expectedRaw[i]);
        EXPECT_EQ(draws.draw(), expectedDraws[i]);
    }
}

TEST(Generator, JumpEqualsSteppingOneByOne) {
    for (const std::uint64_t n : {0ull, 1ull, 2ull, 7ull, 1000ull, 65537ull}) {
        varnolith::Generator stepped(12345), jumped(12345);
        for (std::uint64_t i = 0; i < n; ++i) stepped.draw();
        jumped.jump(n);
        EXPECT_EQ(jumped.state(), stepped.state()) << n;
        EXPECT_EQ(jumped.draw(), stepped.draw()) << n;
    }
    // Jumps compose: 2^40 in two halves equals one jump.
    varnolith::Generator once(3), twice(3);
    once.jump(1ull << 40);
    twice.jump(1ull << 39);
    twice.jump(1ull << 39);
    EXPECT_EQ(once.state(), twice.state());
}

// The pool's scan of a stretch of draws, on every instruction-set path,
// against one draw at a time: stretches around the lanes' steps (16 on AVX2,
// 32 on AVX-512), limits that accept nothing, a few, one in eight, almost all
// and all. The output holds exactly count entries, so that the sanitizers see
// a write past them.
TEST(Generator, PoolScanFindsExactlyTheAcceptedDraws) {
    vt::for_each_instruction_set([&](varnolith::InstructionSet set) {
        const varnolith::AcceptedDraws scan = varnolith::accepted_draws();
        for (const std::uint32_t seed : {1u, 77u})
            for (const std::size_t count : {0, 1, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 700, 16389})
                for (const std::uint32_t largest : {0u, 53u, 4000u, 32766u, 32767u}) {
                    varnolith::Generator g(seed);
                    g.jump(seed * 1000u);
                    std::vector<std::uint32_t> want;
                    varnolith::Generator one = g;
                    for (std::size_t q = 0; q < count; ++q)
                        if (one.draw() <= largest) want.push_back(static_cast<std::uint32_t>(q));
                    std::vector<std::uint32_t> got(count);
                    got.resize(scan(g, count, largest, got.data()));
                    EXPECT_EQ(got, want) << varnolith::instruction_set_name(set) << " seed " << seed << " count "
                                         << count << " largest " << largest;
                }
    });
}

struct RankCase {
    std::vector<double> values;
    std::vector<double> ranks;
};

TEST(RankTransform, TiesShareTheMeanOfTheirPositions) {
    const RankCase cases[] = {
        {{3, 1, 3, 2}, {3.5, 1, 3.5, 2}},
        {{7}, {1}},
        {{5, 5, 5}, {2, 2, 2}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{-1, -0.0, 0.0, 2}, {1, 2.5, 2.5, 4}},
    };
    for (const RankCase &c : cases) {
        double *r = rank_transform(c.values.data(), static_cast<int>(c.values.size()));
        EXPECT_EQ(std::vector<double>(r, r + c.values.size()), c.ranks);
        std::free(r);
    }
}

TEST(RankTransform, NanHasNoRankAndEmptyInputGivesABlock) {
    const double values[] = {2, NAN, 1};
    double *r = rank_transform(values, 3);
    EXPECT_EQ(r[0], 2);
    EXPECT_TRUE(std::isnan(r[1]));
    EXPECT_EQ(r[2], 1);
    std::free(r);
    double *empty = rank_transform(values, 0);
    EXPECT_NE(empty, nullptr);
    std::free(empty);
}

}  // namespace
