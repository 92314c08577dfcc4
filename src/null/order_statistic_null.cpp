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

}  // namespace

OrderStatisticDraws draw_order_statistics(int nGenes, int k, int nSimulations, std::uint32_t seed,
                                          WorkerPool &workers) {
    OrderStatisticDraws out;
    out.nGenes = nGenes;
    out.k = k;
    if (nSimulations <= 0 || nGenes < 2 || k < 1 || k > nGenes - 1) return out;
    out.fractions.assign(static_cast<std::size_t>(nSimulations),
                         std::vector<double>(static_cast<std::size_t>(nGenes)));
    // The k-th smallest of N = nGenes - 1 draws.
    const BetaDraw beta(k, static_cast<long long>(nGenes) - k);
    const std::size_t perSimulation = (static_cast<std::size_t>(nGenes) + kDrawsPerTask - 1) / kDrawsPerTask;
    workers.run(perSimulation * static_cast<std::size_t>(nSimulations), [&](std::size_t task) {
        const std::size_t sim = task / perSimulation;
        const int g0 = static_cast<int>(task % perSimulation) * kDrawsPerTask;
        const int g1 = std::min(nGenes, g0 + kDrawsPerTask);
        KeyedStream stream(seed, sim, static_cast<std::uint64_t>(g0));
        beta.fill(stream, std::span<double>(out.fractions[sim]).subspan(static_cast<std::size_t>(g0),
                                                                         static_cast<std::size_t>(g1 - g0)));
    });
    workers.run(out.fractions.size(), [&](std::size_t sim) { sort_total(out.fractions[sim]); });
    return out;
}

std::uint64_t entries_reached(const OrderStatisticDraws &draws, std::uint64_t P) {
    if (P == 0) return 0;
    std::uint64_t most = 0;
    for (const auto &f : draws.fractions)
        if (!f.empty()) most = std::max(most, rank_of(f.back(), P) + 1);
    return most;
}

std::vector<std::vector<double>> order_statistic_nulls(const OrderStatisticDraws &draws,
                                                       std::span<const double> smallest,
                                                       std::uint64_t P) {
    std::vector<std::vector<double>> out(draws.fractions.size());
    for (std::size_t s = 0; s < out.size(); ++s) {
        const auto &f = draws.fractions[s];
        out[s].resize(f.size());
        for (std::size_t g = 0; g < f.size(); ++g) {
            const std::uint64_t r = rank_of(f[g], P);
            out[s][g] = r < smallest.size() ? smallest[static_cast<std::size_t>(r)] : INFINITY;
        }
    }
    return out;
}

}  // namespace varnolith
