#include "run/null_simulation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "heaps/bounded_heap.hpp"
#include "run/cache_aligned.hpp"
#include "run/pair_order.hpp"
#include "run/strips.hpp"
#include "run/worker_pool.hpp"

namespace varnolith {

using heaps::DistanceHeap;

void heap_sort(double *values, int n) {
    for (int i = 0; i < n; ++i) DistanceHeap::add(values, i, values[i]);
    DistanceHeap::sort(values, n);
}

namespace {

// The serial simulations, one draw at a time: the reference of the engine.
void plain_simulations(std::span<const double> pool, int nGenes, int k, int nSimulations,
                       Generator &generator, Console::Progress &progress, Cancellation &cancel,
                       std::vector<std::vector<double>> &result) {
    // Reused by every simulation without clearing: each refills its heaps
    // from slot 0, so with k <= nGenes - 1 nothing of an earlier one is read.
    std::vector<double> heaps(static_cast<std::size_t>(nGenes) * static_cast<std::size_t>(k), 0.0);
    auto heap = [&](int g) { return heaps.data() + static_cast<std::size_t>(g) * k; };
    const std::uint64_t nObtained = pool.size();
    const double total = static_cast<double>(nSimulations) * nGenes;

    for (int s = 0; s < nSimulations; ++s) {
        for (int j = 0; j < nGenes; ++j) {
            if (cancel.requested()) return;
            double *hj = heap(j);
            for (int J = j + 1; J < nGenes; ++J) {
                const double value = pool[(generator.draw() * nObtained) >> 15];
                DistanceHeap::offer(hj, k, J - 1, value);
                DistanceHeap::offer(heap(J), k, j, value);
            }
            DistanceHeap::sort(hj, k);
            progress.update(static_cast<double>(s) * nGenes + j, total);
        }
        std::vector<double> &kth = result[static_cast<std::size_t>(s)];
        for (int i = 0; i < nGenes; ++i) kth[static_cast<std::size_t>(i)] = heap(i)[k - 1];
        heap_sort(kth.data(), nGenes);
    }
}

// ---- The engine ----------------------------------------------------------
//
// The same strips as the neighbour pass. The draw of pair (j, J) of
// simulation s is a fixed position of the generator's sequence, so any
// stretch of it can be drawn by whichever worker needs it, from a generator
// jumped there. In round t, tasks of kChunkColumns columns draw strip t's
// rows for their columns beyond the strip and offer them to those heaps, rows
// in order, and one task draws the pairs within the strip; in the same round
// each heap of strip t - 1 takes the values of its strip's rows before it
// and then its own row: the serial order of offers, for every heap.
//
// When strip t is drawn, its heaps hold the offers of every earlier strip and
// nothing changes them during that round; a full heap's root only ever
// decreases, so a value of a heap's own row that is not below that root can
// never enter it. The column tasks keep only the others, marked in a bit mask
// per block of kLanes columns, and the heap's own step reads just those: each
// draw is made once.
//
// A draw can only stand for one of the 32768 entries that u * nObtained / 2^15
// reaches, and the heaps only ever compare values. So each draw is stored as
// the rank of its value among those entries (equal values, equal ranks), the
// heaps hold ranks in 16 bits with the comparisons of the distance heap, and
// a heap's k-th smallest value is read back through the ranks at the end:
// the same heap moves as with the values themselves, in a fraction of the
// memory. The roots of the heaps are mirrored in one array, so that a row's
// values are tested against the roots of the next sixteen pseudo-genes with
// one vector compare; the common outcome, none beats its root, costs nothing
// more.

// Four rows are drawn side by side, since one generator is bound by the
// latency of its multiply (measured on the machine named in strips.hpp).
constexpr int kStripRows = strips::kRows;
constexpr int kChunkColumns = strips::kTileColumns;
constexpr int kRowsAtOnce = 4;
constexpr int kOwnGroup = strips::kOwnGroup;
constexpr int kLanes = strips::kLanes;
constexpr int kChunkBlocks = strips::kTileBlocks;
static_assert(kStripRows % kRowsAtOnce == 0);
using strips::mask_slot;

typedef short Ranks __attribute__((vector_size(16)));  // SSE2 on every x86-64

inline Ranks load_ranks(const std::int16_t *p) {
    Ranks v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline bool any(Ranks mask) {
    std::uint64_t w[2];
    __builtin_memcpy(w, &mask, sizeof w);
    return (w[0] | w[1]) != 0;
}

// Whether some a[l] > b[l], for kLanes lanes.
inline bool any_greater(const std::int16_t *a, const std::int16_t *b) {
    return any((load_ranks(a) > load_ranks(b)) | (load_ranks(a + 8) > load_ranks(b + 8)));
}
inline bool any_below(std::int16_t root, const std::int16_t *b) {
    const Ranks r = Ranks{} + root;
    return any((r > load_ranks(b)) | (r > load_ranks(b + 8)));
}

// A draw's code, and how codes compare. Codes are ranks, compared as they
// are, unless the entries hold both zeros: -0 and +0 compare equal, so they
// share a rank, but the value a heap hands back must keep its sign. Then a
// code is rank * 2, plus 1 for +0, less 32768, and codes compare by rank
// alone. A comparison of the codes themselves then never misses a pair whose
// ranks differ, so the vector tests below still pick out every candidate.
struct ByRank {
    int operator()(std::int16_t code) const { return code; }
};
struct BySignedZeroRank {
    int operator()(std::int16_t code) const { return code >> 1; }
};

// The distance heap over codes: with no NaN among the values its moves are
// those of the values themselves.
template <class Key>
using CodeHeap = heaps::BoundedHeap<std::int16_t, Key, heaps::NanRule::stays>;

// What the heaps hold instead of values: the code of each of the 32768
// entries a draw can stand for, and the value of each code.
struct DrawCodes {
    std::vector<std::int16_t> codeOf;
    std::vector<double> valueOf;  // by code + offset
    int offset = 0;
    bool signedZeros = false;
    double value(std::int16_t code) const { return valueOf[static_cast<std::size_t>(code + offset)]; }
};

// Doubles as unsigned keys in the same order (NaN aside), -0 before +0.
inline std::uint64_t order_key(double v) {
    std::uint64_t bits;
    __builtin_memcpy(&bits, &v, sizeof bits);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// False when an entry is NaN: codes cannot stand for NaN's comparisons. The
// entries are sorted by a radix sort on their keys (a pass per byte that
// varies), a few times faster than a comparison sort of 32768 doubles: this
// runs before every simulation phase, on one thread.
bool code_draws(std::span<const double> pool, DrawCodes &out) {
    constexpr int kEntries = 32768;
    const std::uint64_t nObtained = pool.size();
    std::vector<std::uint64_t> keys(kEntries), keysTmp(kEntries);
    std::vector<std::uint16_t> order(kEntries), orderTmp(kEntries);
    bool negativeZero = false, positiveZero = false;
    for (std::uint64_t u = 0; u < kEntries; ++u) {
        const double v = pool[(u * nObtained) >> 15];
        if (v != v) return false;
        if (v == 0) (std::signbit(v) ? negativeZero : positiveZero) = true;
        keys[u] = order_key(v);
        order[u] = static_cast<std::uint16_t>(u);
    }
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t start[257] = {};
        for (const std::uint64_t key : keys) ++start[((key >> shift) & 0xff) + 1];
        if (*std::max_element(start + 1, start + 257) == kEntries) continue;  // one digit: order kept
        for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
        for (int i = 0; i < kEntries; ++i) {
            const std::size_t to = start[(keys[static_cast<std::size_t>(i)] >> shift) & 0xff]++;
            keysTmp[to] = keys[static_cast<std::size_t>(i)];
            orderTmp[to] = order[static_cast<std::size_t>(i)];
        }
        keys.swap(keysTmp);
        order.swap(orderTmp);
    }
    out.signedZeros = negativeZero && positiveZero;
    out.offset = out.signedZeros ? 32768 : 0;
    out.valueOf.assign(out.signedZeros ? 2 * kEntries : kEntries, 0.0);
    out.codeOf.assign(kEntries, 0);
    int rank = -1;
    double last = 0;
    for (const std::uint16_t u : order) {
        const double v = pool[(std::uint64_t{u} * nObtained) >> 15];
        if (rank < 0 || !(last == v)) ++rank;
        last = v;
        const int slot = out.signedZeros ? 2 * rank + (v == 0 && !std::signbit(v) ? 1 : 0) : rank;
        out.valueOf[static_cast<std::size_t>(slot)] = v;
        out.codeOf[u] = static_cast<std::int16_t>(slot - out.offset);
    }
    return true;
}

// Returns early, with a partial result, when `cancel` says stop.
template <class Key>
void engine_simulations(const DrawCodes &codes, int n, int k, int nSimulations, Generator &generator,
                        Console::Progress &progress, WorkerPool &workers, Cancellation &cancel,
                        std::vector<std::vector<double>> &result) {
    using RankHeap = CodeHeap<Key>;
    const Key key;

    CacheAlignedVector<std::int16_t> heaps(static_cast<std::size_t>(n) * static_cast<std::size_t>(k), 0);
    CacheAlignedVector<std::int16_t> roots(static_cast<std::size_t>(n), 0);
    auto heap = [&](int g) { return heaps.data() + static_cast<std::size_t>(g) * k; };
    const int nStrips = (n + kStripRows - 1) / kStripRows;
    const int nChunks = (n + kChunkColumns - 1) / kChunkColumns;
    const std::size_t nBlocks = static_cast<std::size_t>((n + kLanes - 1) / kLanes);
    const std::size_t ld = nBlocks * kLanes;
    const double total = static_cast<double>(nSimulations) * n;
    const std::uint64_t pairs = pair_count(n);
    std::vector<double> kth(static_cast<std::size_t>(n));
    const std::int16_t *ranks = codes.codeOf.data();
    // Per strip: the values of its rows' own heaps beyond it that the masks
    // mark (other entries are stale), and the values among its own rows.
    CacheAlignedVector<std::int16_t> kept[2] = {CacheAlignedVector<std::int16_t>(kStripRows * ld),
                                                CacheAlignedVector<std::int16_t>(kStripRows * ld)};
    const std::size_t maskSize = static_cast<std::size_t>(nChunks) * kStripRows * kChunkBlocks;
    CacheAlignedVector<std::uint16_t> masks[2] = {CacheAlignedVector<std::uint16_t>(maskSize),
                                                  CacheAlignedVector<std::uint16_t>(maskSize)};
    std::vector<std::int16_t> within[2] = {std::vector<std::int16_t>(kStripRows * kStripRows),
                                           std::vector<std::int16_t>(kStripRows * kStripRows)};

    // From pair (r, c) to pair (r + 1, c): the n - r - 2 draws between them.
    std::vector<Generator::Stride> nextRow(static_cast<std::size_t>(n));
    for (int r = 0; r + 2 <= n; ++r) nextRow[static_cast<std::size_t>(r)] = Generator::stride(static_cast<std::uint64_t>(n - r - 2));

    // The strip's rows [j0, j1) offered to the heaps of columns [c0, c1),
    // c0 >= j1, row after row, and the values of their own heaps kept.
    auto columns = [&](const Generator &simulation, int j0, int j1, int c, std::int16_t *keep,
                       std::uint16_t *mask) {
        const int c0 = std::max(j1, c * kChunkColumns);
        const int c1 = std::min(n, (c + 1) * kChunkColumns);
        if (c0 >= c1) return;
        const int width = c1 - c0;
        if (width > kChunkColumns) __builtin_unreachable();  // lets the compiler see the bound
        std::int16_t rows[kRowsAtOnce][kChunkColumns];
        Generator next = simulation;
        next.jump(pair_position(n, j0, c0));
        for (int jg = j0; jg < j1; jg += kRowsAtOnce) {
            const int nRows = std::min(kRowsAtOnce, j1 - jg);
            static_assert(kRowsAtOnce == 4);  // the initialiser below
            Generator g[kRowsAtOnce] = {next, next, next, next};
            for (int q = 1; q < nRows; ++q) {
                g[q] = g[q - 1];
                g[q].advance(nextRow[static_cast<std::size_t>(jg + q - 1)]);  // to (jg + q, c0)
            }
            if (jg + nRows < j1) {
                next = g[nRows - 1];
                next.advance(nextRow[static_cast<std::size_t>(jg + nRows - 1)]);
            }
            if (nRows == kRowsAtOnce) {
                for (int x = 0; x < width; ++x)
                    for (int q = 0; q < kRowsAtOnce; ++q) rows[q][x] = ranks[g[q].draw()];
            } else {
                for (int q = 0; q < nRows; ++q)
                    for (int x = 0; x < width; ++x) rows[q][x] = ranks[g[q].draw()];
            }
            for (int q = 0; q < nRows; ++q) {
                const int j = jg + q;
                const std::int16_t *row = rows[q];
                // The values that may still enter heap j.
                const bool all = j0 < k;
                // The mirrored root: two cache lines for the strip's rows
                // instead of one per row's heap.
                const std::int16_t below = all ? 0 : roots[static_cast<std::size_t>(j)];
                std::int16_t *keepRow = keep + static_cast<std::size_t>(j - j0) * ld;
                for (int J = c0; J < c1; J += kLanes) {
                    const int lanes = std::min(kLanes, c1 - J);
                    std::uint16_t m = 0;
                    if (all) {
                        m = static_cast<std::uint16_t>((1u << lanes) - 1);
                    } else if (lanes < kLanes || any_below(below, row + (J - c0))) {
                        for (int l = 0; l < lanes; ++l)
                            m = static_cast<std::uint16_t>(m | (key(below) > key(row[J - c0 + l]) ? 1u << l : 0u));
                    }
                    mask[mask_slot(static_cast<std::size_t>(J / kLanes), j - j0)] = m;
                    if (m) std::copy_n(row + (J - c0), lanes, keepRow + J);
                }
                if (j < k) {
                    for (int J = c0; J < c1; ++J) {
                        RankHeap::add(heap(J), j, row[J - c0]);
                        roots[static_cast<std::size_t>(J)] = heap(J)[0];
                    }
                    continue;
                }
                auto one = [&](int J) {
                    if (key(roots[static_cast<std::size_t>(J)]) > key(row[J - c0])) {
                        RankHeap::replace_root(heap(J), k, row[J - c0]);
                        roots[static_cast<std::size_t>(J)] = heap(J)[0];
                    }
                };
                int J = c0;
                for (; J + kLanes <= c1; J += kLanes) {
                    if (!any_greater(roots.data() + J, row + (J - c0))) continue;
                    for (int l = 0; l < kLanes; ++l) one(J + l);
                }
                for (; J < c1; ++J) one(J);
            }
        }
    };
    // The pairs among the strip's rows [j0, j1): row j's run j + 1 .. j1 - 1.
    auto among = [&](const Generator &simulation, int j0, int j1, std::int16_t *out) {
        Generator at = simulation;
        at.jump(row_start(n, j0));
        for (int j = j0; j < j1; ++j) {
            std::int16_t *row = out + (j - j0) * kStripRows - j0;
            for (int J = j + 1; J < j1; ++J) row[J] = ranks[at.draw()];
            if (j + 1 < j1) at.jump(static_cast<std::uint64_t>(n - j1));  // to (j + 1, j + 2)
        }
    };
    // Heap g of the strip [j0, j1): the values of the strip's rows before it,
    // then its own row.
    auto own_heap = [&](int j0, int j1, int g, const std::int16_t *keep, const std::uint16_t *mask,
                        const std::int16_t *inside) {
        std::int16_t *h = heap(g);
        for (int j = j0; j < g; ++j) RankHeap::offer(h, k, j, inside[(j - j0) * kStripRows + (g - j0)]);
        const std::int16_t *mine = inside + (g - j0) * kStripRows - j0;
        for (int J = g + 1; J < j1; ++J) RankHeap::offer(h, k, J - 1, mine[J]);
        const std::int16_t *keepRow = keep + static_cast<std::size_t>(g - j0) * ld;
        strips::for_each_marked(mask, g - j0, static_cast<std::size_t>((j1 + kLanes - 1) / kLanes), nBlocks,
                                [&](int J) { RankHeap::offer(h, k, J - 1, keepRow[J]); });
        // Sorted, the heap would end with its largest value: the root.
        kth[static_cast<std::size_t>(g)] = codes.value(h[0]);
    };

    Generator simulation = generator;
    for (int s = 0; s < nSimulations; ++s) {
        // Round t: strip t drawn and offered to the heaps beyond it, and the
        // heaps of strip t - 1 completed; the two never share a heap. The
        // first round also sorts the previous simulation's result.
        for (int t = 0; t <= nStrips; ++t) {
            if (cancel.requested()) return;
            const int i0 = t * kStripRows, i1 = std::min(n, i0 + kStripRows);
            const int p0 = (t - 1) * kStripRows, p1 = std::min(n, p0 + kStripRows);
            const int nOwn = t > 0 ? (p1 - p0 + kOwnGroup - 1) / kOwnGroup : 0;
            const int nAmong = t < nStrips ? 1 : 0;
            const int nSort = t == 0 && s > 0 ? 1 : 0;
            const int nSide = nOwn + nAmong + nSort;
            const int firstChunk = t < nStrips ? i1 / kChunkColumns : nChunks;
            const int nColumnTasks = t < nStrips && i1 < n ? nChunks - firstChunk : 0;
            const int now = t % 2, before = (t + 1) % 2;
            workers.run(static_cast<std::size_t>(nSide + nColumnTasks), [&](std::size_t task) {
                const int x = static_cast<int>(task);
                if (x < nOwn) {
                    const int g0 = p0 + x * kOwnGroup, g1 = std::min(p1, g0 + kOwnGroup);
                    for (int g = g0; g < g1; ++g)
                        own_heap(p0, p1, g, kept[before].data(), masks[before].data(), within[before].data());
                } else if (x < nOwn + nAmong) {
                    among(simulation, i0, i1, within[now].data());
                } else if (x < nSide) {
                    std::vector<double> &previous = result[static_cast<std::size_t>(s - 1)];
                    heap_sort(previous.data(), n);
                } else {
                    columns(simulation, i0, i1, firstChunk + (x - nSide), kept[now].data(), masks[now].data());
                }
            }, firstChunk - nSide);  // a chunk's heaps stay on one core
            for (int g = p0; g < p1 && t > 0; ++g)
                progress.update(static_cast<double>(s) * n + g, total);
        }
        result[static_cast<std::size_t>(s)] = kth;
        simulation.jump(pairs);
    }
    heap_sort(result[static_cast<std::size_t>(nSimulations - 1)].data(), n);
    generator = simulation;
}

}  // namespace

std::vector<std::vector<double>> null_simulations(std::span<const double> pool, int nGenes, int k,
                                                  int nSimulations, Generator &generator,
                                                  Console::Progress &progress,
                                                  const EngineOptions &options) {
    std::vector<std::vector<double>> result(static_cast<std::size_t>(nSimulations > 0 ? nSimulations : 0),
                                            std::vector<double>(static_cast<std::size_t>(nGenes)));
    if (nGenes <= 0 || nSimulations <= 0 || pool.empty()) return result;
    Cancellation never;
    Cancellation &cancel = options.cancel ? *options.cancel : never;
    if (options.plainKernels) {
        plain_simulations(pool, nGenes, k, nSimulations, generator, progress, cancel, result);
        return result;
    }
    WorkerPool workers(options.threads);
    DrawCodes codes;
    if (!code_draws(pool, codes))
        plain_simulations(pool, nGenes, k, nSimulations, generator, progress, cancel, result);
    else if (codes.signedZeros)
        engine_simulations<BySignedZeroRank>(codes, nGenes, k, nSimulations, generator, progress, workers, cancel, result);
    else engine_simulations<ByRank>(codes, nGenes, k, nSimulations, generator, progress, workers, cancel, result);
    return result;
}

}  // namespace varnolith
