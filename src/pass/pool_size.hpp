// The size of the classic null's random pool of pair distances.
#pragma once

#include <cstdint>

namespace varnolith {

// Capacity of the random pool and the thinning ratio of its sampling.
struct PoolSize {
    int nAsked = 0;
    std::uint32_t samplingRatio = 0;
};

// Distances per unit of a sampled pool (nRandom): 2^17, so that the largest
// pool, kMaxPoolUnits units, still counts its entries in 31 bits.
inline constexpr int kPoolUnit = 131072;
inline constexpr int kMaxPoolUnits = 16383;

// nRandom units of kPoolUnit distances, capped at the pair count of
// nGenes - 1 genes.
PoolSize size_pool(int nGenes, int nRandom);

}  // namespace varnolith
