#include "run/null_simulation.hpp"

#include <algorithm>
#include <cstdint>

#include "run/pair_order.hpp"
#include "run/worker_pool.hpp"
#include "varnolith.h"

namespace varnolith {

void heap_sort(double *values, int n) {
    for (int i = 0; i < n; ++i) add_double(values, i, values[i]);
    for (int t = 0; t < n; ++t) {
        double out;
        remove_root_double(values, n - t, &out);
        values[n - 1 - t] = out;
    }
}

namespace {

inline void offer(double *heap, int k, int offered, double value) {
    if (offered < k) add_double(heap, offered, value);
    else if (heap[0] > value) replace_double(heap, k, value);
}

void sort_heap_in_place(double *heap, int k) {
    for (int t = 0; t < k; ++t) {
        double out;
        remove_root_double(heap, k - t, &out);
        heap[k - 1 - t] = out;
    }
}

// The serial simulations, one draw at a time: the reference of the engine.
void plain_simulations(std::span<const double> pool, int nGenes, int k, int nSimulations,
                       Generator &generator, Console::Progress &progress,
                       std::vector<std::vector<double>> &result) {
    // Reused by every simulation without clearing: each refills its heaps
    // from slot 0, so with k <= nGenes - 1 nothing of an earlier one is read.
    std::vector<double> heaps(static_cast<std::size_t>(nGenes) * static_cast<std::size_t>(k), 0.0);
    auto heap = [&](int g) { return heaps.data() + static_cast<std::size_t>(g) * k; };
    const std::uint64_t nObtained = pool.size();
    const double total = static_cast<double>(nSimulations) * nGenes;

    for (int s = 0; s < nSimulations; ++s) {
        for (int j = 0; j < nGenes; ++j) {
            double *hj = heap(j);
            for (int J = j + 1; J < nGenes; ++J) {
                const double value = pool[(generator.draw() * nObtained) >> 15];
                offer(hj, k, J - 1, value);
                offer(heap(J), k, j, value);
            }
            sort_heap_in_place(hj, k);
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
// simulation s is a fixed position of the generator's sequence, so each row
// of a strip is drawn by whichever worker takes it, from a generator jumped
// there, into the strip's buffer. In the next round, while the following
// strip is drawn, tasks of kChunkColumns columns offer the strip's values to
// the heaps beyond it, rows in order, and each heap of the strip takes the
// values of the strip's rows before it and then its own row: the serial
// order of offers, for every heap.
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

// Measured on a 15-core AMD EPYC (Zen 2) virtual machine, like the pass.
constexpr int kStripRows = 64;
constexpr int kChunkColumns = 512;
constexpr int kOwnStretch = 2048;  // draws of a heap's own row made at once
constexpr int kLanes = 16;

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

// add_double and replace_double over ranks; with no NaN among the values
// their tests are the plain comparisons below.
inline void add_rank(std::int16_t *h, int position, std::int16_t v) {
    int i = position;
    h[i] = v;
    while (i != 0) {
        const int p = (i - 1) / 2;
        if (!(v > h[p])) return;
        h[i] = h[p];
        h[p] = v;
        i = p;
    }
}

inline void replace_rank(std::int16_t *h, int size, std::int16_t v) {
    h[0] = v;
    if (size <= 1) return;
    int p = 0;
    for (;;) {
        int c = 2 * p + 1;
        if (c + 1 < size && h[c + 1] > h[c]) ++c;
        if (v >= h[c]) return;
        h[p] = h[c];
        h[c] = v;
        p = c;
        if (2 * p + 1 >= size) return;
    }
}

inline void offer_rank(std::int16_t *h, int k, int offered, std::int16_t v) {
    if (offered < k) add_rank(h, offered, v);
    else if (h[0] > v) replace_rank(h, k, v);
}

// False when a pool entry is NaN: ranks cannot stand for NaN's comparisons.
bool engine_simulations(std::span<const double> pool, int n, int k, int nSimulations,
                        Generator &generator, Console::Progress &progress, WorkerPool &workers,
                        std::vector<std::vector<double>> &result) {
    std::vector<double> table(32768);
    const std::uint64_t nObtained = pool.size();
    for (std::uint64_t u = 0; u < 32768; ++u) {
        table[u] = pool[(u * nObtained) >> 15];
        if (table[u] != table[u]) return false;
    }
    std::vector<double> byRank = table;
    std::sort(byRank.begin(), byRank.end());
    byRank.erase(std::unique(byRank.begin(), byRank.end()), byRank.end());
    std::vector<std::int16_t> rankOf(32768);
    for (std::size_t u = 0; u < 32768; ++u)
        rankOf[u] = static_cast<std::int16_t>(std::lower_bound(byRank.begin(), byRank.end(), table[u]) - byRank.begin());

    std::vector<std::int16_t> heaps(static_cast<std::size_t>(n) * static_cast<std::size_t>(k), 0);
    std::vector<std::int16_t> roots(static_cast<std::size_t>(n), 0);
    auto heap = [&](int g) { return heaps.data() + static_cast<std::size_t>(g) * k; };
    const int nStrips = (n + kStripRows - 1) / kStripRows;
    const int nChunks = (n + kChunkColumns - 1) / kChunkColumns;
    const double total = static_cast<double>(nSimulations) * n;
    const std::uint64_t pairs = pair_count(n);
    std::vector<double> kth(static_cast<std::size_t>(n));
    const std::int16_t *ranks = rankOf.data();
    auto to_rank = [ranks](std::uint32_t u) { return ranks[u]; };

    // The strip's rows [j0, j1) offered to the heaps of columns [c0, c1),
    // c0 >= j1, row after row. Each row's stretch of draws is made here, from
    // a generator jumped to it, and used while it is in the first-level cache.
    auto columns = [&](const Generator &simulation, int j0, int j1, int c) {
        const int c0 = std::max(j1, c * kChunkColumns);
        const int c1 = std::min(n, (c + 1) * kChunkColumns);
        if (c0 >= c1) return;
        if (c1 - c0 > kChunkColumns) __builtin_unreachable();  // lets the compiler see the bound
        std::int16_t row[kChunkColumns];
        Generator at = simulation;
        at.jump(pair_position(n, j0, c0));
        for (int j = j0; j < j1; ++j) {
            fill_draws(at, static_cast<std::size_t>(c1 - c0), row, to_rank);
            if (j + 1 < j1) at.jump(static_cast<std::uint64_t>(n - j - 2));  // to (j + 1, c0)
            if (j < k) {
                for (int J = c0; J < c1; ++J) {
                    add_rank(heap(J), j, row[J - c0]);
                    roots[static_cast<std::size_t>(J)] = heap(J)[0];
                }
                continue;
            }
            auto one = [&](int J) {
                if (roots[static_cast<std::size_t>(J)] > row[J - c0]) {
                    replace_rank(heap(J), k, row[J - c0]);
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
    };
    // Heap g of the strip from j0: the draws of the strip's rows before it at
    // column g, then its own row, made here too.
    auto own_heap = [&](const Generator &simulation, int j0, int g) {
        std::int16_t *h = heap(g);
        if (j0 < g) {
            Generator at = simulation;
            at.jump(pair_position(n, j0, g));
            for (int j = j0; j < g; ++j) {
                Generator one = at;
                offer_rank(h, k, j, ranks[one.draw()]);
                if (j + 1 < g) at.jump(static_cast<std::uint64_t>(n - j - 2));  // to (j + 1, g)
            }
        }
        Generator at = simulation;
        at.jump(row_start(n, g));
        std::int16_t row[kOwnStretch];
        std::int16_t root = 0;
        for (int J0 = g + 1; J0 < n; J0 += kOwnStretch) {
            const int J1 = std::min(n, J0 + kOwnStretch);
            if (J1 - J0 > kOwnStretch) __builtin_unreachable();
            fill_draws(at, static_cast<std::size_t>(J1 - J0), row, to_rank);
            at.jump(static_cast<std::uint64_t>(J1 - J0));
            int J = J0;
            for (; J < J1 && J - 1 < k; ++J) add_rank(h, J - 1, row[J - J0]);
            root = h[0];
            auto one = [&](int x) {
                if (root > row[x - J0]) {
                    replace_rank(h, k, row[x - J0]);
                    root = h[0];
                }
            };
            for (; J + kLanes <= J1; J += kLanes) {
                if (!any_below(root, row + (J - J0))) continue;
                for (int l = 0; l < kLanes; ++l) one(J + l);
            }
            for (; J < J1; ++J) one(J);
        }
        // Sorted, the heap would end with its largest value: the root.
        kth[static_cast<std::size_t>(g)] = byRank[static_cast<std::size_t>(h[0])];
    };

    Generator simulation = generator;
    for (int s = 0; s < nSimulations; ++s) {
        // Round t: strip t's rows offered to the heaps beyond it, and the
        // heaps of strip t - 1 completed; the two never share a heap.
        for (int t = 0; t <= nStrips; ++t) {
            const int i0 = t * kStripRows, i1 = std::min(n, i0 + kStripRows);
            const int p0 = (t - 1) * kStripRows, p1 = std::min(n, p0 + kStripRows);
            const int nOwn = t > 0 ? p1 - p0 : 0;
            const int firstChunk = t < nStrips ? i1 / kChunkColumns : nChunks;
            const int nColumnTasks = t < nStrips && i1 < n ? nChunks - firstChunk : 0;
            workers.run(static_cast<std::size_t>(nOwn + nColumnTasks), [&](std::size_t task) {
                const int x = static_cast<int>(task);
                if (x < nOwn) return own_heap(simulation, p0, p0 + x);
                columns(simulation, i0, i1, firstChunk + (x - nOwn));
            });
            for (int g = p0; g < p1 && t > 0; ++g)
                progress.update(static_cast<double>(s) * n + g, total);
        }
        std::vector<double> &out = result[static_cast<std::size_t>(s)];
        out = kth;
        heap_sort(out.data(), n);
        simulation.jump(pairs);
    }
    generator = simulation;
    return true;
}

}  // namespace

std::vector<std::vector<double>> null_simulations(std::span<const double> pool, int nGenes, int k,
                                                  int nSimulations, Generator &generator,
                                                  Console::Progress &progress,
                                                  const EngineOptions &options) {
    std::vector<std::vector<double>> result(static_cast<std::size_t>(nSimulations > 0 ? nSimulations : 0),
                                            std::vector<double>(static_cast<std::size_t>(nGenes)));
    if (nGenes <= 0 || nSimulations <= 0 || pool.empty()) return result;
    if (options.plainKernels) {
        plain_simulations(pool, nGenes, k, nSimulations, generator, progress, result);
        return result;
    }
    WorkerPool workers(options.threads);
    if (!engine_simulations(pool, nGenes, k, nSimulations, generator, progress, workers, result))
        plain_simulations(pool, nGenes, k, nSimulations, generator, progress, result);
    return result;
}

}  // namespace varnolith
