// The block kernels give the bits of the plain pair distance, on every
// instruction-set path this processor can run, for every measure and shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "run/distances.hpp"
#include "run/pair_kernels.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

enum class Values { integers, random, withNaN };

// nGenes rows of nSamples values from a fixed seed. Small integers make many
// equal and zero distances; withNaN adds a row of NaN, a row with one NaN and
// a constant row among random ones.
std::vector<std::vector<double>> table(int nGenes, int nSamples, Values kind, std::uint64_t seed) {
    vt::Uniform next(seed * 0x9E3779B97F4A7C15ULL + 7);
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(nGenes));
    for (auto &row : rows)
        for (int c = 0; c < nSamples; ++c)
            row.push_back(kind == Values::integers ? std::floor(next() * 4) : next() * 20 - 10);
    if (kind == Values::withNaN && nGenes >= 3) {
        for (double &v : rows[1]) v = NAN;
        rows[2][static_cast<std::size_t>(nSamples / 2)] = NAN;
        for (double &v : rows[static_cast<std::size_t>(nGenes - 1)]) v = 1.5;
    }
    return rows;
}

std::uint64_t bits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

struct Path {
    const char *name;
    BlockKernel (*get)(Method);
};
const Path kPaths[] = {{"baseline", &baseline_block_kernel}, {"avx2", &avx2_block_kernel}};
const Method kMethods[] = {Method::pearson, Method::spearman, Method::euclidean, Method::spm,
                           Method::spgm};

// Every pair's distance from the kernel, rows taken a few at a time so that
// both the paired-row and the single-row code run, against run_distance.
// Returns the first pair that differs, or "".
std::string first_difference(Method m, BlockKernel kernel, int nGenes, int nSamples, Values kind) {
    std::vector<std::vector<double>> rows = table(nGenes, nSamples, kind, static_cast<std::uint64_t>(nSamples));
    std::vector<double *> pointers;
    for (auto &r : rows) pointers.push_back(r.data());
    const PreparedRows p = prepare_rows(m, pointers, nSamples);
    const PartnerPanels panels = make_panels(p);
    const std::size_t ld = static_cast<std::size_t>(panels.padded_genes());
    std::vector<double> out(5 * ld);
    for (int first = 0, take = 1; first < nGenes; first += take, take = take % 5 + 1) {
        const int nRows = std::min(take, nGenes - first);
        for (int b = 0; b < panels.nBlocks; ++b)
            kernel(panels, first, nRows, b, out.data() + static_cast<std::size_t>(b) * kBlockLanes, ld);
        for (int r = 0; r < nRows; ++r)
            for (int j = 0; j < nGenes; ++j) {
                const double want = dispatch_method(m, [&](auto tag) {
                    return run_distance<decltype(tag)::value>(p, first + r, j);
                });
                const double got = out[static_cast<std::size_t>(r) * ld + static_cast<std::size_t>(j)];
                if (bits(got) != bits(want)) {
                    char text[128];
                    std::snprintf(text, sizeof text, "pair (%d, %d): %.17g instead of %.17g",
                                  first + r, j, got, want);
                    return text;
                }
            }
    }
    return "";
}

TEST(BlockKernels, BitIdenticalToThePlainDistanceOnEveryShape) {
    const Values kinds[] = {Values::integers, Values::random, Values::withNaN};
    int checkedPaths = 0;
    for (const Path &path : kPaths) {
        if (!path.get(Method::pearson)) continue;  // not on this processor
        ++checkedPaths;
        for (const Method m : kMethods)
            for (int nSamples = 1; nSamples <= 130; ++nSamples)
                for (const Values kind : kinds) {
                    // Gene counts around the block width: a partial last block.
                    const int nGenes = 13 + nSamples % 23;
                    const std::string diff = first_difference(m, path.get(m), nGenes, nSamples, kind);
                    ASSERT_EQ(diff, "") << path.name << " " << method_name(m) << " nSamples "
                                        << nSamples << " values " << static_cast<int>(kind);
                }
    }
    EXPECT_GE(checkedPaths, 1);
}

TEST(BlockKernels, TheChosenPathIsOneOfTheVariants) {
    for (const Method m : kMethods) {
        const BlockKernel chosen = block_kernel(m);
        const BlockKernel avx2 = avx2_block_kernel(m);
        EXPECT_EQ(chosen, avx2 ? avx2 : baseline_block_kernel(m)) << method_name(m);
    }
    EXPECT_EQ(std::string(block_kernel_path()), avx2_block_kernel(Method::pearson) ? "avx2" : "baseline");
}

}  // namespace
