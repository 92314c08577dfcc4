#include "run/neighbour_pass.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "heaps/bounded_heap.hpp"
#include "run/pair_kernels.hpp"
#include "run/pair_order.hpp"
#include "run/strips.hpp"
#include "run/worker_pool.hpp"

namespace varnolith {

PoolSize size_pool(int nGenes, int nRandom) {
    PoolSize s;
    s.nAsked = static_cast<int>(static_cast<std::uint32_t>(nRandom) << 17);
    // The pairs among one gene fewer than the run has.
    const double pairs = static_cast<double>(nGenes - 2) * static_cast<double>(nGenes - 1) * 0.5;
    if (s.nAsked > pairs) s.nAsked = static_cast<int>(pairs);
    const double ratio = pairs / s.nAsked * 1000;
    s.samplingRatio = std::isfinite(ratio) ? static_cast<std::uint32_t>(ratio) : 0;
    return s;
}

std::vector<NeighbourRecord *> NeighbourPassResult::list_pointers() {
    std::vector<NeighbourRecord *> out(lists.size() / (k > 0 ? k : 1));
    for (std::size_t g = 0; g < out.size(); ++g) out[g] = list(static_cast<int>(g));
    return out;
}

namespace {

using heaps::NeighbourHeap;

// Gene `from` offers d to `list`, which has been offered `offered` distances.
inline void offer(NeighbourRecord *list, int k, int offered, double d, int from) {
    NeighbourHeap::offer(list, k, offered, NeighbourRecord{d, from});
}

inline int truncate_to_int(double d) {
    return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(d);
}

// The serial pass, one pair at a time with the plain loops: the reference
// that the engine below must reproduce bit for bit.
template <Method M>
void plain_pass(const PreparedRows &p, NeighbourPassResult &r, PoolSize pool, Generator &generator,
                Console::Progress &progress, Cancellation &cancel) {
    const int n = p.nGenes;
    const int k = r.k;
    const double factor = r.pool.empty() ? 0.0 : pool.samplingRatio * 0.000030517578125;
    for (int i = 0; i < n; ++i) {
        if (cancel.requested()) return;
        NeighbourRecord *li = r.list(i);
        for (int j = i + 1; j < n; ++j) {
            const double d = run_distance<M>(p, i, j);
            if constexpr (M == Method::euclidean) {
                if (std::isfinite(d)) {
                    if (d > r.euclidMax) r.euclidMax = truncate_to_int(d);
                    if (r.euclidMin > d) r.euclidMin = truncate_to_int(d);
                }
            }
            offer(li, k, j - 1, d, j);
            offer(r.list(j), k, i, d, i);
            if (r.nObtained < pool.nAsked) {
                const double x = generator.draw() * factor;
                if (static_cast<long long>(x) <= 999) r.pool[static_cast<std::size_t>(r.nObtained++)] = d;
            }
        }
        NeighbourHeap::sort(li, k);
        progress.update(i, n);
    }
}

// ---- The engine ----------------------------------------------------------
//
// Which pairs enter the pool depends on the draws alone, so the accepted
// pairs are found first, from jumped generators, and their distances are
// computed into their slots afterwards. The lists are filled strip by strip:
// a strip is kStripRows consecutive genes, and its pair distances with every
// later gene are computed in tiles of kChunkColumns partners. Gene g's list
// must see its offers in the serial order: from the genes before it, in row
// order, then its own row. A tile offers its distances to the lists of its
// columns beyond the strip, rows in order, and strips are done in order;
// each list of the strip later takes the offers of the strip's rows before
// it and then its own row. That second step of strip t runs in the same
// round as the tiles of strip t + 1, which never touch the lists of strip t.
// Strip and tile sizes depend on nothing but constants, so neither does any
// offer's order.
//
// When the tiles of a strip run, each list of the strip already holds the
// offers of every earlier strip and nothing changes it during that round. A
// full list's root only ever decreases, so a distance of the list's own row
// that is not below the root it has then can never enter it: the tile keeps
// only the others, marked in a bit mask per block of kBlockLanes columns,
// and the list's own step reads just those. The distances stay in the core
// that computed them, and the own step costs a handful of offers instead of
// a pass over the whole row.

constexpr int kStripRows = strips::kRows;
constexpr int kChunkColumns = strips::kColumns;
constexpr int kOwnGroup = strips::kOwnGroup;
constexpr int kChunkBlocks = strips::kTileBlocks;
static_assert(kBlockLanes == strips::kLanes);  // a kernel block is a mask block
using strips::mask_slot;

// Pairs per task when the pool's pairs are picked out of the draws.
constexpr std::uint64_t kDrawChunk = 1 << 14;
constexpr std::uint64_t kDrawWave = 256;  // chunks looked at before asking whether the pool is full

struct PoolPairs {
    std::vector<std::pair<int, int>> pairs;  // in pool order
    std::uint64_t draws = 0;                 // draws the serial pass would make
};

// The draw of the serial pass for pair position q is draw q of the
// generator, as long as the pool is not full; it accepts the pair when
// draw * factor truncates to at most 999, which holds exactly for the draws
// up to some largest value.
PoolPairs pick_pool_pairs(int n, PoolSize pool, std::size_t capacity, const Generator &generator,
                          WorkerPool &workers) {
    PoolPairs out;
    if (capacity == 0 || pool.nAsked <= 0) return out;
    const double factor = pool.samplingRatio * 0.000030517578125;
    int largest = -1;
    for (int u = 0; u < 32768; ++u)
        if (static_cast<long long>(u * factor) <= 999) largest = u;
    const std::uint64_t total = pair_count(n);
    const std::uint64_t nChunks = (total + kDrawChunk - 1) / kDrawChunk;
    const std::size_t asked = std::min(capacity, static_cast<std::size_t>(pool.nAsked));
    std::vector<std::vector<std::pair<int, int>>> found(kDrawWave);
    for (std::uint64_t first = 0; first < nChunks; first += kDrawWave) {
        const std::uint64_t count = std::min(kDrawWave, nChunks - first);
        workers.run(count, [&](std::size_t t) {
            const std::uint64_t begin = (first + t) * kDrawChunk;
            const std::uint64_t end = std::min(total, begin + kDrawChunk);
            std::uint16_t draws[kDrawChunk];
            Generator g = generator;
            g.jump(begin);
            fill_draws(g, static_cast<std::size_t>(end - begin), draws);
            auto &mine = found[t];
            mine.clear();
            for (std::uint64_t q = 0; q < end - begin; ++q) {
                if (draws[q] > largest) continue;
                const std::uint64_t at = begin + q;
                const int i = row_of_position(n, at);
                mine.emplace_back(i, static_cast<int>(at - row_start(n, i)) + i + 1);
            }
        });
        for (std::uint64_t t = 0; t < count; ++t) {
            for (const auto &pr : found[t]) {
                out.pairs.push_back(pr);
                if (out.pairs.size() == asked) {
                    out.draws = pair_position(n, pr.first, pr.second) + 1;
                    return out;
                }
            }
        }
    }
    out.draws = total;
    return out;
}

typedef double Pair __attribute__((vector_size(16)));  // SSE2 on every x86-64
typedef long long PairMask __attribute__((vector_size(16)));

inline Pair load_pair(const double *p) {
    Pair v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline bool any(PairMask m) { return (m[0] | m[1]) != 0; }

// Whether roots[l] > d[l] for some of kBlockLanes lanes.
inline bool any_nearer(const double *roots, const double *d) {
    PairMask m = load_pair(roots) > load_pair(d);
    for (int l = 2; l < kBlockLanes; l += 2) m |= load_pair(roots + l) > load_pair(d + l);
    return any(m);
}

inline bool any_below(double root, const double *d) {
    const Pair r = Pair{} + root;
    PairMask m = r > load_pair(d);
    for (int l = 2; l < kBlockLanes; l += 2) m |= r > load_pair(d + l);
    return any(m);
}

template <Method M>
void engine_pass(const PreparedRows &p, NeighbourPassResult &r, PoolSize pool, Generator &generator,
                 Console::Progress &progress, WorkerPool &workers, Cancellation &cancel) {
    const int n = p.nGenes;
    const int k = r.k;
    const PoolPairs picked = pick_pool_pairs(n, pool, r.pool.size(), generator, workers);
    generator.jump(picked.draws);

    const PartnerPanels panels = make_panels(p);
    const BlockKernel kernel = block_kernel(p.method);
    const std::size_t ld = static_cast<std::size_t>(panels.padded_genes());
    const std::size_t nBlocks = static_cast<std::size_t>(panels.nBlocks);
    // Per strip: the distances among its own rows, all of them, and those of
    // its rows' own lists beyond it that the masks mark; every other entry
    // is stale.
    CacheAlignedVector<double> strips[2] = {CacheAlignedVector<double>(kStripRows * ld),
                                            CacheAlignedVector<double>(kStripRows * ld)};
    const int nStrips = (n + kStripRows - 1) / kStripRows;
    const int nChunks = (n + kChunkColumns - 1) / kChunkColumns;
    const std::size_t maskSize = static_cast<std::size_t>(nChunks) * kStripRows * kChunkBlocks;
    CacheAlignedVector<std::uint16_t> masks[2] = {CacheAlignedVector<std::uint16_t>(maskSize),
                                                  CacheAlignedVector<std::uint16_t>(maskSize)};
    struct alignas(kCacheLine) Bounds {  // one line per tile: updated in its inner loop
        double low = INFINITY, high = -INFINITY;
    };
    std::vector<Bounds> bounds(static_cast<std::size_t>(nChunks));
    // The root distance of every list that still takes offers from other
    // strips, side by side.
    CacheAlignedVector<double> roots(ld, 0.0);

    // Distances of strip rows [i0, i1) with the columns of chunk c, offered
    // to the lists of the columns from i1 on.
    auto tile = [&](int i0, int i1, int c, double *buf, std::uint16_t *mask) {
        const int c0 = c * kChunkColumns;
        const int c1 = std::min(n, c0 + kChunkColumns);
        Bounds &b = bounds[static_cast<std::size_t>(c)];
        double scratch[kStripRows * kBlockLanes];
        // What an own-row distance must be below to be kept; every one is
        // kept while the list is not full yet.
        double below[kStripRows];
        bool keepAll[kStripRows];
        for (int rr = 0; rr < i1 - i0; ++rr) {
            keepAll[rr] = i0 < k;
            // The mirrored root, read side by side rather than one list each.
            below[rr] = keepAll[rr] ? INFINITY : roots[static_cast<std::size_t>(i0 + rr)];
        }
        for (int j0 = c0; j0 < c1; j0 += kBlockLanes) {
            const int jEnd = std::min(c1, j0 + kBlockLanes);
            const int rows = std::min(i1, jEnd - 1) - i0;  // rows with a partner in the block
            if (rows <= 0) continue;
            kernel(panels, i0, rows, j0 / kBlockLanes, scratch, kBlockLanes);
            auto at = [&](int rr, int j) { return scratch[rr * kBlockLanes + (j - j0)]; };
            if constexpr (M == Method::euclidean) {
                for (int rr = 0; rr < rows; ++rr)
                    for (int j = std::max(j0, i0 + rr + 1); j < jEnd; ++j) {
                        const double d = at(rr, j);
                        if (std::isfinite(d)) {
                            b.low = std::min(b.low, d);
                            b.high = std::max(b.high, d);
                        }
                    }
            }
            if (j0 < i1) {
                // Within the strip: kept whole for the strip's own step.
                for (int rr = 0; rr < rows; ++rr)
                    std::copy_n(scratch + rr * kBlockLanes, jEnd - j0,
                                buf + static_cast<std::size_t>(rr) * ld + static_cast<std::size_t>(j0));
                continue;
            }
            const std::size_t block = static_cast<std::size_t>(j0 / kBlockLanes);
            const std::uint16_t valid = static_cast<std::uint16_t>((1u << (jEnd - j0)) - 1);
            for (int rr = 0; rr < rows; ++rr) {
                const double *row = scratch + rr * kBlockLanes;
                std::uint16_t m = 0;
                if (keepAll[rr]) {
                    m = valid;
                } else if (jEnd - j0 == kBlockLanes ? any_below(below[rr], row) : true) {
                    for (int l = 0; l < jEnd - j0; ++l)
                        m = static_cast<std::uint16_t>(m | (below[rr] > row[l] ? 1u << l : 0u));
                }
                mask[mask_slot(block, rr)] = m;
                if (m) std::copy_n(row, jEnd - j0, buf + static_cast<std::size_t>(rr) * ld + static_cast<std::size_t>(j0));
            }
            int rr = 0;
            for (; rr < rows && i0 + rr < k; ++rr)
                for (int j = j0; j < jEnd; ++j) {
                    NeighbourRecord *list = r.list(j);
                    NeighbourHeap::add(list, i0 + rr, NeighbourRecord{at(rr, j), i0 + rr});
                    roots[static_cast<std::size_t>(j)] = list[0].distance;
                }
            // A row's distances against the roots of the block's lists at
            // once; mostly none is nearer, and the row is done.
            const bool wholeBlock = jEnd == j0 + kBlockLanes;
            for (; rr < rows; ++rr) {
                const double *row = scratch + rr * kBlockLanes;
                if (wholeBlock && !any_nearer(roots.data() + j0, row)) continue;
                for (int j = j0; j < jEnd; ++j) {
                    if (!(roots[static_cast<std::size_t>(j)] > row[j - j0])) continue;
                    NeighbourRecord *list = r.list(j);
                    NeighbourHeap::replace_root(list, k, NeighbourRecord{row[j - j0], i0 + rr});
                    roots[static_cast<std::size_t>(j)] = list[0].distance;
                }
            }
        }
    };
    // Gene g of the strip [i0, i1): the strip's rows before it, then its own
    // row; its list is then complete and sorted.
    auto own_list = [&](int i0, int i1, int g, const double *buf, const std::uint16_t *mask) {
        NeighbourRecord *list = r.list(g);
        for (int i = i0; i < g; ++i)
            offer(list, k, i, buf[static_cast<std::size_t>(i - i0) * ld + static_cast<std::size_t>(g)], i);
        const double *row = buf + static_cast<std::size_t>(g - i0) * ld;
        for (int j = g + 1; j < i1; ++j) offer(list, k, j - 1, row[j], j);
        strips::for_each_marked(mask, g - i0, static_cast<std::size_t>((i1 + kBlockLanes - 1) / kBlockLanes),
                                nBlocks, [&](int j) { offer(list, k, j - 1, row[j], j); });
        NeighbourHeap::sort(list, k);
    };

    for (int t = 0; t <= nStrips; ++t) {
        if (cancel.requested()) return;
        const int i0 = t * kStripRows, i1 = std::min(n, i0 + kStripRows);
        const int p0 = (t - 1) * kStripRows, p1 = std::min(n, p0 + kStripRows);
        const int nOwn = t > 0 ? (p1 - p0 + kOwnGroup - 1) / kOwnGroup : 0;
        const int firstChunk = t < nStrips ? (i0 + 1) / kChunkColumns : nChunks;
        const int nTiles = nChunks - firstChunk;
        double *current = strips[t % 2].data();
        std::uint16_t *currentMask = masks[t % 2].data();
        const double *previous = strips[(t + 1) % 2].data();
        const std::uint16_t *previousMask = masks[(t + 1) % 2].data();
        workers.run(static_cast<std::size_t>(nOwn + nTiles), [&](std::size_t task) {
            const int x = static_cast<int>(task);
            if (x < nOwn) {
                const int g0 = p0 + x * kOwnGroup, g1 = std::min(p1, g0 + kOwnGroup);
                for (int g = g0; g < g1; ++g) own_list(p0, p1, g, previous, previousMask);
            } else {
                tile(i0, i1, firstChunk + (x - nOwn), current, currentMask);
            }
        }, firstChunk - nOwn);  // a chunk's lists and panel stay on one core
        for (int g = p0; g < p1 && t > 0; ++g) progress.update(g, n);
    }

    if constexpr (M == Method::euclidean) {
        // The serial rule, fed the extremes: the bounds it leaves depend on
        // nothing else.
        for (const Bounds &b : bounds) {
            for (const double d : {b.high, b.low}) {
                if (!std::isfinite(d)) continue;
                if (d > r.euclidMax) r.euclidMax = truncate_to_int(d);
                if (r.euclidMin > d) r.euclidMin = truncate_to_int(d);
            }
        }
    }

    r.nObtained = static_cast<int>(picked.pairs.size());
    constexpr std::size_t kSlotsPerTask = 4096;
    workers.run((picked.pairs.size() + kSlotsPerTask - 1) / kSlotsPerTask, [&](std::size_t t) {
        const std::size_t end = std::min(picked.pairs.size(), (t + 1) * kSlotsPerTask);
        for (std::size_t s = t * kSlotsPerTask; s < end; ++s)
            r.pool[s] = run_distance<M>(p, picked.pairs[s].first, picked.pairs[s].second);
    });
}

}  // namespace

NeighbourPassResult neighbour_pass(const PreparedRows &prepared, int k, PoolSize pool,
                                   Generator &generator, Console::Progress &progress,
                                   const EngineOptions &options) {
    NeighbourPassResult r;
    r.k = k;
    r.lists.assign(static_cast<std::size_t>(prepared.nGenes) * static_cast<std::size_t>(k),
                   NeighbourRecord{0.0, 0});
    r.pool.assign(static_cast<std::size_t>(pool.nAsked > 0 ? pool.nAsked : 0), 0.0);
    Cancellation never;
    Cancellation &cancel = options.cancel ? *options.cancel : never;
    if (options.plainKernels) {
        dispatch_method(prepared.method, [&](auto m) {
            plain_pass<decltype(m)::value>(prepared, r, pool, generator, progress, cancel);
        });
        return r;
    }
    WorkerPool workers(options.threads);
    dispatch_method(prepared.method, [&](auto m) {
        engine_pass<decltype(m)::value>(prepared, r, pool, generator, progress, workers, cancel);
    });
    return r;
}

}  // namespace varnolith
