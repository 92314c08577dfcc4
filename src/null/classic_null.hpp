// The null distribution: pseudo-genes whose pair distances are drawn from the
// random pool, each keeping its k smallest draws.
#pragma once

#include <span>
#include <vector>

#include "engine/console.hpp"
#include "random/generator.hpp"
#include "pass/neighbour_pass.hpp"

namespace varnolith {

// nSimulations arrays of nGenes null k-th distances, each ascending. Draws
// one value of `generator` per pair of pseudo-genes, in loop order. Needs a
// non-empty pool and 1 <= k <= nGenes - 1.
// `generator` is left after the last draw; `progress` is updated once per
// pseudo-gene, in the serial order, from the calling thread.
std::vector<std::vector<double>> null_simulations(std::span<const double> pool, int nGenes, int k,
                                                  int nSimulations, Generator &generator,
                                                  Console::Progress &progress,
                                                  const EngineOptions &options = {});

// Sorts the first n values of `values` ascending with the distance heap.
void heap_sort(double *values, int n);

}  // namespace varnolith
