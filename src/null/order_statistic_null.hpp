// The null drawn from its law: a pseudo-gene's k-th smallest of N = nGenes - 1
// independent draws from a sorted pool of P distances is the pool entry of
// rank floor(B * P), B ~ Beta(k, N - k + 1), exact in distribution. One draw
// per pseudo-gene replaces N of them.
//
// Everything here is built from + - * / sqrt and integer arithmetic, compiled
// without contraction, so that no difference between maths libraries can
// change a bit of a result; each pseudo-gene draws from its own counter-based
// stream, so no result depends on which thread draws it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "random/beta_draw.hpp"

namespace varnolith {

class RankGroup;

class WorkerPool;

// B of every pseudo-gene of every simulation, in the order drawn. Depends on
// nothing but the four arguments: each block of a fixed number of
// pseudo-genes of a simulation draws from its own stream.
struct OrderStatisticDraws {
    int nGenes = 0;
    int k = 0;
    std::vector<std::vector<double>> fractions;  // per simulation, nGenes values in (0, 1)
    double largest = 0.0;                        // of every simulation's
};

OrderStatisticDraws draw_order_statistics(int nGenes, int k, int nSimulations, std::uint32_t seed,
                                          WorkerPool &workers);

// How many of the smallest pool entries the draws can reach in a pool of P:
// the largest rank plus 1. It never falls when P grows, so a bound taken
// with the largest P serves every smaller one.
std::uint64_t entries_reached(const OrderStatisticDraws &draws, std::uint64_t P);

// The same for the draws draw_order_statistics would make, drawn and let go
// a block at a time: the pass needs the bound before it runs, and the draws
// themselves (nSimulations x nGenes doubles) only after it, so they need not
// be held beside the pass's own structures. With `ranks`, a collective call:
// each rank draws its deal of the simulations, and every rank gets the bound.
std::uint64_t entries_reached(int nGenes, int k, int nSimulations, std::uint32_t seed, std::uint64_t P,
                              WorkerPool &workers, RankGroup *ranks = nullptr);

// Whether the draws are small enough to be held through the pass: drawn
// once before it then, rather than drawn for the bound and again after it.
// 64 MiB is 200 simulations of 40000 genes; at 100000 genes they would be
// 160 MB beside the pass's structures.
inline constexpr std::size_t kDrawsKeptBytes = std::size_t{64} << 20;
inline bool draws_kept_through_pass(int nGenes, int nSimulations) {
    return static_cast<double>(nGenes) * nSimulations * sizeof(double) <= static_cast<double>(kDrawsKeptBytes);
}

// The null k-th distances: for each simulation, the entry of rank
// floor(B * P) of the pool, whose `smallest` entries are given ascending in
// the total order (at least entries_reached(draws, P) of them), each
// simulation's ascending. With P 0 (no defined distance) every value is
// +inf, as an undefined distance counts. Each simulation's draws become its
// null distances in place: moved in, the draws cost no second copy.
std::vector<std::vector<double>> order_statistic_nulls(OrderStatisticDraws draws,
                                                       std::span<const double> smallest,
                                                       std::uint64_t P, WorkerPool &workers);

}  // namespace varnolith
