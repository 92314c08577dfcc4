#include "null/classic_null.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "heaps/bounded_heap.hpp"
#include "engine/cache_aligned.hpp"
#include "random/pair_order.hpp"
#include "engine/strips.hpp"
#include "engine/worker_pool.hpp"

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
// The strips and rounds of strips.hpp. The draw of pair (j, J) of simulation
// s is a fixed position of the generator's sequence, so any stretch of it can
// be drawn by whichever worker needs it, from a generator jumped there. The
// tiles of round t draw strip t's rows for their columns past the strip,
// offer them to those heaps and keep the values that may still enter the
// strip's own heaps; a side task draws the pairs within the strip. Each draw
// is made once.
//
// A draw can only stand for one of the 32768 entries that u * nObtained / 2^15
// reaches, and the heaps only ever compare values. So each draw is stored as
// a 16-bit code of its value's rank among those entries (equal values, equal
// ranks), the heaps hold codes with the comparisons of the distance heap, and
// a heap's k-th smallest value is read back through its code at the end: the
// same heap moves as with the values themselves, in a fraction of the
// memory. The roots of the heaps are mirrored in one array, so that a row's
// values are tested against the roots of the next sixteen pseudo-genes with
// one vector compare; the common outcome, none beats its root, costs nothing
// more.

using strips::kLanes;
using strips::kRows;
using strips::kTileColumns;
using strips::Round;

// Four rows are drawn side by side, since one generator is bound by the
// latency of its multiply (measured on the machine named in strips.hpp).
constexpr int kRowsAtOnce = 4;
static_assert(kRows % kRowsAtOnce == 0);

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

template <class Key>
class SimulationEngine {
public:
    SimulationEngine(const DrawCodes &codes, int n, int k, int nSimulations, Console::Progress &progress,
                     std::vector<std::vector<double>> &result)
        : codes_(codes.codeOf.data()), values_(codes), n_(n), k_(k), progress_(progress), result_(result),
          total_(static_cast<double>(nSimulations) * n),
          ld_(static_cast<std::size_t>(strips::count_blocks(n)) * kLanes),
          heaps_(static_cast<std::size_t>(n) * static_cast<std::size_t>(k), 0),
          roots_(static_cast<std::size_t>(n), 0), kth_(static_cast<std::size_t>(n)),
          nextRow_(static_cast<std::size_t>(n)) {
        for (int b = 0; b < 2; ++b) {
            kept_[b].resize(kRows * ld_);
            masks_[b].resize(strips::mask_size(n));
            within_[b].resize(kRows * kRows);
        }
        for (int r = 0; r + 2 <= n; ++r)
            nextRow_[static_cast<std::size_t>(r)] = Generator::stride(static_cast<std::uint64_t>(n - r - 2));
    }

    // Simulation s from `simulation`, the generator at its first draw; the
    // result of the one simulated before is sorted beside its first round.
    // False when `cancel` stopped it.
    bool simulate(int s, const Generator &simulation, WorkerPool &workers, Cancellation &cancel) {
        s_ = s;
        simulation_ = simulation;
        if (!strips::run_rounds(n_, strips::Tiles::pastStrip, workers, cancel, *this)) return false;
        result_[static_cast<std::size_t>(s)] = kth_;
        unsorted_ = s;
        return true;
    }
    // The sort of the last simulation's result.
    void finish() {
        if (unsorted_ >= 0) heap_sort(result_[static_cast<std::size_t>(unsorted_)].data(), n_);
        unsorted_ = -1;
    }

    // The pairs within strip t, and the sort of the last simulation's result.
    int side_tasks(const Round &round) const { return (round.first < round.end) + (round.t == 0 && unsorted_ >= 0); }
    void side(const Round &round, int x) {
        if (x == 0 && round.first < round.end) among(round);
        else heap_sort(result_[static_cast<std::size_t>(unsorted_)].data(), n_);
    }
    void tile(const Round &round, int c);
    void own(const Round &round, int g);
    void round_done(const Round &round) {
        for (int g = round.ownFirst; g < round.ownEnd; ++g) progress_.update(static_cast<double>(s_) * n_ + g, total_);
    }

private:
    using Heap = CodeHeap<Key>;
    std::int16_t *heap(int g) { return heaps_.data() + static_cast<std::size_t>(g) * k_; }
    void among(const Round &round);
    int draw_rows(int jg, int j1, int width, Generator &next, std::int16_t (*rows)[kTileColumns]) const;
    void keep_own_row(const Round &round, int j, int c0, int c1, const std::int16_t *row);
    void offer_row(int j, int c0, int c1, const std::int16_t *row);

    const std::int16_t *codes_;
    const DrawCodes &values_;
    const int n_, k_;
    Console::Progress &progress_;
    std::vector<std::vector<double>> &result_;
    const double total_;
    const std::size_t ld_;
    int s_ = 0;
    int unsorted_ = -1;  // the simulation whose result is still to be sorted
    Generator simulation_{0};
    // Reused by every simulation without clearing: each refills its heaps
    // from slot 0, so with k <= nGenes - 1 nothing of an earlier one is read.
    CacheAlignedVector<std::int16_t> heaps_;
    CacheAlignedVector<std::int16_t> roots_;
    std::vector<double> kth_;
    // Per strip: the values of its rows' own heaps past it that the masks
    // mark (other entries are stale), and the values among its own rows.
    CacheAlignedVector<std::int16_t> kept_[2];
    CacheAlignedVector<std::uint16_t> masks_[2];
    std::vector<std::int16_t> within_[2];
    // From pair (r, c) to pair (r + 1, c): the n - r - 2 draws between them.
    std::vector<Generator::Stride> nextRow_;
};

// Strip t's rows offered to the heaps of tile c's columns past the strip,
// row after row, and the values of their own heaps kept.
template <class Key>
void SimulationEngine<Key>::tile(const Round &round, int c) {
    const int c0 = std::max(round.end, c * kTileColumns);
    const int c1 = std::min(n_, (c + 1) * kTileColumns);
    if (c0 >= c1) return;
    std::int16_t rows[kRowsAtOnce][kTileColumns];
    Generator next = simulation_;
    next.jump(pair_position(n_, round.first, c0));
    for (int jg = round.first; jg < round.end; jg += kRowsAtOnce) {
        const int nRows = draw_rows(jg, round.end, c1 - c0, next, rows);
        for (int q = 0; q < nRows; ++q) {
            keep_own_row(round, jg + q, c0, c1, rows[q]);
            offer_row(jg + q, c0, c1, rows[q]);
        }
    }
}

// Rows jg, jg + 1, ... (up to kRowsAtOnce, before j1) of a tile's `width`
// columns, `next` at the tile's first pair of row jg and left at that of the
// next row.
template <class Key>
int SimulationEngine<Key>::draw_rows(int jg, int j1, int width, Generator &next,
                                     std::int16_t (*rows)[kTileColumns]) const {
    if (width > kTileColumns) __builtin_unreachable();  // lets the compiler see the bound
    const int nRows = std::min(kRowsAtOnce, j1 - jg);
    static_assert(kRowsAtOnce == 4);  // the initialiser below
    Generator g[kRowsAtOnce] = {next, next, next, next};
    for (int q = 1; q < nRows; ++q) {
        g[q] = g[q - 1];
        g[q].advance(nextRow_[static_cast<std::size_t>(jg + q - 1)]);  // to (jg + q, c0)
    }
    if (jg + nRows < j1) {
        next = g[nRows - 1];
        next.advance(nextRow_[static_cast<std::size_t>(jg + nRows - 1)]);
    }
    if (nRows == kRowsAtOnce) {
        for (int x = 0; x < width; ++x)
            for (int q = 0; q < kRowsAtOnce; ++q) rows[q][x] = codes_[g[q].draw()];
    } else {
        for (int q = 0; q < nRows; ++q)
            for (int x = 0; x < width; ++x) rows[q][x] = codes_[g[q].draw()];
    }
    return nRows;
}

// The values of row j that may still enter heap j, marked and kept; a heap
// offered fewer than k values before its strip keeps everything.
template <class Key>
void SimulationEngine<Key>::keep_own_row(const Round &round, int j, int c0, int c1, const std::int16_t *row) {
    const bool all = round.first < k_;
    // The mirrored root: two cache lines for the strip's rows instead of one
    // per row's heap.
    const std::int16_t below = all ? 0 : roots_[static_cast<std::size_t>(j)];
    std::int16_t *keep = kept_[round.now()].data() + static_cast<std::size_t>(j - round.first) * ld_;
    std::uint16_t *mask = masks_[round.now()].data();
    for (int J = c0; J < c1; J += kLanes) {
        const int lanes = std::min(kLanes, c1 - J);
        const std::uint16_t m = strips::marked(row + (J - c0), lanes, all, below, Key{});
        mask[strips::mask_slot(static_cast<std::size_t>(J / kLanes), j - round.first)] = m;
        if (m) std::copy_n(row + (J - c0), lanes, keep + J);
    }
}

// Row j's values to the heaps of columns [c0, c1).
template <class Key>
void SimulationEngine<Key>::offer_row(int j, int c0, int c1, const std::int16_t *row) {
    if (j < k_) {
        for (int J = c0; J < c1; ++J) {
            Heap::add(heap(J), j, row[J - c0]);
            roots_[static_cast<std::size_t>(J)] = heap(J)[0];
        }
        return;
    }
    for (int J = c0; J < c1; J += kLanes)
        strips::offer_to_full(roots_.data(), J, row + (J - c0), std::min(kLanes, c1 - J), Key{},
                              [&](int to, std::int16_t code) {
                                  Heap::replace_root(heap(to), k_, code);
                                  return heap(to)[0];
                              });
}

// The pairs within strip t: row j's run j + 1 .. end - 1.
template <class Key>
void SimulationEngine<Key>::among(const Round &round) {
    const int j0 = round.first, j1 = round.end;
    std::int16_t *out = within_[round.now()].data();
    Generator at = simulation_;
    at.jump(row_start(n_, j0));
    for (int j = j0; j < j1; ++j) {
        std::int16_t *row = out + (j - j0) * kRows - j0;
        for (int J = j + 1; J < j1; ++J) row[J] = codes_[at.draw()];
        if (j + 1 < j1) at.jump(static_cast<std::uint64_t>(n_ - j1));  // to (j + 1, j + 2)
    }
}

// Heap g of strip t - 1: the values of the strip's rows before it, then its
// own row.
template <class Key>
void SimulationEngine<Key>::own(const Round &round, int g) {
    const int j0 = round.ownFirst, j1 = round.ownEnd;
    const std::int16_t *inside = within_[round.before()].data();
    std::int16_t *h = heap(g);
    for (int j = j0; j < g; ++j) Heap::offer(h, k_, j, inside[(j - j0) * kRows + (g - j0)]);
    const std::int16_t *mine = inside + (g - j0) * kRows - j0;
    for (int J = g + 1; J < j1; ++J) Heap::offer(h, k_, J - 1, mine[J]);
    const std::int16_t *keep = kept_[round.before()].data() + static_cast<std::size_t>(g - j0) * ld_;
    strips::for_each_marked(masks_[round.before()].data(), g - j0, static_cast<std::size_t>(strips::count_blocks(j1)),
                            static_cast<std::size_t>(strips::count_blocks(n_)),
                            [&](int J) { Heap::offer(h, k_, J - 1, keep[J]); });
    // Sorted, the heap would end with its largest value: the root.
    kth_[static_cast<std::size_t>(g)] = values_.value(h[0]);
}

// The simulations that `mine` names; the generator passes over the others.
template <class Key>
void engine_simulations(const DrawCodes &codes, int n, int k, int nSimulations, Generator &generator,
                        Console::Progress &progress, WorkerPool &workers, Cancellation &cancel,
                        std::vector<std::vector<double>> &result, const std::function<bool(int)> &mine) {
    SimulationEngine<Key> engine(codes, n, k, nSimulations, progress, result);
    for (int s = 0; s < nSimulations; ++s) {
        if (mine(s) && !engine.simulate(s, generator, workers, cancel)) return;
        generator.jump(pair_count(n));
    }
    engine.finish();
}

// Each rank's simulations (ranks::dealt), gathered, give every rank all.
void gather_simulations(RankGroup &group, std::vector<std::vector<double>> &result) {
    const int R = group.size();
    std::vector<double> mine;
    for (const std::size_t s : ranks::dealt(result.size(), &group))
        mine.insert(mine.end(), result[s].begin(), result[s].end());
    const auto all = ranks::all_gather(&group, std::span<const double>(mine), "null simulations");
    for (int q = 0; q < R; ++q) {
        auto from = all[static_cast<std::size_t>(q)].begin();
        for (const std::size_t s : ranks::dealt(result.size(), q, R)) {
            std::copy_n(from, result[s].size(), result[s].begin());
            from += static_cast<std::ptrdiff_t>(result[s].size());
        }
    }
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
    // With ranks, each simulates its share and every rank gets them all; if
    // any was asked to stop, all stop. The plain loops run whole on each.
    RankGroup *group = ranks::spread(options.ranks) ? options.ranks : nullptr;
    DrawCodes codes;
    const bool engine = !options.plainKernels && code_draws(pool, codes);
    if (!engine) {
        plain_simulations(pool, nGenes, k, nSimulations, generator, progress, cancel, result);
        if (group && ranks::any(group, cancel.stopped(), "stop")) cancel.stop();
        return result;
    }
    WorkerPool workers(options.threads);
    std::vector<unsigned char> dealtHere(result.size(), group ? 0 : 1);
    if (group)
        for (const std::size_t s : ranks::dealt(result.size(), group)) dealtHere[s] = 1;
    const std::function<bool(int)> mine = [&](int s) { return dealtHere[static_cast<std::size_t>(s)] != 0; };
    if (codes.signedZeros)
        engine_simulations<BySignedZeroRank>(codes, nGenes, k, nSimulations, generator, progress, workers, cancel,
                                             result, mine);
    else engine_simulations<ByRank>(codes, nGenes, k, nSimulations, generator, progress, workers, cancel, result, mine);
    if (group) {
        if (ranks::any(group, cancel.stopped(), "stop")) cancel.stop();
        else gather_simulations(*group, result);
    }
    return result;
}

}  // namespace varnolith
