// The schedule shared by the neighbour pass and the simulations: strips of
// consecutive genes, tiles of partner columns, the rounds in which they run,
// and the masks that mark which of a strip's own-row values can still enter a
// list or heap.
//
// The pairs (i, j), i < j, of 320 genes; strips of 64 rows, tiles of 128
// columns. Round t runs the tiles of strip t, each offering the strip's rows,
// in order, to the lists of its columns beyond the strip (=), and the own
// step of every list of strip t - 1 (#): the offers of its strip's rows
// before it, then its own row, from what the tiles of round t - 1 kept.
//
//   columns j       0       64      128     192     256     320
//                   |    tile 0     |    tile 1     | tile 2|
//   strip 0  rows   \ # # # #=======|===============|=======|  round 0 (#: round 1)
//   strip 1                 \ # # # #===============|=======|  round 1 (#: round 2)
//   strip 2                         \ # # # #=======|=======|  round 2 (#: round 3)
//   strip 3                                 \ # # # #=======|  round 3 (#: round 4)
//   strip 4                                         \ # # # #  round 4 (#: round 5)
//
// A list of strip t takes the offers of strips 0 .. t - 1 in the tiles of
// earlier rounds, then, in its own step, those of its strip's rows before it
// and of its own row: the serial order. Tiles of round t never touch the
// lists of strip t - 1, so the two run side by side, and every size is a
// constant, so no order of offers depends on the number of threads. Tile c's
// home is thread c mod N in every round, which keeps its lists in one core's
// cache. Between rounds the caller's cancellation check is asked.
//
// While the tiles of strip t run, each list of strip t holds every offer of
// the earlier strips and nothing changes it in that round. A full list's root
// only decreases, so a value of the list's own row that is not below its root
// then can never enter it: the tiles keep only the others, marked in a bit
// mask per block of kLanes columns, and the own step offers just those.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/cancellation.hpp"
#include "engine/worker_pool.hpp"

namespace varnolith::strips {

// Measured on a 15-core AMD EPYC (Zen 2) virtual machine: 64 rows share each
// panel block loaded into the first-level cache, and 128 columns leave enough
// tiles to keep every core busy until late in a pass; 128-row strips (half as
// many rounds) gained nothing.
constexpr int kRows = 64;
constexpr int kTileColumns = 128;
constexpr int kOwnGroup = 8;  // lists or heaps completed by one task
constexpr int kLanes = 16;    // columns of one mask block
static_assert(kTileColumns % kLanes == 0 && kRows % kLanes == 0 && kRows % kOwnGroup == 0);

// The masks of one tile's blocks lie together, row after row, so that tasks
// on different cores never write the same cache line, and a row's whole tile
// is tested at once.
constexpr int kTileBlocks = kTileColumns / kLanes;
static_assert(kTileBlocks % 4 == 0);

inline std::size_t mask_slot(std::size_t block, int row) {
    return block / kTileBlocks * (kRows * kTileBlocks) + static_cast<std::size_t>(row) * kTileBlocks +
           block % kTileBlocks;
}

inline int count_strips(int n) { return (n + kRows - 1) / kRows; }
inline int count_tiles(int n) { return (n + kTileColumns - 1) / kTileColumns; }
inline int count_blocks(int n) { return (n + kLanes - 1) / kLanes; }
inline std::size_t mask_size(int n) {
    return static_cast<std::size_t>(count_tiles(n)) * kRows * kTileBlocks;
}

// ---- Vector tests over one block of kLanes values -------------------------

template <class T>
struct Vector;
template <>
struct Vector<double> {  // SSE2 on every x86-64
    typedef double Values __attribute__((vector_size(16)));
    typedef long long Mask __attribute__((vector_size(16)));
};
template <>
struct Vector<std::int16_t> {
    typedef short Values __attribute__((vector_size(16)));
    typedef short Mask __attribute__((vector_size(16)));
};

template <class T>
inline typename Vector<T>::Values load(const T *p) {
    typename Vector<T>::Values v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class M>
inline bool any(M mask) {
    std::uint64_t w[2];
    __builtin_memcpy(w, &mask, sizeof w);
    return (w[0] | w[1]) != 0;
}

// Whether a[l] > b[l] for some lane l.
template <class T>
inline bool any_greater(const T *a, const T *b) {
    constexpr int step = 16 / sizeof(T);
    typename Vector<T>::Mask m = load(a) > load(b);
    for (int l = step; l < kLanes; l += step) m |= load(a + l) > load(b + l);
    return any(m);
}

// Whether root > b[l] for some lane l.
template <class T>
inline bool any_below(T root, const T *b) {
    constexpr int step = 16 / sizeof(T);
    const typename Vector<T>::Values r = typename Vector<T>::Values{} + root;
    typename Vector<T>::Mask m = r > load(b);
    for (int l = step; l < kLanes; l += step) m |= r > load(b + l);
    return any(m);
}

// ---- Masks and offers of one block ----------------------------------------
//
// `Key` maps an element to what the heap compares. Where it is not the
// element itself, it must keep every strict order of the elements (a greater
// key, a greater element), so that the vector tests on the elements pass
// over nothing that the exact test would take.

// The values of one block of `lanes` columns that can still enter a list
// whose root is `root`; every one while the list is not full (`all`).
template <class T, class Key>
inline std::uint16_t marked(const T *values, int lanes, bool all, T root, Key key) {
    if (all) return static_cast<std::uint16_t>((1u << lanes) - 1);
    if (lanes == kLanes && !any_below(root, values)) return 0;
    std::uint16_t m = 0;
    for (int l = 0; l < lanes; ++l)
        if (key(root) > key(values[l])) m = static_cast<std::uint16_t>(m | 1u << l);
    return m;
}

// One row's values of the block of `lanes` columns from j0 on, offered to the
// full lists of those columns, whose roots are mirrored in `roots`: mostly no
// value is below its root, and one vector test settles the block.
// replace(j, value) puts the value at the root of column j's list and returns
// the new root.
template <class T, class Key, class Replace>
inline void offer_to_full(T *roots, int j0, const T *values, int lanes, Key key, Replace &&replace) {
    if (lanes == kLanes && !any_greater(roots + j0, values)) return;
    for (int l = 0; l < lanes; ++l)
        if (key(roots[j0 + l]) > key(values[l])) roots[j0 + l] = replace(j0 + l, values[l]);
}

// Calls f(column) for every column marked in row `row` of a strip's masks,
// blocks firstBlock to nBlocks - 1, in ascending order; whole empty tiles
// are passed over at once.
inline bool tile_empty(const std::uint16_t *first) {
    std::uint64_t w[kTileBlocks / 4];
    __builtin_memcpy(w, first, sizeof w);
    std::uint64_t bits = 0;
    for (const std::uint64_t x : w) bits |= x;
    return bits == 0;
}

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

// ---- Rounds ----------------------------------------------------------------

// Round t of the diagram above; `now` is the buffer its tiles write, the one
// its own step reads is the other.
struct Round {
    int t = 0;
    int first = 0, end = 0;          // rows of strip t, empty in the last round
    int ownFirst = 0, ownEnd = 0;    // rows of strip t - 1, empty in round 0
    int firstTile = 0, nTiles = 0;   // the tiles of strip t
    int now() const { return t % 2; }
    int before() const { return (t + 1) % 2; }
};

// Whether a strip's tiles start at the tile of its first row's first partner
// (the tiles also compute the pairs within the strip) or at the first column
// past the strip (the engine does those pairs in a side task).
enum class Tiles { fromFirstPartner, pastStrip };

inline Round make_round(int n, int t, Tiles tiles) {
    Round r;
    r.t = t;
    const int nStrips = count_strips(n);
    r.first = std::min(n, t * kRows);
    r.end = std::min(n, r.first + kRows);
    r.ownFirst = t > 0 ? (t - 1) * kRows : 0;
    r.ownEnd = t > 0 ? std::min(n, r.ownFirst + kRows) : 0;
    const int from = tiles == Tiles::fromFirstPartner ? r.first + 1 : r.end;
    r.firstTile = t < nStrips && from < n ? from / kTileColumns : count_tiles(n);
    r.nTiles = count_tiles(n) - r.firstTile;
    return r;
}

// Runs every round of n genes. Before each, `cancel` is asked whether to
// stop; if so, the rounds end there and the result is false. In each round,
// `engine` gets, as tasks of one worker round:
//   engine.own(round, g)        for every gene g of strip t - 1, in groups;
//   engine.side(round, x)       for x < engine.side_tasks(round);
//   engine.tile(round, c)       for the tiles of strip t;
// and then engine.round_done(round) on the calling thread.
template <class Engine>
bool run_rounds(int n, Tiles tiles, WorkerPool &workers, Cancellation &cancel, Engine &engine) {
    const int nStrips = count_strips(n);
    for (int t = 0; t <= nStrips; ++t) {
        if (cancel.requested()) return false;
        const Round round = make_round(n, t, tiles);
        const int nOwn = (round.ownEnd - round.ownFirst + kOwnGroup - 1) / kOwnGroup;
        const int nSide = nOwn + engine.side_tasks(round);
        workers.run(static_cast<std::size_t>(nSide + round.nTiles), [&](std::size_t task) {
            const int x = static_cast<int>(task);
            if (x < nOwn) {
                const int g0 = round.ownFirst + x * kOwnGroup;
                const int g1 = std::min(round.ownEnd, g0 + kOwnGroup);
                for (int g = g0; g < g1; ++g) engine.own(round, g);
            } else if (x < nSide) {
                engine.side(round, x - nOwn);
            } else {
                engine.tile(round, round.firstTile + (x - nSide));
            }
        }, round.firstTile - nSide);  // tile c's home: thread c mod N
        engine.round_done(round);
    }
    return true;
}

}  // namespace varnolith::strips
