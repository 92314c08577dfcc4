// The partition shared by the neighbour pass and the simulations: strips of
// consecutive genes, tiles of partner columns, and the masks that mark which
// of a strip's own-row values can still enter a list or heap. Every size is a
// constant, so no order of offers depends on the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnolith::strips {

// Measured on a 15-core AMD EPYC (Zen 2) virtual machine: 64 rows share each
// panel block loaded into the first-level cache, and 128 columns leave enough
// tiles to keep every core busy until late in a pass; 128-row strips (half as
// many rounds) gained nothing.
constexpr int kRows = 64;
constexpr int kColumns = 128;
constexpr int kOwnGroup = 8;  // lists or heaps completed by one task
constexpr int kLanes = 16;    // columns of one mask block
static_assert(kColumns % kLanes == 0 && kRows % kLanes == 0 && kRows % kOwnGroup == 0);

// The masks of one tile's blocks lie together, row after row, so that tasks
// on different cores never write the same cache line, and a row's whole tile
// is tested at once.
constexpr int kTileBlocks = kColumns / kLanes;
static_assert(kTileBlocks % 4 == 0);

inline std::size_t mask_slot(std::size_t block, int row) {
    return block / kTileBlocks * (kRows * kTileBlocks) + static_cast<std::size_t>(row) * kTileBlocks +
           block % kTileBlocks;
}

inline bool tile_empty(const std::uint16_t *first) {
    std::uint64_t w[kTileBlocks / 4];
    __builtin_memcpy(w, first, sizeof w);
    std::uint64_t any = 0;
    for (const std::uint64_t x : w) any |= x;
    return any == 0;
}

// Calls f(column) for every column marked in row `row` of a strip's masks,
// blocks firstBlock to nBlocks - 1, in ascending order; whole empty tiles
// are passed over at once.
template <class F>
inline void for_each_marked(const std::uint16_t *mask, int row, std::size_t firstBlock,
                            std::size_t nBlocks, F &&f) {
    for (std::size_t block = firstBlock; block < nBlocks; ++block) {
        if (block % kTileBlocks == 0 && tile_empty(mask + mask_slot(block, row))) {
            block += kTileBlocks - 1;
            continue;
        }
        for (unsigned m = mask[mask_slot(block, row)]; m != 0; m &= m - 1)
            f(static_cast<int>(block) * kLanes + __builtin_ctz(m));
    }
}

}  // namespace varnolith::strips
