#include "null/order_statistic_null.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <span>

#include "engine/worker_pool.hpp"
#include "heaps/total_order.hpp"

namespace varnolith {

namespace {

constexpr int kDrawsPerTask = 2048;

inline std::uint64_t rank_of(double fraction, std::uint64_t P) {
    if (P == 0) return 0;
    const auto r = static_cast<std::uint64_t>(fraction * static_cast<double>(P));
    return r < P ? r : P - 1;
}

bool draws_asked(int nGenes, int k, int nSimulations) {
    return nSimulations > 0 && nGenes >= 2 && k >= 1 && k <= nGenes - 1;
}

// Every block of kDrawsPerTask pseudo-genes of every simulation, each from
// its own stream, on the workers: use(task, sim, g0, block) once the block
// is drawn, task numbering the blocks from 0. `block` is the caller's
// storage for the block, where(sim, g0), of as many values as it draws.
template <class Where, class Use>
void draw_blocks(int nGenes, int k, int nSimulations, std::uint32_t seed, WorkerPool &workers, Where &&where,
                 Use &&use) {
    // The k-th smallest of N = nGenes - 1 draws.
    const BetaDraw beta(k, static_cast<long long>(nGenes) - k);
    const std::size_t perSimulation = (static_cast<std::size_t>(nGenes) + kDrawsPerTask - 1) / kDrawsPerTask;
    workers.run(perSimulation * static_cast<std::size_t>(nSimulations), [&](std::size_t task) {
        const std::size_t sim = task / perSimulation;
        const int g0 = static_cast<int>(task % perSimulation) * kDrawsPerTask;
        const int g1 = std::min(nGenes, g0 + kDrawsPerTask);
        KeyedStream stream(seed, sim, static_cast<std::uint64_t>(g0));
        const std::span<double> block(where(sim, g0), static_cast<std::size_t>(g1 - g0));
        beta.fill(stream, block);
        use(task, block);
    });
}

}  // namespace

OrderStatisticDraws draw_order_statistics(int nGenes, int k, int nSimulations, std::uint32_t seed,
                                          WorkerPool &workers) {
    OrderStatisticDraws out;
    out.nGenes = nGenes;
    out.k = k;
    if (!draws_asked(nGenes, k, nSimulations)) return out;
    out.fractions.assign(static_cast<std::size_t>(nSimulations),
                         std::vector<double>(static_cast<std::size_t>(nGenes)));
    draw_blocks(
        nGenes, k, nSimulations, seed, workers,
        [&](std::size_t sim, int g0) { return out.fractions[sim].data() + g0; }, [](std::size_t, std::span<double>) {});
    // Beta draws: in [0, 1], never -0.0 nor NaN.
    workers.run(out.fractions.size(), [&](std::size_t sim) { sort_non_negative(out.fractions[sim]); });
    return out;
}

std::uint64_t entries_reached(const OrderStatisticDraws &draws, std::uint64_t P) {
    if (P == 0) return 0;
    std::uint64_t most = 0;
    for (const auto &f : draws.fractions)
        if (!f.empty()) most = std::max(most, rank_of(f.back(), P) + 1);
    return most;
}

std::uint64_t entries_reached(int nGenes, int k, int nSimulations, std::uint32_t seed, std::uint64_t P,
                              WorkerPool &workers) {
    if (P == 0 || !draws_asked(nGenes, k, nSimulations)) return 0;
    // Each simulation's last draw once sorted is its largest, and the rank
    // only grows with the draw: the largest draw of all gives the bound.
    const std::size_t perSimulation = (static_cast<std::size_t>(nGenes) + kDrawsPerTask - 1) / kDrawsPerTask;
    std::vector<double> largest(perSimulation * static_cast<std::size_t>(nSimulations), 0.0);
    draw_blocks(
        nGenes, k, nSimulations, seed, workers,
        [](std::size_t, int) {
            thread_local std::vector<double> block(kDrawsPerTask);
            return block.data();
        },
        [&](std::size_t task, std::span<double> block) { largest[task] = *std::max_element(block.begin(), block.end()); });
    return rank_of(*std::max_element(largest.begin(), largest.end()), P) + 1;
}

std::vector<std::vector<double>> order_statistic_nulls(OrderStatisticDraws draws,
                                                       std::span<const double> smallest,
                                                       std::uint64_t P) {
    std::vector<std::vector<double>> out = std::move(draws.fractions);
    for (auto &f : out)
        for (double &v : f) {
            const std::uint64_t r = rank_of(v, P);
            v = r < smallest.size() ? smallest[static_cast<std::size_t>(r)] : INFINITY;
        }
    return out;
}

}  // namespace varnolith
