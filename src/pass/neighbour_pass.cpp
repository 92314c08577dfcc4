#include "pass/neighbour_pass.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>

#include "heaps/bounded_heap.hpp"
#include "heaps/total_order.hpp"
#include "kernels/exact_pairs.hpp"
#include "kernels/pair_kernels.hpp"
#include "random/keyed_stream.hpp"
#include "random/pair_order.hpp"
#include "pass/list_merge.hpp"
#include "pass/pair_tail.hpp"
#include "pass/strip_share.hpp"
#include "kernels/pool_draws.hpp"
#include "kernels/screen_kernels.hpp"
#include "engine/strips.hpp"
#include "engine/worker_pool.hpp"

namespace varnolith {

PoolSize size_pool(int nGenes, int nRandom) {
    PoolSize s;
    s.nAsked = static_cast<int>(static_cast<std::uint32_t>(nRandom) * static_cast<std::uint32_t>(kPoolUnit));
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
template <Measure M>
void plain_pass(const PreparedRows &p, NeighbourPassResult &r, PoolSize pool, Generator &generator,
                Console::Progress &progress, Cancellation &cancel, PairTail *tail) {
    const int n = p.nGenes;
    const int k = r.k;
    const double factor = r.pool.empty() ? 0.0 : pool.samplingRatio * 0.000030517578125;
    for (int i = 0; i < n; ++i) {
        if (cancel.requested()) return;
        NeighbourRecord *li = r.list(i);
        for (int j = i + 1; j < n; ++j) {
            const double d = run_distance<M>(p, i, j);
            if constexpr (M == Measure::euclidean) {
                if (std::isfinite(d)) {
                    if (d > r.euclidMax) r.euclidMax = truncate_to_int(d);
                    if (r.euclidMin > d) r.euclidMin = truncate_to_int(d);
                }
            }
            offer(li, k, j - 1, d, j);
            offer(r.list(j), k, i, d, i);
            if (tail) {
                tail->count_defined(0, d < INFINITY);
                if (tail->bound() >= d) tail->part(0).push_back(d);
            }
            if (r.nObtained < pool.nAsked) {
                const double x = generator.draw() * factor;
                if (static_cast<long long>(x) <= 999) r.pool[static_cast<std::size_t>(r.nObtained++)] = d;
            }
        }
        NeighbourHeap::sort(li, k);
        if (tail) tail->settle();
        progress.update(i, n);
    }
}

// ---- The engine ----------------------------------------------------------
//
// Which pairs enter the pool depends on the draws alone, so the accepted
// pairs are found first, from jumped generators, and their distances are
// computed into their slots afterwards. The lists are filled by the strips
// and rounds of strips.hpp; a tile computes its distances a block of
// kBlockLanes partners at a time and keeps the own-row distances that can
// still enter their lists, so the distances stay in the core that computed
// them and a list's own step costs a handful of offers.

using strips::kRows;
using strips::mask_slot;
using strips::Round;
static_assert(kBlockLanes == strips::kLanes);  // a kernel block is a mask block

// Where the float32 screen pays; measured with the job benchmark on 20000
// genes, pearson, on a 15-core AMD EPYC (Zen 2) virtual machine: at 2
// samples every correlation is +1 or -1, the lists are all ties and the
// screen leaves nearly every pair to the exact values (0.51 s against 0.47 s
// for the exact kernel alone); from 3 samples on it gains 40 % (0.36 s
// against 0.59 s at 3 and 4 samples). The pairs that the screen leaves are
// computed eight at a time, which beat the exact kernel on the rows that
// hold them even at 16 pairs of 16.
constexpr int kScreenMinSamples = 3;
constexpr int kPrefetchedPairs = 128;  // per tile, their partners' rows asked for ahead

// A list's cache lines asked for, to be written.
inline void prefetch_list(const NeighbourRecord *list, int k) {
    constexpr std::uintptr_t kLine = 64;
    const auto first = reinterpret_cast<std::uintptr_t>(list) & ~(kLine - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(list + k);
    for (std::uintptr_t at = first; at < end; at += kLine) __builtin_prefetch(reinterpret_cast<const void *>(at), 1, 3);
}

bool use_screen(Measure m, int nSamples) {
    return nSamples >= kScreenMinSamples && screen_possible(m, nSamples);
}

// Pairs per task when the pool's pairs are picked out of the draws.
constexpr std::uint64_t kDrawsPerTask = 1 << 14;
constexpr std::uint64_t kDrawWave = 256;  // tasks looked at before asking whether the pool is full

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
    const std::uint64_t nTasks = (total + kDrawsPerTask - 1) / kDrawsPerTask;
    const AcceptedDraws scan = accepted_draws();
    const std::size_t asked = std::min(capacity, static_cast<std::size_t>(pool.nAsked));
    std::vector<std::vector<std::pair<int, int>>> found(kDrawWave);
    for (std::uint64_t first = 0; first < nTasks; first += kDrawWave) {
        const std::uint64_t count = std::min(kDrawWave, nTasks - first);
        workers.run(count, [&](std::size_t t) {
            const std::uint64_t begin = (first + t) * kDrawsPerTask;
            const std::uint64_t end = std::min(total, begin + kDrawsPerTask);
            std::uint32_t accepted[kDrawsPerTask];
            Generator g = generator;
            g.jump(begin);
            const std::size_t nAccepted =
                largest < 0 ? 0
                            : scan(g, static_cast<std::size_t>(end - begin), static_cast<std::uint32_t>(largest), accepted);
            auto &mine = found[t];
            mine.clear();
            for (std::size_t a = 0; a < nAccepted; ++a) {
                const std::uint64_t at = begin + accepted[a];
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

// The distances of pairs drawn at random, for the tail's guess of its bound:
// a fixed stream, since the result never depends on the guess.
template <Measure M>
std::vector<double> sample_distances(const PreparedRows &p, WorkerPool &workers) {
    constexpr std::size_t kSample = 16384, kPerTask = 1024;
    std::vector<double> out(p.nGenes > 1 ? kSample : 0);
    const auto n = static_cast<std::uint64_t>(p.nGenes);
    workers.run(out.size() / kPerTask, [&](std::size_t t) {
        KeyedStream stream(0x5A4D, t, 0);
        for (std::size_t s = t * kPerTask; s < (t + 1) * kPerTask; ++s) {
            const auto i = static_cast<int>(stream.next() % n);
            auto j = static_cast<int>(stream.next() % (n - 1));
            if (j >= i) ++j;
            out[s] = run_distance<M>(p, std::min(i, j), std::max(i, j));
        }
    });
    return out;
}

// Whether every distance of gene g to a gene that is so too is finite,
// whatever the partner: finite values within 1e100 of 0 (no product or
// square overflows), and for the correlations a sum of squares from 1e-100
// to 1e300 (no product of two underflows or overflows to 0 or inf, and the
// quotient is a correlation, within 1 but for rounding). The tail counts
// the defined pairs among such genes by the block, not by the value.
bool surely_defined(const PreparedRows &p, int g) {
    const double *row = p.rows[static_cast<std::size_t>(g)];
    for (int s = 0; s < p.nSamples; ++s)
        if (!(std::fabs(row[s]) <= 1e100)) return false;
    if (uses_centred_rows(p.measure)) {
        const double ss = p.sumsOfSquares[static_cast<std::size_t>(g)];
        if (!(ss >= 1e-100 && ss <= 1e300)) return false;
    }
    return true;  // ranks of finite values are finite
}

// The tail filter on one row of a whole block: the block's smallest value
// against the bound, one comparison for the sixteen lanes (there is no NaN
// among them, and the sign of a zero does not change the comparison). A
// block with a lane to keep (one in ten or so at a guessed bound) takes it
// from a bit mask, without a branch per lane.
inline void tail_block(const double *row, double bound, std::vector<double> &part) {
    using Values = strips::Vector<double>::Values;
    using Mask = strips::Vector<double>::Mask;
    Values least = strips::load(row);
    for (int l = 2; l < kBlockLanes; l += 2) {
        const Values v = strips::load(row + l);
        least = least < v ? least : v;
    }
    if (!(bound >= std::min(least[0], least[1]))) return;
    const Values b = Values{} + bound;
    unsigned bits = 0;
    for (int l = 0; l < kBlockLanes; l += 2) {
        const Mask keep = b >= strips::load(row + l);
        bits |= static_cast<unsigned>((keep[0] & 1) | (keep[1] & 2)) << l;
    }
    for (; bits != 0; bits &= bits - 1) part.push_back(row[__builtin_ctz(bits)]);
}

inline void tail_lanes(const double *row, int lanes, double bound, std::vector<double> &part) {
    for (int l = 0; l < lanes; ++l)
        if (bound >= row[l]) part.push_back(row[l]);
}

inline std::uint64_t count_defined(const double *row, int lanes) {
    std::uint64_t n = 0;
    for (int l = 0; l < lanes; ++l) n += row[l] < INFINITY;
    return n;
}

// Whether every distance of gene g is undefined whatever the partner, read
// from what the distance itself reads: a NaN among the values (or ranks),
// or, for the correlations, a row centred to zeros, whose products and sum
// of squares are 0 (or NaN) against any partner, so 0/0. A constant row
// keeps its defined distances under euclidean and spearman.
bool never_defined(const PreparedRows &p, int g) {
    const Measure m = kernel_measure(p.measure);
    const int s = p.nSamples;
    const double *row = p.rows[static_cast<std::size_t>(g)];
    const auto any_nan = [s](const double *x) { return std::any_of(x, x + s, [](double v) { return std::isnan(v); }); };
    if (m != Measure::spearman && any_nan(row)) return true;
    if (uses_ranks(m) && any_nan(p.rank_row(g))) return true;
    if (uses_centred_rows(m) && p.sumsOfSquares[static_cast<std::size_t>(g)] == 0 &&
        std::all_of(row, row + s, [](double v) { return v == 0; }))
        return true;
    return false;
}

// The rows the engine computes when some can never have a defined
// distance. Such a row offers +inf, which changes a list only among its
// first k offers, from the genes 0 to k: later, a full list's root is never
// above +inf. So the engine runs on the rows 0 to k and every row that can
// have a defined distance, in their order, and its lists are those of the
// whole table; a row left out offers nothing and its own list is that of
// its first k partners, all at +inf (far_list).
struct ComputedRows {
    std::vector<unsigned char> never;  // per gene of the run; empty: none left out
    std::vector<int> original;         // computed row -> gene of the run
    std::vector<double *> pointers;
    PreparedRows rows;

    bool all() const { return original.empty(); }
};

ComputedRows computed_rows(const PreparedRows &p, int k, WorkerPool &workers) {
    ComputedRows c;
    const int n = p.nGenes;
    std::vector<unsigned char> never(static_cast<std::size_t>(n));
    constexpr int kGenesPerTask = 4096;
    workers.run(static_cast<std::size_t>((n + kGenesPerTask - 1) / kGenesPerTask), [&](std::size_t t) {
        const int first = static_cast<int>(t) * kGenesPerTask;
        for (int g = first; g < std::min(n, first + kGenesPerTask); ++g)
            never[static_cast<std::size_t>(g)] = never_defined(p, g);
    });
    std::vector<int> original;
    for (int g = 0; g < n; ++g)
        if (g <= k || !never[static_cast<std::size_t>(g)]) original.push_back(g);
    if (static_cast<int>(original.size()) == n) return c;
    c.never = std::move(never);
    c.original = std::move(original);
    const std::size_t nRows = c.original.size(), s = static_cast<std::size_t>(p.nSamples);
    c.rows.measure = p.measure;
    c.rows.nGenes = static_cast<int>(nRows);
    c.rows.nSamples = p.nSamples;
    c.rows.spearmanFactor = p.spearmanFactor;
    c.pointers.resize(nRows);
    if (!p.sumsOfSquares.empty()) c.rows.sumsOfSquares.resize(nRows);
    if (!p.ranks.empty()) c.rows.ranks.resize(nRows * s);
    workers.run((nRows + kGenesPerTask - 1) / kGenesPerTask, [&](std::size_t t) {
        for (std::size_t r = t * kGenesPerTask; r < std::min(nRows, (t + 1) * kGenesPerTask); ++r) {
            const int g = c.original[r];
            c.pointers[r] = p.rows[static_cast<std::size_t>(g)];
            if (!p.sumsOfSquares.empty()) c.rows.sumsOfSquares[r] = p.sumsOfSquares[static_cast<std::size_t>(g)];
            if (!p.ranks.empty()) std::copy_n(p.rank_row(g), s, c.rows.ranks.data() + r * s);
        }
    });
    c.rows.rows = c.pointers;
    return c;
}

// The list of a gene past k every distance of which is undefined: its first
// k partners, genes 0 to k - 1, at +inf, in the order the heap leaves them.
std::vector<NeighbourRecord> far_list(int k) {
    std::vector<NeighbourRecord> list(static_cast<std::size_t>(k));
    for (int q = 0; q < k; ++q) offer(list.data(), k, q, INFINITY, q);
    NeighbourHeap::sort(list.data(), k);
    return list;
}

// The computed rows' lists, in the first of r's slots, moved to their genes'
// slots and renamed, and every gene left out given far_list. From the last
// row down, since a row's gene is never before the row.
void spread_lists(const ComputedRows &c, NeighbourPassResult &r, int nGenes) {
    const int k = r.k;
    const std::vector<NeighbourRecord> far = far_list(k);
    int next = nGenes;  // the first gene already filled
    for (int row = static_cast<int>(c.original.size()) - 1; row >= 0; --row) {
        const int g = c.original[static_cast<std::size_t>(row)];
        for (int h = g + 1; h < next; ++h) std::copy(far.begin(), far.end(), r.list(h));
        NeighbourRecord *to = r.list(g);
        std::copy_backward(r.list(row), r.list(row) + k, to + k);
        for (int t = 0; t < k; ++t) to[t].index = c.original[static_cast<std::size_t>(to[t].index)];
        next = g;
    }
}

// The lists' side of the rounds; the pool is filled apart.
template <Measure M>
class ListEngine {
public:
    // `original` names the run's gene of each row when p holds only some
    // (computed_rows), so that the progress climbs over all `total` genes.
    // With a share of the strips, the engine computes only this rank's and
    // logs every offer that changes a list (list_merge.hpp); `group` and
    // `asked` are then the ranks and the caller's cancellation.
    ListEngine(const PreparedRows &p, NeighbourPassResult &r, Console::Progress &progress, PairTail *tail,
               const ParallelFor &each, std::span<const int> original, int total, const StripShare &share,
               ListLogs *logs, RankGroup *group = nullptr, Cancellation *asked = nullptr)
        : p_(p), r_(r), progress_(progress), tail_(tail), original_(original), total_(total), share_(share),
          logs_(logs), n_(p.nGenes), k_(r.k),
          panels_(partner_rows(p)),
          kernel_(block_kernel(p.measure)), ld_(static_cast<std::size_t>(panels_.padded_genes())),
          bounds_(static_cast<std::size_t>(strips::count_tiles(n_))), roots_(ld_, 0.0),
          screening_(use_screen(p.measure, p.nSamples)), screen_(screening_ ? make_screen(p, each) : ScreenPanels{}),
          screenKernel_(screening_ ? screen_blocks_kernel(p.measure) : nullptr),
          rootCuts_(screening_ ? ld_ : 0, INFINITY), each_(each), group_(group), asked_(asked),
          cap_(logs ? ld_ : 0, INFINITY),
          exchanges_(logs ? exchange_rounds(share, n_) : std::vector<unsigned char>{}) {
        for (int b = 0; b < 2; ++b) {
            kept_[b] = aligned_zeros<double>(kRows * ld_, each);
            masks_[b].resize(strips::mask_size(n_));
        }
        if (tail_) {
            doubtful_.resize(static_cast<std::size_t>(n_));
            doubtfulBlock_.assign(static_cast<std::size_t>(strips::count_blocks(n_)), 0);
            for (int g = 0; g < n_; ++g) {
                doubtful_[static_cast<std::size_t>(g)] = !surely_defined(p, g);
                doubtfulBlock_[static_cast<std::size_t>(g / kBlockLanes)] |= doubtful_[static_cast<std::size_t>(g)];
            }
        }
    }

    int side_tasks(const Round &) const { return 0; }
    void side(const Round &, int) {}
    void tile(const Round &round, int c);
    void own(const Round &round, int g);
    void round_done(const Round &round) {
        if (tail_) tail_->settle();
        if (static_cast<std::size_t>(round.t) < exchanges_.size() && exchanges_[static_cast<std::size_t>(round.t)])
            exchange_roots(round.ownEnd);
        for (int g = round.ownFirst; g < round.ownEnd; ++g) {
            if (original_.empty()) {
                progress_.update(g, n_);
                continue;
            }
            // The genes left out after row g count as done with it.
            const int last = g + 1 < n_ ? original_[static_cast<std::size_t>(g + 1)] : total_;
            for (int j = original_[static_cast<std::size_t>(g)]; j < last; ++j) progress_.update(j, total_);
        }
    }
    void euclidean_bounds();
    bool stopping() const { return stopping_; }
    std::uint64_t exact_total() const {
        std::uint64_t sum = 0;
        for (const Bounds &b : bounds_) sum += b.exactPairs;
        return sum;
    }

private:
    struct alignas(kCacheLine) Bounds {  // one line per tile: updated in its inner loop
        double low = INFINITY, high = -INFINITY;
        std::uint64_t exactPairs = 0;
    };
    using Need = std::uint16_t[kRows];  // per row of a block, the lanes computed exactly

    void screen_tile(const Round &round, int c0, int c1, const double *below, Bounds &b,
                     double (*scratch)[kRows * kBlockLanes], std::uint64_t *live, Need *need);
    void keep_own_rows(const Round &round, int j0, int lanes, int rows, std::uint64_t live,
                       const double *scratch, const double *below);
    void offer_to_lists(const Round &round, int j0, int lanes, std::uint64_t live, const double *scratch);
    void offer_to_tail(const Round &round, int c, int j0, int lanes, int rows, const double *scratch,
                       std::uint64_t &defined);
    void offer_screened_to_tail(int c, int lanes, int rows, std::uint64_t live, const Need &need,
                                const double *scratch, std::uint64_t &defined);
    // The log buffers of tile c's tasks and of an own step's group.
    static int tile_log(int c) { return c; }
    int own_log(const Round &round, int g) const { return strips::count_tiles(n_) + (g - round.ownFirst) / strips::kOwnGroup; }
    void log(int buffer, int g, double d, int from) {
        if (logs_) logs_->log(buffer, g, d, from);
    }
    // An offer of the own step, logged when it changes the list; with ranks,
    // one not below the list's cap is passed over.
    void offer_own(int buffer, NeighbourRecord *list, int g, int offered, double d, int from) {
        if (logs_) {
            if (offered >= k_ && !(d < cap_[static_cast<std::size_t>(g)])) return;
            if (offered < k_ || list[0].distance > d) log(buffer, g, d, from);
        }
        offer(list, k_, offered, d, from);
    }
    // What the engine compares offers to list j with: its root, or with
    // ranks its cap when that is lower.
    double capped(int j, double root) const {
        return logs_ ? std::min(root, cap_[static_cast<std::size_t>(j)]) : root;
    }
    void set_root(int j, double root) {
        root = capped(j, root);
        roots_[static_cast<std::size_t>(j)] = root;
        if (screening_) rootCuts_[static_cast<std::size_t>(j)] = screen_.bound.lower_cut(root);
    }

    const PreparedRows &p_;
    NeighbourPassResult &r_;
    Console::Progress &progress_;
    PairTail *tail_;  // none: no tail asked for
    const std::span<const int> original_;
    const int total_;
    const StripShare share_;
    ListLogs *logs_;  // none: the whole pass on this rank
    // Genes, and blocks of kBlockLanes genes, whose distances may be
    // undefined: only there are the defined ones counted one by one.
    std::vector<unsigned char> doubtful_, doubtfulBlock_;
    const int n_, k_;
    // The exact kernels' row side; a block's panel is filled from the
    // prepared rows where a kernel needs it, so the pass holds no second
    // copy of the table.
    const PartnerPanels panels_;
    const BlockKernel kernel_;
    const std::size_t ld_;
    // Per strip: the distances among its own rows, all of them, and those of
    // its rows' own lists beyond it that the masks mark; every other entry
    // is stale.
    AlignedDoubles kept_[2];
    CacheAlignedVector<std::uint16_t> masks_[2];
    std::vector<Bounds> bounds_;
    // The root distance of every list that still takes offers from other
    // strips, side by side.
    CacheAlignedVector<double> roots_;
    // The float32 screen, where it pays: a block's pairs past the strip are
    // computed in float32 first, and exactly only where the screen cannot
    // prove that the exact value clears every threshold that would read it.
    // rootCuts_ holds each root's cut beside the roots, +inf past the last
    // gene.
    const bool screening_;
    const ScreenPanels screen_;
    const ScreenBlocksKernel screenKernel_;
    CacheAlignedVector<float> rootCuts_;
    // With ranks: per list, its cap from the last exchange of the ranks'
    // lists (exchange_roots), and the rounds the exchanges follow.
    const ParallelFor each_;
    RankGroup *group_;
    Cancellation *asked_;
    std::vector<double> cap_;
    // The exchanges' buffers, kept from one to the next.
    std::vector<double> capSlots_;
    std::vector<std::uint32_t> capHeld_;
    std::vector<std::byte> capSend_;
    const std::vector<unsigned char> exchanges_;  // per round: whether an exchange follows it
    bool stopping_ = false;

    static std::vector<unsigned char> exchange_rounds(const StripShare &share, int n);
    void exchange_roots(int firstOpen);
};

// With ranks, an offer not below the one-process list's root at that point
// would not change that list, and may pass over this rank's too (which
// remains a heap of some of the earlier offers, so its root never falls
// below the one-process one). The ranks pool their lists now and then into
// such a cap of every list (exchange_roots), so that each one's lists
// screen and log about as little as the one-process lists would: after
// whole snake cycles of strips (2 R strips, which share the pairs evenly),
// 1, 2, 4, 8, ... cycles in, as the roots fall fastest early.
template <Measure M>
std::vector<unsigned char> ListEngine<M>::exchange_rounds(const StripShare &share, int n) {
    const int cycle = 2 * share.ranks;
    const int nStrips = strips::count_strips(n);
    const int cycles = (nStrips - share.sharedStrips) / cycle;
    std::vector<unsigned char> after(static_cast<std::size_t>(nStrips + 1), 0);
    for (int c = 1; c <= cycles; c *= 2) after[static_cast<std::size_t>(share.sharedStrips - 1 + c * cycle)] = 1;
    return after;
}

// The `size` smallest of two ascending blocks into `into`, ascending.
inline void merge_smallest(const double *a, const double *b, double *into, std::size_t size) {
    for (std::size_t i = 0, j = 0, o = 0; o < size; ++o) into[o] = b[j] < a[i] ? b[j++] : a[i++];
}

// Between rounds, on every rank at once: each list's cap lowered to the
// k-th smallest distance that any rank's list holds, and the caller asked
// whether to stop (all stop if any is asked). Every rank's lists hold the k
// smallest of its own offers so far, so the k-th smallest over all of them
// is the one-process list's root once every strip before this round has
// offered: a cap on every later offer. Each offer counts once, and a
// distance that is not a number caps nothing.
//
// Each rank sends its part of every list to the rank of the list's block
// (rank_block_start), which merges the parts of its block on its workers;
// the caps alone then go to every rank. A part holds only the distances
// below the list's cap: the caps only fall, so the others cannot lower it
// (if the k-th smallest over all parts is not below the cap, fewer than k
// are, and the cap stays). That leaves about a rank's share of each list.
template <Measure M>
void ListEngine<M>::exchange_roots(int firstOpen) {
    const auto k = static_cast<std::size_t>(k_);
    const int R = share_.ranks;
    constexpr int kGenesPerTask = 1024;
    const auto tasks = [](int genes) { return static_cast<std::size_t>((genes + kGenesPerTask - 1) / kGenesPerTask); };
    const auto genes_of = [&](int q) { return rank_block_start(n_, R, q + 1) - rank_block_start(n_, R, q); };
    capSlots_.resize(static_cast<std::size_t>(n_) * k);
    capHeld_.resize(static_cast<std::size_t>(n_));
    each_(tasks(n_), [&](std::size_t t) {
        const int g0 = static_cast<int>(t) * kGenesPerTask, g1 = std::min(n_, g0 + kGenesPerTask);
        for (int j = g0; j < g1; ++j) {
            double *block = capSlots_.data() + static_cast<std::size_t>(j) * k;
            const NeighbourRecord *list = r_.list(j);
            const double cap = cap_[static_cast<std::size_t>(j)];
            std::uint32_t held = 0;
            // A list whose gene's own step is done takes no more offers:
            // it needs no cap.
            if (j >= firstOpen)
                for (std::size_t q = 0; q < k; ++q)
                    if (list[q].distance < cap && counts_in_list(share_, n_, j, list[q].index))
                        block[held++] = list[q].distance;
            std::sort(block, block + held);
            capHeld_[static_cast<std::size_t>(j)] = held;
        }
    });
    // For each rank, the counts of its block's genes, then their distances.
    std::vector<std::size_t> counts(static_cast<std::size_t>(R)), sectionAt(static_cast<std::size_t>(R)),
        valuesAt(static_cast<std::size_t>(n_));
    std::size_t total = 0;
    for (int q = 0, j = 0; q < R; ++q) {
        const std::size_t first = total;
        sectionAt[static_cast<std::size_t>(q)] = first;
        total += static_cast<std::size_t>(genes_of(q)) * sizeof(std::uint32_t);
        for (const int end = rank_block_start(n_, R, q + 1); j < end; ++j) {
            valuesAt[static_cast<std::size_t>(j)] = total;
            total += capHeld_[static_cast<std::size_t>(j)] * sizeof(double);
        }
        counts[static_cast<std::size_t>(q)] = total - first;
    }
    capSend_.resize(total);
    each_(static_cast<std::size_t>(R), [&](std::size_t q) {
        const int from = rank_block_start(n_, R, static_cast<int>(q)), end = rank_block_start(n_, R, static_cast<int>(q) + 1);
        std::byte *header = capSend_.data() + sectionAt[q];
        for (int j = from; j < end; ++j) {
            const std::uint32_t held = capHeld_[static_cast<std::size_t>(j)];
            std::memcpy(header + static_cast<std::size_t>(j - from) * sizeof held, &held, sizeof held);
            std::memcpy(capSend_.data() + valuesAt[static_cast<std::size_t>(j)],
                        capSlots_.data() + static_cast<std::size_t>(j) * k, held * sizeof(double));
        }
    });
    const RankParts parts = group_->all_to_all(capSend_, counts, "list caps");

    // This rank's block: per gene, the k-th smallest over the ranks' parts;
    // one more value says whether this rank was asked to stop.
    const int genes = genes_of(share_.rank);
    std::vector<std::vector<std::size_t>> at(static_cast<std::size_t>(R), std::vector<std::size_t>(static_cast<std::size_t>(genes)));
    for (int q = 0; q < R; ++q) {
        const std::span<const std::byte> part = parts.of(q);
        std::size_t offset = static_cast<std::size_t>(genes) * sizeof(std::uint32_t);
        for (int g = 0; g < genes; ++g) {
            std::uint32_t held = 0;
            std::memcpy(&held, part.data() + static_cast<std::size_t>(g) * sizeof held, sizeof held);
            at[static_cast<std::size_t>(q)][static_cast<std::size_t>(g)] = offset;
            offset += held * sizeof(double);
        }
    }
    std::vector<double> caps(static_cast<std::size_t>(genes) + 1);
    each_(tasks(genes), [&](std::size_t t) {
        std::vector<double> merged(k), part(k), next(k);
        const int g0 = static_cast<int>(t) * kGenesPerTask, g1 = std::min(genes, g0 + kGenesPerTask);
        for (int g = g0; g < g1; ++g) {
            std::fill(merged.begin(), merged.end(), INFINITY);
            for (int q = 0; q < R; ++q) {
                const std::span<const std::byte> bytes = parts.of(q);
                std::uint32_t held = 0;
                std::memcpy(&held, bytes.data() + static_cast<std::size_t>(g) * sizeof held, sizeof held);
                std::memcpy(part.data(), bytes.data() + at[static_cast<std::size_t>(q)][static_cast<std::size_t>(g)],
                            held * sizeof(double));
                std::fill(part.begin() + held, part.end(), INFINITY);
                merge_smallest(merged.data(), part.data(), next.data(), k);
                merged.swap(next);
            }
            caps[static_cast<std::size_t>(g)] = merged[k - 1];
        }
    });
    caps[static_cast<std::size_t>(genes)] = asked_ && asked_->requested() ? -INFINITY : INFINITY;
    const auto all = ranks::all_gather(group_, std::span<const double>(caps), "list caps");
    for (const std::span<const double> block : all)
        if (block.back() == -INFINITY) {
            stopping_ = true;
            if (asked_) asked_->stop();
        }
    each_(static_cast<std::size_t>(R), [&](std::size_t q) {
        const int from = rank_block_start(n_, R, static_cast<int>(q));
        const std::span<const double> block = all[q];
        for (std::size_t g = 0; g + 1 < block.size(); ++g) {
            const int j = from + static_cast<int>(g);
            if (j < firstOpen) continue;
            double &cap = cap_[static_cast<std::size_t>(j)];
            cap = std::min(cap, block[g]);
            set_root(j, roots_[static_cast<std::size_t>(j)]);
        }
    });
}

// Distances of strip t's rows with the columns of tile c, a block at a time,
// offered to the lists of the columns past the strip. With the screen, every
// block is screened first and the pairs it leaves are computed together, so
// that the exact sums run eight pairs at a time; a block's screen reads only
// its own columns' roots, which only its own offers change, the tile's
// Euclidean extremes, which only widen, and the tail's bound, which only
// changes between rounds, so screening ahead is safe.
template <Measure M>
void ListEngine<M>::tile(const Round &round, int c) {
    if (!share_.computes(round.t)) return;
    const int i0 = round.first, i1 = round.end;
    const int c0 = c * strips::kTileColumns, c1 = std::min(n_, c0 + strips::kTileColumns);
    Bounds &b = bounds_[static_cast<std::size_t>(c)];
    // What an own-row distance must be below to be kept, the mirrored roots
    // read side by side rather than one list each; a list offered fewer than
    // k distances before its strip keeps everything.
    double below[kRows];
    for (int rr = 0; rr < i1 - i0; ++rr) below[rr] = i0 < k_ ? INFINITY : roots_[static_cast<std::size_t>(i0 + rr)];
    std::fill_n(masks_[round.now()].data() + mask_slot(static_cast<std::size_t>(c0 / kBlockLanes), 0),
                kRows * strips::kTileBlocks, std::uint16_t{0});
    // Every list past the strip is full once its first row is k or more; the
    // screen's cuts for the rows' own lists are fixed for the tile, as the
    // roots they come from. A row the screen leaves out keeps a mask of 0.
    const bool screened = screening_ && i0 >= k_;
    double scratch[strips::kTileBlocks][kRows * kBlockLanes];
    std::uint64_t live[strips::kTileBlocks];  // per block, the rows with exact values in scratch
    Need need[strips::kTileBlocks];
    if (screened) {
        // The lists of the tile's columns past the strip, which its offers
        // update, asked for while it is screened: spread over the whole
        // lists' array, they come from beyond the second-level cache.
        for (int j = std::max(c0, i1); j < c1; ++j) prefetch_list(r_.list(j), k_);
        screen_tile(round, c0, c1, below, b, scratch, live, need);
    }
    PairTail *const tail = share_.keeps(round.t, c) ? tail_ : nullptr;
    std::uint64_t defined = 0;
    for (int j0 = c0; j0 < c1; j0 += kBlockLanes) {
        const int t = (j0 - c0) / kBlockLanes;
        const int lanes = std::min(c1 - j0, kBlockLanes);
        const int rows = std::min(i1, j0 + lanes - 1) - i0;  // rows with a partner in the block
        if (rows <= 0) continue;
        const bool exact = !screened || j0 < i1;
        if (exact) {
            kernel_(fill_block(panels_, p_, j0 / kBlockLanes), i0, rows, 0, scratch[t], kBlockLanes);
            live[t] = rows == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << rows) - 1;
            for (int rr = 0; rr < rows; ++rr) b.exactPairs += static_cast<std::uint64_t>(j0 + lanes - std::max(j0, i0 + rr + 1));
        }
        if constexpr (M == Measure::euclidean) {
            for (std::uint64_t w = live[t]; w != 0; w &= w - 1) {
                const int rr = __builtin_ctzll(w);
                for (int j = std::max(j0, i0 + rr + 1); j < j0 + lanes; ++j) {
                    const double d = scratch[t][rr * kBlockLanes + (j - j0)];
                    if (std::isfinite(d)) {
                        b.low = std::min(b.low, d);
                        b.high = std::max(b.high, d);
                    }
                }
            }
        }
        if (tail && exact) offer_to_tail(round, c, j0, lanes, rows, scratch[t], defined);
        else if (tail) offer_screened_to_tail(c, lanes, rows, live[t], need[t], scratch[t], defined);
        keep_own_rows(round, j0, lanes, rows, live[t], scratch[t], below);
        if (j0 >= i1) offer_to_lists(round, j0, lanes, live[t], scratch[t]);
    }
    if (tail) tail->count_defined(static_cast<std::size_t>(c), defined);
}

// The distances of the tile's blocks past the strip: exact where the screen
// asks, +inf elsewhere, which is never below a threshold that reads it;
// live[t] gets the rows of block t with any exact value, need[t] their
// lanes. A block whose every row needs some (the first strips, whose lists
// are far from their final roots) takes the exact kernel whole.
template <Measure M>
void ListEngine<M>::screen_tile(const Round &round, int c0, int c1, const double *below, Bounds &b,
                                double (*scratch)[kRows * kBlockLanes], std::uint64_t *live, Need *need) {
    const int i0 = round.first, rows = round.end - round.first;
    const std::uint64_t allRows = rows == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << rows) - 1;
    float rowCut[kRows];
    for (int rr = 0; rr < rows; ++rr) rowCut[rr] = screen_.bound.lower_cut(below[rr]);
    // Cuts every column shares: the tail keeps what is not above its bound,
    // so a pair is left out only when provably above it; the tile's exact
    // Euclidean extremes stay exact.
    // A tail that keeps nothing (no simulations: its bound is NaN) asks for
    // no exact value.
    const double tailBound = tail_ ? tail_->bound() : NAN;
    float columnCut =
        std::isnan(tailBound) ? -INFINITY : screen_.bound.lower_cut(std::nextafter(tailBound, INFINITY));
    float upCut = INFINITY;
    if constexpr (M == Measure::euclidean) {
        columnCut = std::max(columnCut, screen_.bound.lower_cut(b.low));
        upCut = screen_.bound.upper_cut(b.high);
    }
    // The whole tile's blocks in one call, so that the kernel can hold two
    // of them against each row it loads; the cuts past the last gene are
    // +inf (rootCuts_), and those lanes' bits are dropped below.
    const int firstColumn = std::max(c0, round.end);
    if (firstColumn >= c1) return;
    const int t0 = (firstColumn - c0) / kBlockLanes;
    const int nBlocks = (c1 - firstColumn + kBlockLanes - 1) / kBlockLanes;
    float colCut[strips::kTileColumns];
    for (int q = 0; q < nBlocks * kBlockLanes; ++q)
        colCut[q] = std::max(rootCuts_[static_cast<std::size_t>(firstColumn + q)], columnCut);
    screenKernel_(screen_, i0, rows, firstColumn / kBlockLanes, nBlocks, rowCut, colCut, upCut, need[t0], kRows);
    constexpr int kMost = strips::kTileBlocks * kRows * kBlockLanes;
    int from[kMost], to[kMost];
    std::uint16_t at[kMost];
    int nPairs = 0;
    for (int j0 = firstColumn; j0 < c1; j0 += kBlockLanes) {
        const int t = (j0 - c0) / kBlockLanes;
        const int lanes = std::min(c1 - j0, kBlockLanes);
        const std::uint16_t valid = static_cast<std::uint16_t>((1u << lanes) - 1);
        live[t] = 0;
        for (int rr = 0; rr < rows; ++rr) {
            need[t][rr] &= valid;
            if (need[t][rr]) live[t] |= std::uint64_t{1} << rr;
        }
        if (live[t] == allRows) {
            kernel_(fill_block(panels_, p_, j0 / kBlockLanes), i0, rows, 0, scratch[t], kBlockLanes);
            std::fill_n(need[t], rows, valid);
            b.exactPairs += static_cast<std::uint64_t>(rows * lanes);
            continue;
        }
        for (std::uint64_t w = live[t]; w != 0; w &= w - 1) {
            const int rr = __builtin_ctzll(w);
            std::fill_n(scratch[t] + rr * kBlockLanes, kBlockLanes, INFINITY);
            for (unsigned m = need[t][rr]; m != 0; m &= m - 1) {
                const int l = __builtin_ctz(m);
                // While the next blocks are screened; more would not stay
                // in the second-level cache.
                if (nPairs < kPrefetchedPairs) prefetch_partner<M>(p_, j0 + l);
                from[nPairs] = i0 + rr;
                to[nPairs] = j0 + l;
                at[nPairs++] = static_cast<std::uint16_t>(t * kRows * kBlockLanes + rr * kBlockLanes + l);
            }
        }
    }
    exact_pairs<M>(p_, from, to, nPairs, scratch[0], at);
    b.exactPairs += static_cast<std::uint64_t>(nPairs);
}

// The block's pairs (i, j), i < j, that are not above the tail's bound, to
// the tile's part; the bound only changes between rounds.
template <Measure M>
void ListEngine<M>::offer_to_tail(const Round &round, int c, int j0, int lanes, int rows, const double *scratch,
                                  std::uint64_t &defined) {
    std::vector<double> &part = tail_->part(static_cast<std::size_t>(c));
    const double bound = tail_->bound();
    const bool doubtfulColumns = doubtfulBlock_[static_cast<std::size_t>(j0 / kBlockLanes)];
    for (int rr = 0; rr < rows; ++rr) {
        const int first = std::max(j0, round.first + rr + 1);
        const int count = j0 + lanes - first;
        const double *row = scratch + rr * kBlockLanes + (first - j0);
        if (first == j0 && lanes == kBlockLanes) tail_block(row, bound, part);
        else tail_lanes(row, count, bound, part);
        if (doubtfulColumns || doubtful_[static_cast<std::size_t>(round.first + rr)])
            defined += count_defined(row, count);
        else
            defined += static_cast<std::uint64_t>(count);
    }
}

// The same for a screened block past the strip, where every lane is a pair:
// only the exact lanes can be within the bound, and a lane the screen cleared
// is defined (its float32 value is a number, so neither row is one the
// screen leaves to the exact values for being undefined or out of scale).
template <Measure M>
void ListEngine<M>::offer_screened_to_tail(int c, int lanes, int rows, std::uint64_t live, const Need &need,
                                           const double *scratch, std::uint64_t &defined) {
    std::vector<double> &part = tail_->part(static_cast<std::size_t>(c));
    const double bound = tail_->bound();
    defined += static_cast<std::uint64_t>(rows * lanes);
    for (std::uint64_t w = live; w != 0; w &= w - 1) {
        const int rr = __builtin_ctzll(w);
        const double *row = scratch + rr * kBlockLanes;
        if (lanes == kBlockLanes) tail_block(row, bound, part);
        else tail_lanes(row, lanes, bound, part);
        for (unsigned m = need[rr]; m != 0; m &= m - 1) defined -= !(row[__builtin_ctz(m)] < INFINITY);
    }
}

// Within the strip every distance is kept for the own step; past it, the
// ones the masks mark.
template <Measure M>
void ListEngine<M>::keep_own_rows(const Round &round, int j0, int lanes, int rows, std::uint64_t live,
                                  const double *scratch, const double *below) {
    double *kept = kept_[round.now()].get();
    const std::size_t block = static_cast<std::size_t>(j0 / kBlockLanes);
    auto to = [&](int rr) { return kept + static_cast<std::size_t>(rr) * ld_ + static_cast<std::size_t>(j0); };
    if (j0 < round.end) {
        for (int rr = 0; rr < rows; ++rr) std::copy_n(scratch + rr * kBlockLanes, lanes, to(rr));
        return;
    }
    std::uint16_t *mask = masks_[round.now()].data();
    for (std::uint64_t w = live; w != 0; w &= w - 1) {
        const int rr = __builtin_ctzll(w);
        const double *row = scratch + rr * kBlockLanes;
        const std::uint16_t m = strips::marked(row, lanes, round.first < k_, below[rr], heaps::ByValue{});
        mask[mask_slot(block, rr)] = m;
        if (m) std::copy_n(row, lanes, to(rr));
    }
}

// The block's distances to the lists of its columns, rows in order.
template <Measure M>
void ListEngine<M>::offer_to_lists(const Round &round, int j0, int lanes, std::uint64_t live,
                                   const double *scratch) {
    for (std::uint64_t w = live; w != 0; w &= w - 1) {
        const int rr = __builtin_ctzll(w);
        const int from = round.first + rr;
        const double *row = scratch + rr * kBlockLanes;
        if (from < k_) {
            for (int j = j0; j < j0 + lanes; ++j) {
                NeighbourRecord *list = r_.list(j);
                NeighbourHeap::add(list, from, NeighbourRecord{row[j - j0], from});
                log(tile_log(j / strips::kTileColumns), j, row[j - j0], from);
                set_root(j, list[0].distance);
            }
            continue;
        }
        strips::offer_to_full(roots_.data(), j0, row, lanes, heaps::ByValue{}, [&](int j, double d) {
            NeighbourRecord *list = r_.list(j);
            NeighbourHeap::replace_root(list, k_, NeighbourRecord{d, from});
            log(tile_log(j / strips::kTileColumns), j, d, from);
            const double root = capped(j, list[0].distance);
            if (screening_) rootCuts_[static_cast<std::size_t>(j)] = screen_.bound.lower_cut(root);
            return root;
        });
    }
}

// Gene g of strip t - 1: the strip's rows before it, then its own row; its
// list is then complete and sorted.
template <Measure M>
void ListEngine<M>::own(const Round &round, int g) {
    if (!share_.computes(round.t - 1)) return;
    const int i0 = round.ownFirst, i1 = round.ownEnd;
    const double *kept = kept_[round.before()].get();
    NeighbourRecord *list = r_.list(g);
    const int buffer = own_log(round, g);
    for (int i = i0; i < g; ++i)
        offer_own(buffer, list, g, i, kept[static_cast<std::size_t>(i - i0) * ld_ + static_cast<std::size_t>(g)], i);
    const double *row = kept + static_cast<std::size_t>(g - i0) * ld_;
    for (int j = g + 1; j < i1; ++j) offer_own(buffer, list, g, j - 1, row[j], j);
    strips::for_each_marked(masks_[round.before()].data(), g - i0,
                            static_cast<std::size_t>(strips::count_blocks(i1)),
                            static_cast<std::size_t>(panels_.nBlocks),
                            [&](int j) { offer_own(buffer, list, g, j - 1, row[j], j); });
    NeighbourHeap::sort(list, k_);
}

// The serial rule, fed each tile's extremes: the bounds it leaves depend on
// nothing else.
template <Measure M>
void ListEngine<M>::euclidean_bounds() {
    for (const Bounds &b : bounds_) {
        for (const double d : {b.high, b.low}) {
            if (!std::isfinite(d)) continue;
            if (d > r_.euclidMax) r_.euclidMax = truncate_to_int(d);
            if (r_.euclidMin > d) r_.euclidMin = truncate_to_int(d);
        }
    }
}

// The pool's distances; a pair with a gene marked in `never` is +inf
// without being computed.
template <Measure M>
void fill_pool(const PreparedRows &p, const PoolPairs &picked, NeighbourPassResult &r, WorkerPool &workers,
               const std::vector<unsigned char> &never) {
    r.nObtained = static_cast<int>(picked.pairs.size());
    constexpr std::size_t kSlotsPerTask = 4096;
    workers.run((picked.pairs.size() + kSlotsPerTask - 1) / kSlotsPerTask, [&](std::size_t t) {
        const std::size_t first = t * kSlotsPerTask;
        const int slots = static_cast<int>(std::min(picked.pairs.size() - first, kSlotsPerTask));
        int a[kSlotsPerTask], b[kSlotsPerTask], at[kSlotsPerTask];
        int count = 0;
        for (int q = 0; q < slots; ++q) {
            const auto [i, j] = picked.pairs[first + static_cast<std::size_t>(q)];
            if (!never.empty() && (never[static_cast<std::size_t>(i)] || never[static_cast<std::size_t>(j)])) {
                r.pool[first + static_cast<std::size_t>(q)] = INFINITY;
                continue;
            }
            a[count] = i;
            b[count] = j;
            at[count] = q;
            if (count < kPrefetchedPairs) prefetch_partner<M>(p, j);
            ++count;
        }
        exact_pairs<M>(p, a, b, count, r.pool.data() + first, at);
    });
}

// Between ranks: each one's Euclidean extremes and count of exact pairs.
void merge_figures(RankGroup &group, NeighbourPassResult &r) {
    const std::int64_t mine[3] = {r.euclidMin, r.euclidMax, static_cast<std::int64_t>(r.exactPairs)};
    r.exactPairs = 0;
    for (const auto &v : ranks::all_gather(&group, std::span<const std::int64_t>(mine), "euclidean extremes")) {
        r.euclidMin = std::min(r.euclidMin, static_cast<int>(v[0]));
        r.euclidMax = std::max(r.euclidMax, static_cast<int>(v[1]));
        r.exactPairs += static_cast<std::uint64_t>(v[2]);
    }
}

// The pool is drawn over the pairs of all of p's genes, the lists computed
// over those of `computed`. With ranks, every rank calls this as often as
// the others: the strips are shared out, and the lists, extremes and counts
// merged, so that every rank leaves with the whole pass (the tail apart,
// merged by the caller). A stop is agreed among the ranks.
template <Measure M>
void engine_pass(const PreparedRows &p, const ComputedRows &computed, NeighbourPassResult &r, PoolSize pool,
                 Generator &generator, Console::Progress &progress, WorkerPool &workers, Cancellation &cancel,
                 PairTail *tail, bool guessTail, RankGroup *group) {
    const PoolPairs picked = pick_pool_pairs(p.nGenes, pool, r.pool.size(), generator, workers);
    generator.jump(picked.draws);
    const PreparedRows &rows = computed.all() ? p : computed.rows;
    if (tail && guessTail) tail->guess_bound(sample_distances<M>(rows, workers), pair_count(rows.nGenes));
    // The panels are prepared on the workers too: on all cores a serial copy
    // of the table would be a large part of the pass.
    const ParallelFor each = [&](std::size_t count, const std::function<void(std::size_t)> &f) {
        workers.run(count, f);
    };
    const StripShare share = ranks::spread(group) ? StripShare::of(group->rank(), group->size(), r.k) : StripShare{};
    ListLogs logs(rows.nGenes, share.whole() ? 0 : strips::count_tiles(rows.nGenes) + strips::kRows / strips::kOwnGroup,
                  share);
    {
        ListEngine<M> lists(rows, r, progress, tail, each, computed.original, p.nGenes, share,
                            share.whole() ? nullptr : &logs, group, &cancel);
        // With ranks, a stop is agreed at the exchanges of the roots (so
        // that every rank runs as many rounds), and once more at the end.
        const std::function<bool()> agreed = [&] { return lists.stopping(); };
        Cancellation atExchanges(agreed);
        const bool finished = strips::run_rounds(rows.nGenes, strips::Tiles::fromFirstPartner, workers,
                                                 share.whole() ? cancel : atExchanges, lists);
        if (!share.whole() && ranks::any(group, !finished || cancel.requested(), "stop")) cancel.stop();
        if (cancel.stopped()) return;
        if constexpr (M == Measure::euclidean) lists.euclidean_bounds();
        r.exactPairs = lists.exact_total();
    }
    if (!share.whole()) {
        CacheAlignedVector<NeighbourRecord> merged = merge_lists(*group, logs, r.lists, r.k, workers);
        std::copy(merged.begin(), merged.end(), r.lists.begin());
        merge_figures(*group, r);
    }
    if (!computed.all()) spread_lists(computed, r, p.nGenes);
    fill_pool<M>(p, picked, r, workers, computed.never);
}

// Whether the tail gathered all it must, over every rank's part of it.
bool tail_complete(const PairTail &tail, RankGroup *group) {
    if (!ranks::spread(group)) return tail.complete();
    const std::uint64_t mine[3] = {tail.held(), tail.defined(), tail.guessed()};
    std::uint64_t held = 0, defined = 0;
    for (const auto &v : ranks::all_gather(group, std::span<const std::uint64_t>(mine), "tail counts")) {
        held += v[0];
        defined += v[1];
    }
    return !tail.guessed() || held >= tail.capacity() || held >= defined;
}

// The smallest values of every rank's tail, and the count of defined pairs.
// With ranks, each one's held values go unsorted to one sort of them all
// on every rank: the capacity smallest of the union are the same values as
// the capacity smallest of each rank's own capacity smallest, and equal
// values have equal bits.
void take_tail(PairTail &tail, RankGroup *group, const ParallelFor &each, NeighbourPassResult &r) {
    r.nDefined = tail.defined();
    if (!ranks::spread(group)) {
        r.tail = tail.take_sorted(each);
        return;
    }
    const std::uint64_t defined = r.nDefined;
    r.nDefined = 0;
    for (const auto &v : ranks::all_gather(group, std::span<const std::uint64_t>(&defined, 1), "tail counts"))
        r.nDefined += v[0];
    std::vector<double> held = tail.take_held();
    const auto all = ranks::all_gather(group, std::span<const double>(held), "tail");
    held = {};
    const std::vector<std::span<const double>> parts(all.begin(), all.end());
    r.tail = smallest_sorted(parts, tail.capacity(), each);
}

}  // namespace

NeighbourPassResult neighbour_pass(const PreparedRows &prepared, int k, PoolSize pool,
                                   Generator &generator, Console::Progress &progress,
                                   const EngineOptions &options,
                                   std::optional<std::size_t> tailCapacity) {
    NeighbourPassResult r;
    r.k = k;
    r.lists.assign(static_cast<std::size_t>(prepared.nGenes) * static_cast<std::size_t>(k),
                   NeighbourRecord{0.0, 0});
    r.pool.assign(static_cast<std::size_t>(pool.nAsked > 0 ? pool.nAsked : 0), 0.0);
    Cancellation never;
    Cancellation &cancel = options.cancel ? *options.cancel : never;
    std::optional<PairTail> tail;
    std::optional<WorkerPool> workers;
    ComputedRows computed;
    if (!options.plainKernels) {
        workers.emplace(options.threads);
        if (!options.everyRow) computed = computed_rows(prepared, k, *workers);
    }
    const int nComputed = computed.all() ? prepared.nGenes : computed.rows.nGenes;
    const auto fresh_tail = [&] {
        const int parts = options.plainKernels ? 1 : strips::count_tiles(nComputed);
        if (tailCapacity) tail.emplace(*tailCapacity, static_cast<std::size_t>(parts));
        return tail ? &*tail : nullptr;
    };
    // The tail's last sort is on the workers too: on all cores a serial one
    // would be a large part of the pass.
    ParallelFor each;
    if (options.plainKernels) {
        dispatch_measure(prepared.measure, [&](auto m) {
            plain_pass<decltype(m)::value>(prepared, r, pool, generator, progress, cancel, fresh_tail());
        });
    } else {
        each = [&](std::size_t count, const std::function<void(std::size_t)> &f) { workers->run(count, f); };
        const Generator start = generator;
        dispatch_measure(prepared.measure, [&](auto m) {
            engine_pass<decltype(m)::value>(prepared, computed, r, pool, generator, progress, *workers, cancel,
                                            fresh_tail(), true, options.ranks);
        });
        if (tail && !cancel.stopped() && !tail_complete(*tail, options.ranks)) {
            // The guessed bound of the tail was too low: the pass again,
            // without a guess, and without a second climb of the progress line.
            generator = start;
            const Console quiet(nullptr, 0);
            Console::Progress silent(quiet, "Computing distances");
            r.lists.assign(r.lists.size(), NeighbourRecord{0.0, 0});
            r.pool.assign(r.pool.size(), 0.0);
            r.nObtained = 0;
            r.euclidMin = NeighbourPassResult{}.euclidMin;
            r.euclidMax = NeighbourPassResult{}.euclidMax;
            dispatch_measure(prepared.measure, [&](auto m) {
                engine_pass<decltype(m)::value>(prepared, computed, r, pool, generator, silent, *workers, cancel,
                                                fresh_tail(), false, options.ranks);
            });
        }
    }
    // The plain loops run whole on every rank, which agree on stopping.
    if (options.plainKernels && ranks::spread(options.ranks) && ranks::any(options.ranks, cancel.stopped(), "stop"))
        cancel.stop();
    if (tail && !cancel.stopped()) take_tail(*tail, options.plainKernels ? nullptr : options.ranks, each, r);
    return r;
}

}  // namespace varnolith
