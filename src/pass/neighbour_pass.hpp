// The all-pairs pass: every gene's k nearest neighbours, the random pool of
// pair distances, and the whole-number bounds of the euclidean distances.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/cache_aligned.hpp"
#include "pass/pool_size.hpp"
#include "engine/cancellation.hpp"
#include "engine/console.hpp"
#include "engine/rank_group.hpp"
#include "prepare/distances.hpp"
#include "random/generator.hpp"
#include "varnolith.h"

namespace varnolith {


struct NeighbourPassResult {
    int k = 0;
    CacheAlignedVector<NeighbourRecord> lists;  // nGenes lists of k records, each ascending
    std::vector<double> pool;                   // the first nObtained entries are sampled distances
    int nObtained = 0;
    int euclidMin = 5000000;
    int euclidMax = 0;
    // When asked for: the smallest defined pair distances, sorted with -0.0
    // before +0.0, and the number of defined pairs, those below +inf.
    std::vector<double> tail;
    std::uint64_t nDefined = 0;
    // Pairs whose distance the lists' rounds computed in double precision;
    // the others the single-precision screen settled. The pool's pairs are
    // computed apart. A figure of the engine, not of the result.
    std::uint64_t exactPairs = 0;

    NeighbourRecord *list(int g) { return lists.data() + static_cast<std::size_t>(g) * k; }
    const NeighbourRecord *list(int g) const {
        return lists.data() + static_cast<std::size_t>(g) * k;
    }
    double kth(int g) const { return list(g)[k - 1].distance; }
    std::vector<NeighbourRecord *> list_pointers();
};

// How the pass and the simulations are computed; no output depends on it.
struct EngineOptions {
    int threads = 1;
    bool plainKernels = false;  // the plain loops, one pair at a time, on one thread
    Cancellation *cancel = nullptr;  // asked between rounds; when it says stop, the
                                     // phase returns at once with a partial result
    // The engine computes every row's distances, also those of the rows that
    // can have none (the results are the same; for comparing the two).
    bool everyRow = false;
    // The ranks that share the pass's pairs and the simulations; none: this
    // process alone. Every rank ends with the same whole result.
    RankGroup *ranks = nullptr;
};

// The result of visiting every pair (i, j), i < j, in row order, offering the
// distance to both lists and drawing from `generator` for the pool until it
// is full; `generator` is left after the last draw of the pool. `progress` is
// updated once per gene, in row order, from the calling thread. With
// `tailCapacity`, the pass also keeps that many of the smallest defined pair
// distances, and counts the defined pairs.
NeighbourPassResult neighbour_pass(const PreparedRows &prepared, int k, PoolSize pool,
                                   Generator &generator, Console::Progress &progress,
                                   const EngineOptions &options = {},
                                   std::optional<std::size_t> tailCapacity = std::nullopt);

}  // namespace varnolith
