#include "null/order_statistic_null.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <span>

#include "engine/rank_group.hpp"
#include "engine/worker_pool.hpp"
#include "heaps/total_order.hpp"
#include "kernels/beta_draws.hpp"
#include "random/keyed_stream.hpp"

namespace varnolith {

namespace {

constexpr int kDrawsPerBlock = 2048;  // draws per stream

inline std::uint64_t rank_of(double fraction, std::uint64_t P) {
    if (P == 0) return 0;
    const auto r = static_cast<std::uint64_t>(fraction * static_cast<double>(P));
    return r < P ? r : P - 1;
}

bool draws_asked(int nGenes, int k, int nSimulations) {
    return nSimulations > 0 && nGenes >= 2 && k >= 1 && k <= nGenes - 1;
}

// Blocks of pseudo-genes that one task draws, in the lanes of the vector
// kernels: up to enough that a lane done with a short block (the last of a
// simulation) takes another while the rest finish theirs, and down to a
// lane group's worth so that every thread has tasks. No draw depends on it.
constexpr std::size_t kBlocksPerTask = 64, kFewestBlocksPerTask = 8;
std::size_t blocks_per_task(std::size_t nBlocks, int threads) {
    return std::clamp(nBlocks / (4 * static_cast<std::size_t>(std::max(threads, 1))), kFewestBlocksPerTask,
                      kBlocksPerTask);
}

// Every block of kDrawsPerBlock pseudo-genes of the simulations `sims`,
// each from its own stream, on the workers; where(sim, g0, slot) is the
// caller's storage for a block, of as many values as it draws, slot (below
// kBlocksPerTask) telling the blocks of one task apart. Returns the largest
// draw of all (0 when there is none).
template <class Where>
double draw_blocks(int nGenes, int k, std::span<const std::size_t> sims, std::uint32_t seed, WorkerPool &workers,
                   Where &&where) {
    if (sims.empty()) return 0.0;
    // The k-th smallest of N = nGenes - 1 draws.
    const BetaDraw beta(k, static_cast<long long>(nGenes) - k);
    const BetaBlocks kernel = beta_blocks();
    const std::size_t perSimulation = (static_cast<std::size_t>(nGenes) + kDrawsPerBlock - 1) / kDrawsPerBlock;
    const std::size_t nBlocks = perSimulation * sims.size();
    const std::size_t perTask = blocks_per_task(nBlocks, workers.threads());
    const std::size_t nTasks = (nBlocks + perTask - 1) / perTask;
    std::vector<double> largest(nTasks, 0.0);
    workers.run(nTasks, [&](std::size_t task) {
        const std::size_t first = task * perTask, end = std::min(nBlocks, first + perTask);
        std::array<BetaBlock, kBlocksPerTask> blocks;
        for (std::size_t t = first; t < end; ++t) {
            const std::size_t sim = sims[t / perSimulation];
            const int g0 = static_cast<int>(t % perSimulation) * kDrawsPerBlock;
            const int g1 = std::min(nGenes, g0 + kDrawsPerBlock);
            blocks[t - first] = {KeyedStream(seed, sim, static_cast<std::uint64_t>(g0)).state(), where(sim, g0, t - first),
                                 static_cast<std::size_t>(g1 - g0)};
        }
        kernel(beta, std::span<const BetaBlock>(blocks.data(), end - first));
        for (std::size_t t = first; t < end; ++t) {
            const BetaBlock &b = blocks[t - first];
            largest[task] = std::max(largest[task], *std::max_element(b.out, b.out + b.count));
        }
    });
    return *std::max_element(largest.begin(), largest.end());
}

}  // namespace

OrderStatisticDraws draw_order_statistics(int nGenes, int k, int nSimulations, std::uint32_t seed,
                                          WorkerPool &workers) {
    OrderStatisticDraws out;
    out.nGenes = nGenes;
    out.k = k;
    if (!draws_asked(nGenes, k, nSimulations)) return out;
    // Each simulation's array is made on the workers: the first touch of
    // fresh memory (about a millisecond a megabyte on one core of the
    // machine we measure on, 160 MB at 100000 genes) goes 2.5 times as fast
    // spread over threads.
    out.fractions.resize(static_cast<std::size_t>(nSimulations));
    workers.run(static_cast<std::size_t>(nSimulations), [&](std::size_t sim) {
        out.fractions[sim] = std::vector<double>(static_cast<std::size_t>(nGenes));
    });
    std::vector<std::size_t> sims(static_cast<std::size_t>(nSimulations));
    std::iota(sims.begin(), sims.end(), std::size_t{0});
    out.largest = draw_blocks(nGenes, k, sims, seed, workers, [&](std::size_t sim, int g0, std::size_t) {
        return out.fractions[sim].data() + g0;
    });
    return out;
}

std::uint64_t entries_reached(const OrderStatisticDraws &draws, std::uint64_t P) {
    if (P == 0 || draws.fractions.empty()) return 0;
    return rank_of(draws.largest, P) + 1;
}

std::uint64_t entries_reached(int nGenes, int k, int nSimulations, std::uint32_t seed, std::uint64_t P,
                              WorkerPool &workers, RankGroup *ranks) {
    if (P == 0 || !draws_asked(nGenes, k, nSimulations)) return 0;
    // The rank only grows with the draw: the largest draw of all gives the
    // bound. With ranks each draws its deal of the simulations, and the
    // largest of theirs is the same value whoever drew it.
    const std::vector<std::size_t> sims = ranks::dealt(static_cast<std::size_t>(nSimulations), ranks);
    double largest = draw_blocks(nGenes, k, sims, seed, workers, [](std::size_t, int, std::size_t slot) {
        thread_local std::vector<double> blocks(kBlocksPerTask * kDrawsPerBlock);
        return blocks.data() + slot * kDrawsPerBlock;
    });
    if (ranks::spread(ranks))
        for (const auto &part : ranks::all_gather(ranks, std::span<const double>(&largest, 1), "null's largest draw"))
            largest = std::max(largest, part[0]);
    return rank_of(largest, P) + 1;
}

namespace {

// The ranks sorted by their digits of kRankDigit bits, lowest first, each
// pass stable through `scratch`: two passes below 2^22, where the pool's
// tail lies for tables of millions of genes.
constexpr int kRankDigit = 11;
void sort_ranks(std::span<std::uint32_t> ranks, std::span<std::uint32_t> scratch, std::uint32_t most) {
    std::uint32_t *from = ranks.data(), *to = scratch.data();
    for (int shift = 0; shift < 32 && (most >> shift) != 0; shift += kRankDigit) {
        std::array<std::uint32_t, (1u << kRankDigit) + 1> start{};
        const auto digit = [&](std::uint32_t r) { return (r >> shift) & ((1u << kRankDigit) - 1); };
        for (const std::uint32_t r : std::span<const std::uint32_t>(from, ranks.size())) ++start[digit(r) + 1];
        for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (const std::uint32_t r : std::span<const std::uint32_t>(from, ranks.size())) to[start[digit(r)]++] = r;
        std::swap(from, to);
    }
    if (from != ranks.data()) std::copy(from, from + ranks.size(), ranks.data());
}

}  // namespace

std::vector<std::vector<double>> order_statistic_nulls(OrderStatisticDraws draws,
                                                       std::span<const double> smallest,
                                                       std::uint64_t P, WorkerPool &workers) {
    std::vector<std::vector<double>> out = std::move(draws.fractions);
    // The rank only grows with the draw, so the ranks sorted are the draws
    // sorted, mapped: each simulation sorts its ranks (a few digits) rather
    // than its doubles. Rank smallest.size() stands for every rank past the
    // entries given, which is +inf.
    const std::size_t given = smallest.size();
    if (given >= std::numeric_limits<std::uint32_t>::max()) {
        workers.run(out.size(), [&](std::size_t sim) {
            sort_non_negative(out[sim]);
            for (double &v : out[sim]) {
                const std::uint64_t r = rank_of(v, P);
                v = r < given ? smallest[static_cast<std::size_t>(r)] : INFINITY;
            }
        });
        return out;
    }
    workers.run(out.size(), [&](std::size_t sim) {
        std::vector<double> &f = out[sim];
        std::vector<std::uint32_t> ranks(f.size()), scratch(f.size());
        std::uint32_t most = 0;
        for (std::size_t g = 0; g < f.size(); ++g) {
            const std::uint64_t r = std::min<std::uint64_t>(rank_of(f[g], P), given);
            ranks[g] = static_cast<std::uint32_t>(r);
            most = std::max(most, ranks[g]);
        }
        sort_ranks(ranks, scratch, most);
        for (std::size_t g = 0; g < f.size(); ++g) f[g] = ranks[g] < given ? smallest[ranks[g]] : INFINITY;
    });
    return out;
}

}  // namespace varnolith
