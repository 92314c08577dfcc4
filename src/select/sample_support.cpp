#include "select/sample_support.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/worker_pool.hpp"
#include "heaps/bounded_heap.hpp"
#include "kernels/pair_kernels.hpp"
#include "kernels/support_step.hpp"

namespace varnolith {

int most_extreme_sample(Measure measure, std::span<const double> row, double outlierShare) {
    const std::size_t m = row.size();
    if (m < 2) return -1;
    for (const double v : row)
        if (std::isnan(v)) return -1;
    std::vector<double> x(row.begin(), row.end());
    if (measure == Measure::spearman) {
        std::vector<double> r(m);
        rank_values(x, r);
        for (std::size_t s = 0; s < m; ++s) x[s] = r[s] - (static_cast<double>(m) + 1) / 2;
    } else {
        double *rows[] = {x.data()};
        // Euclidean rows are centred as pearson's are: the origin of the
        // values says nothing about which sample stands out.
        prepare_rows(measure == Measure::bicor ? Measure::bicor : Measure::pearson, rows, static_cast<int>(m),
                     outlierShare);
    }
    std::size_t best = 0;
    for (std::size_t s = 1; s < m; ++s)
        if (std::fabs(x[s]) > std::fabs(x[best])) best = s;
    return static_cast<int>(best);
}

namespace {


// The table without sample `left`, prepared in parts on the workers; each
// row is prepared on its own, so the parts give the bits of one call. The
// ranks come from the whole table's: without one sample, the values above
// it move down one place and those tied with it half a place, exactly.
struct LeftOut {
    std::vector<double> values;  // nGenes x (m - 1)
    std::vector<double *> rows;
    PreparedRows prepared;
};

struct WholeTable;
void biweight_without(const WholeTable &whole, std::size_t g, int m, int left, double share, double *to,
                      double &sumOfSquares);

// What every sample left out reads of the whole table, worked out once.
struct WholeTable {
    std::span<const double *const> rows;
    std::vector<double> ranks;   // rank measures: nGenes x m
    // bicor: the rows scaled into range and their values sorted, nGenes x m
    // each; a row with a missing value is all NaN in `sorted`.
    std::vector<double> scaled, sorted;
};

// Row g without sample `left` as bicor prepares it, with its sum of
// squares: the sorted values without that one come from the whole row's in
// one pass. The rows were scaled into range once; a power of two changes no
// distance of a correlation.
void biweight_without(const WholeTable &whole, std::size_t g, int m, int left, double share, double *to,
                      double &sumOfSquares) {
    const auto full = static_cast<std::size_t>(m);
    const std::size_t width = full - 1;
    const double *from = whole.scaled.data() + g * full;
    const double *sorted = whole.sorted.data() + g * full;
    if (std::isnan(sorted[0])) {
        std::fill(to, to + width, NAN);
        sumOfSquares = NAN;
        return;
    }
    for (std::size_t s = 0, c = 0; s < full; ++s)
        if (s != static_cast<std::size_t>(left)) to[c++] = from[s];
    thread_local std::vector<double> without;
    without.resize(width);
    const double gone = from[left];
    const std::size_t at = static_cast<std::size_t>(std::lower_bound(sorted, sorted + full, gone) - sorted);
    std::copy(sorted, sorted + at, without.begin());
    std::copy(sorted + at + 1, sorted + full, without.begin() + static_cast<std::ptrdiff_t>(at));
    biweight_sorted_row(to, width, without.data(), share);
    double ss = 0.0;
    for (std::size_t s = 0; s < width; ++s) ss += to[s] * to[s];
    sumOfSquares = ss;
}

void prepare_without(const WholeTable &whole, int m, int left, const SupportQuestion &q, WorkerPool &workers,
                     LeftOut &out) {
    const std::span<const double *const> rows = whole.rows;
    const std::span<const double> ranks = whole.ranks;
    const std::size_t n = rows.size();
    const auto full = static_cast<std::size_t>(m);
    const std::size_t width = full - 1;
    const bool ranked = uses_ranks(q.measure);
    const bool centred = uses_centred_rows(q.measure);
    out.values.resize(n * width);
    out.rows.resize(n);
    PreparedRows &p = out.prepared;
    p = PreparedRows{};
    p.measure = q.measure;
    p.nGenes = static_cast<int>(n);
    p.nSamples = m - 1;
    p.rows = out.rows;
    p.spearmanFactor = prepare_rows(Measure::spearman, {}, m - 1).spearmanFactor;
    if (centred) p.sumsOfSquares.resize(n);
    if (ranked) p.ranks.resize(n * width);
    constexpr std::size_t kPart = 512;
    workers.run((n + kPart - 1) / kPart, [&](std::size_t t) {
        const std::size_t first = t * kPart, end = std::min(n, first + kPart);
        for (std::size_t g = first; g < end; ++g) {
            double *to = out.values.data() + g * width;
            out.rows[g] = to;
            if (q.measure == Measure::bicor) {
                biweight_without(whole, g, m, left, q.outlierShare, to, p.sumsOfSquares[g]);
            } else if (q.measure != Measure::spearman) {  // spearman reads the ranks alone
                const double *from = rows[g];
                for (std::size_t s = 0, c = 0; s < full; ++s)
                    if (s != static_cast<std::size_t>(left)) to[c++] = from[s];
            }
            if (ranked) {
                const double *r = ranks.data() + g * full;
                const double gone = r[left];
                double *into = p.ranks.data() + g * width;
                for (std::size_t s = 0, c = 0; s < full; ++s) {
                    if (s == static_cast<std::size_t>(left)) continue;
                    into[c++] = r[s] > gone ? r[s] - 1 : r[s] == gone ? r[s] - 0.5 : r[s];
                }
            }
        }
        if (centred && q.measure != Measure::bicor) {
            // pearson's centring, for spm and spgm too: their ranks are set above.
            const PreparedRows part = prepare_rows(
                Measure::pearson, std::span<double *const>(out.rows).subspan(first, end - first), m - 1);
            std::copy(part.sumsOfSquares.begin(), part.sumsOfSquares.end(), p.sumsOfSquares.begin() + first);
        }
    });
}

// The distances of the rows given (their values, sums of squares and, for
// the rank measures, ranks) against every partner of `panels`, by the exact
// block kernels, eight rows at a time on the workers: f(i, d) with d[h] the
// distance of row i to partner h. The panels' own row side is set aside
// meanwhile; f runs on the workers, for distinct i.
template <class F>
void rows_against_all(PartnerPanels &panels, BlockKernel kernel, const std::vector<const double *> &values,
                      const std::vector<double> &sums, const std::vector<double> &ranks, WorkerPool &workers,
                      F &&f) {
    const auto kept = std::make_tuple(panels.rows, panels.rowSums, panels.rankRows);
    panels.rows = values.data();
    panels.rowSums = sums.data();
    panels.rankRows = ranks.data();
    constexpr int kRows = 8;
    const int count = static_cast<int>(values.size());
    const auto ld = static_cast<std::size_t>(panels.padded_genes());
    workers.run(static_cast<std::size_t>((count + kRows - 1) / kRows), [&](std::size_t c) {
        thread_local std::vector<double> out;
        out.resize(kRows * ld);
        const int first = static_cast<int>(c) * kRows, rows = std::min(kRows, count - first);
        for (int b = 0; b < panels.nBlocks; ++b)
            kernel(panels, first, rows, b, out.data() + static_cast<std::size_t>(b) * kBlockLanes, ld);
        for (int r = 0; r < rows; ++r)
            f(static_cast<std::size_t>(first + r),
              std::span<double>(out.data() + static_cast<std::size_t>(r) * ld, static_cast<std::size_t>(panels.nGenes)));
    });
    std::tie(panels.rows, panels.rowSums, panels.rankRows) = kept;
}

// The k smallest of a stream of distances, without NaN: its root is the
// k-th smallest whatever the order of the offers.
struct KSmallest {
    double *h;
    int k;
    int held = 0;
    void offer(double d) {
        if (held == k && !(h[0] > d)) return;
        heaps::DistanceHeap::offer(h, k, held, d);
        held += held < k;
    }
};

// The k-th smallest of d without d[self] (d holds no NaN, and no -0.0, so
// the value is the one a sort would put k-th); +inf with fewer than k
// partners: none is k-th.
double kth_without_self(std::span<const double> d, std::size_t self, int k) {
    std::vector<double> heap(static_cast<std::size_t>(k));
    KSmallest smallest{heap.data(), k};
    for (std::size_t j = 0; j < d.size(); ++j)
        if (j != self) smallest.offer(d[j]);
    return smallest.held == k ? heap[0] : INFINITY;
}

// The pearson or euclidean distance of two rows without sample s, by the
// definition; +inf where undefined.
double direct_without(const double *a, const double *b, std::size_t m, std::size_t s, bool euclidean) {
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (i == s) continue;
        if (std::isnan(a[i]) || std::isnan(b[i])) return INFINITY;
        ma += a[i];
        mb += b[i];
    }
    if (euclidean) {
        double sum = 0;
        for (std::size_t i = 0; i < m; ++i)
            if (i != s) sum += (a[i] - b[i]) * (a[i] - b[i]);
        return std::sqrt(sum);
    }
    ma /= static_cast<double>(m - 1);
    mb /= static_cast<double>(m - 1);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (i == s) continue;
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    const double r = ab / std::sqrt(aa * bb);
    return std::isnan(r) ? INFINITY : 1 - r;
}

// The selected genes' side of their distances without their samples,
// worked out once, lane by lane as the support's step reads them: gene g,
// its sample s; from its prepared row x, pearson: ss its sum of squares, fx = f
// x_s and ss - f x_s^2; euclidean: x_s.
struct SelectedGenes {
    std::vector<std::size_t> g;
    std::vector<std::int32_t> sample;
    std::vector<double> ss, fx, ssWithout, xs;
    SupportLanes block(std::size_t lane0, std::size_t lanes) const {
        return {sample.data() + lane0, ss.data() + lane0, fx.data() + lane0, ssWithout.data() + lane0,
                xs.data() + lane0, static_cast<int>(lanes)};
    }
};

// pearson and euclidean without one sample need no table prepared again:
// with the rows centred over all m samples, leaving out sample s takes
// f c_s c'_s from a pair's sum of products and f c_s^2 from a row's sum of
// squares, f = m / (m - 1) (the centre moves by c_s / (m - 1)); a euclidean
// pair loses (x_s - x'_s)^2 from its sum of squares. So one pass of the
// exact kernels over the whole table gives every selected gene's distances
// without its sample. A row left with (almost) no variation has no defined
// correlation.
//
// The selected genes are the kernels' panel lanes and the table's rows pass
// by as the row side, a chunk at a time, each prepared once on the workers:
// a pair's distance is symmetric in its two rows, bit for bit, so no copy of
// the table and no panels of it are needed. A task takes a part of a chunk
// (about 256 KB of rows, which stay in the second-level cache) against every
// block of selected genes, into heaps of its own; the parts' heaps are
// merged at the end. The k-th smallest does not depend on the order of the
// offers, so nothing depends on the number of threads.
void support_from_whole_table(std::span<const double *const> rows, const std::vector<int> &asked,
                              const SupportQuestion &q, WorkerPool &workers, SampleSupport &out) {
    if (asked.empty()) return;
    const std::size_t n = rows.size();
    const auto m = static_cast<std::size_t>(q.nSamples);
    const auto k = static_cast<std::size_t>(q.k);
    const bool euclidean = q.measure == Measure::euclidean;
    const ParallelFor each = [&](std::size_t count, const std::function<void(std::size_t)> &f) {
        workers.run(count, f);
    };

    std::vector<double> askedValues(asked.size() * m);
    std::vector<double *> askedRows(asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const double *from = rows[static_cast<std::size_t>(asked[i])];
        askedRows[i] = std::copy(from, from + m, askedValues.data() + i * m) - m;
    }
    const PreparedRows gene = prepare_rows(q.measure, askedRows, q.nSamples);
    PartnerPanels panels = make_panels(gene, each);
    const BlockKernel kernel = block_kernel(q.measure);
    const double f = static_cast<double>(m) / static_cast<double>(m - 1);
    const double scale = std::sqrt(f);
    const SupportStep step = support_step();
    SelectedGenes selected;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const auto g = static_cast<std::size_t>(asked[i]);
        const int s = out.sample[g];
        const double *x = gene.rows[i];
        const double ss = euclidean ? 0.0 : gene.sumsOfSquares[i], fx = f * x[s];
        selected.g.push_back(g);
        selected.sample.push_back(s);
        selected.ss.push_back(ss);
        selected.fx.push_back(fx);
        selected.ssWithout.push_back(ss - fx * x[s]);
        selected.xs.push_back(x[s]);
    }

    constexpr std::size_t kRowsAtOnce = 8;
    const std::size_t partRows =
        std::max<std::size_t>(kRowsAtOnce, (256 * 1024 / sizeof(double) / m) / kRowsAtOnce * kRowsAtOnce);
    const std::size_t parts = 4 * static_cast<std::size_t>(std::max(q.threads, 1));
    const std::size_t chunkRows = std::min(n, parts * partRows);
    std::vector<double> heapValues(parts * asked.size() * k);
    std::vector<KSmallest> heaps;
    for (std::size_t t = 0; t < parts * asked.size(); ++t) heaps.push_back({heapValues.data() + t * k, q.k});
    // Beside each heap, what an offer must be below to enter it: its root
    // once full, +inf before (an offer of +inf then changes no k-th
    // smallest: with fewer than k finite ones it is +inf either way). Read
    // lane by lane, they settle most offers without the heap.
    std::vector<double> bars(parts * asked.size(), INFINITY);

    std::vector<double> chunk(chunkRows * m);
    std::vector<double *> chunkPointers(chunkRows);
    std::vector<double> chunkSums(chunkRows);
    panels.rows = chunkPointers.data();
    panels.rowSums = chunkSums.data();
    for (std::size_t c0 = 0; c0 < n; c0 += chunkRows) {
        const std::size_t size = std::min(chunkRows, n - c0);
        const std::size_t tasks = (size + partRows - 1) / partRows;
        workers.run(tasks, [&](std::size_t t) {
            const std::size_t first = t * partRows, end = std::min(size, first + partRows);
            for (std::size_t r = first; r < end; ++r)
                chunkPointers[r] = std::copy(rows[c0 + r], rows[c0 + r] + m, chunk.data() + r * m) - m;
            const PreparedRows part = prepare_rows(
                q.measure, std::span<double *const>(chunkPointers).subspan(first, end - first), q.nSamples);
            if (!euclidean) std::copy(part.sumsOfSquares.begin(), part.sumsOfSquares.end(), chunkSums.begin() + first);
        });
        workers.run(tasks, [&](std::size_t t) {
            const std::size_t first = t * partRows, end = std::min(size, first + partRows);
            KSmallest *mine = heaps.data() + t * asked.size();
            double *bar = bars.data() + t * asked.size();
            double d[kRowsAtOnce * kBlockLanes], w[kBlockLanes];
            for (int b = 0; b < panels.nBlocks; ++b) {
                const std::size_t lane0 = static_cast<std::size_t>(b) * kBlockLanes;
                const std::size_t lanes = std::min<std::size_t>(kBlockLanes, asked.size() - lane0);
                const SupportLanes block = selected.block(lane0, lanes);
                for (std::size_t r0 = first; r0 < end; r0 += kRowsAtOnce) {
                    const std::size_t count = std::min(kRowsAtOnce, end - r0);
                    kernel(panels, static_cast<int>(r0), static_cast<int>(count), b, d, kBlockLanes);
                    for (std::size_t r = 0; r < count; ++r) {
                        const std::size_t h = c0 + r0 + r;
                        const double *y = chunkPointers[r0 + r];
                        const double *dr = d + r * kBlockLanes;
                        step(dr, block, {y, euclidean ? 0.0 : chunkSums[r0 + r]}, f, scale, euclidean, w);
                        for (std::size_t l = 0; l < lanes; ++l) {
                            const std::size_t i = lane0 + l;
                            const bool defined = std::isfinite(dr[l]);
                            if ((defined && !(w[l] < bar[i])) || h == selected.g[i]) continue;
                            // Undefined over all samples, perhaps not without
                            // s (a missing value there): from the values.
                            const double value =
                                defined ? w[l]
                                        : direct_without(rows[selected.g[i]], rows[h], m,
                                                         static_cast<std::size_t>(selected.sample[i]), euclidean) *
                                              (euclidean ? scale : 1.0);
                            if (!(value < bar[i])) continue;
                            mine[i].offer(value);
                            if (mine[i].held == q.k) bar[i] = mine[i].h[0];
                        }
                    }
                }
            }
        });
    }
    for (std::size_t i = 0; i < asked.size(); ++i) {
        KSmallest all = heaps[i];
        for (std::size_t part = 1; part < parts; ++part) {
            const KSmallest &some = heaps[part * asked.size() + i];
            for (int j = 0; j < some.held; ++j) all.offer(some.h[j]);
        }
        out.kthWithout[static_cast<std::size_t>(asked[i])] = all.held == q.k ? all.h[0] : INFINITY;
    }
}

// The verdict on each gene with a sample left out: it rests on that sample
// when its distance without it is not below the cut-off.
void judge(std::span<const int> genes, double cutOff, SampleSupport &out) {
    for (const int g : genes) {
        const auto i = static_cast<std::size_t>(g);
        if (out.sample[i] < 0) continue;
        out.rests[i] = !(out.kthWithout[i] < cutOff);
        out.resting += out.rests[i];
    }
}

// With ranks, the genes asked about that this rank works out.
std::vector<int> my_share(std::span<const int> genes, RankGroup *group) {
    std::vector<int> mine;
    for (const std::size_t i : ranks::dealt(genes.size(), group)) mine.push_back(genes[i]);
    return mine;
}

// Every rank's share of the k-th distances, on every rank.
void gather_support(std::span<const int> genes, RankGroup *group, SampleSupport &out) {
    if (!ranks::spread(group)) return;
    std::vector<double> mine;
    for (const int g : my_share(genes, group)) mine.push_back(out.kthWithout[static_cast<std::size_t>(g)]);
    const auto all = ranks::all_gather(group, std::span<const double>(mine), "single-sample support");
    for (int q = 0; q < group->size(); ++q) {
        std::size_t at = 0;
        for (const std::size_t i : ranks::dealt(genes.size(), q, group->size()))
            out.kthWithout[static_cast<std::size_t>(genes[i])] = all[static_cast<std::size_t>(q)][at++];
    }
}

}  // namespace

SampleSupport single_sample_support(std::span<const double *const> rows, std::span<const int> genes,
                                    const SupportQuestion &q) {
    SampleSupport out;
    const std::size_t n = rows.size();
    const int m = q.nSamples;
    out.sample.assign(n, -1);
    out.kthWithout.assign(n, NAN);
    out.rests.assign(n, 0);
    out.asked = static_cast<int>(genes.size());
    if (m < 2 || genes.empty() || q.k < 1 || static_cast<std::size_t>(q.k) >= n) return out;

    // The genes by the sample they leave out, each sample's in row order;
    // with ranks, of this rank's share.
    for (const int g : genes)
        out.sample[static_cast<std::size_t>(g)] = most_extreme_sample(
            q.measure, std::span<const double>(rows[static_cast<std::size_t>(g)], static_cast<std::size_t>(m)),
            q.outlierShare);
    const std::vector<int> mine = my_share(genes, q.ranks);
    std::vector<std::vector<int>> bySample(static_cast<std::size_t>(m));
    for (const int g : mine)
        if (const int s = out.sample[static_cast<std::size_t>(g)]; s >= 0) bySample[static_cast<std::size_t>(s)].push_back(g);

    WorkerPool workers(std::max(q.threads, 1));
    if (q.measure == Measure::pearson || q.measure == Measure::euclidean) {
        std::vector<int> asked;
        for (const int g : mine)
            if (out.sample[static_cast<std::size_t>(g)] >= 0) asked.push_back(g);
        support_from_whole_table(rows, asked, q, workers, out);
        gather_support(genes, q.ranks, out);
        judge(genes, q.cutOff, out);
        return out;
    }
    const ParallelFor each = [&](std::size_t count, const std::function<void(std::size_t)> &f) {
        workers.run(count, f);
    };
    const BlockKernel kernel = block_kernel(q.measure);
    // The whole table's ranks, once: the run ranks the rows as they are here.
    WholeTable whole;
    whole.rows = rows;
    const auto full = static_cast<std::size_t>(m);
    if (uses_ranks(q.measure)) {
        whole.ranks.resize(n * full);
        workers.run(n, [&](std::size_t g) {
            rank_values(std::span<const double>(rows[g], full), std::span<double>(whole.ranks).subspan(g * full, full));
        });
    }
    if (q.measure == Measure::bicor) {
        whole.scaled.resize(n * full);
        whole.sorted.resize(n * full);
        workers.run(n, [&](std::size_t g) {
            double *x = whole.scaled.data() + g * full;
            double *sorted = whole.sorted.data() + g * full;
            std::copy(rows[g], rows[g] + full, x);
            scale_to_unit_range(x, full);
            std::copy(x, x + full, sorted);
            if (std::any_of(x, x + full, [](double v) { return std::isnan(v); })) std::fill(sorted, sorted + full, NAN);
            else std::sort(sorted, sorted + full);
        });
    }
    LeftOut table;
    for (int s = 0; s < m; ++s) {
        const std::vector<int> &group = bySample[static_cast<std::size_t>(s)];
        if (group.empty()) continue;
        if (q.cancelled && q.cancelled()) {
            out.cancelled = true;
            return out;
        }
        prepare_without(whole, m, s, q, workers, table);
        PartnerPanels panels = make_panels(table.prepared, each);
        const PreparedRows &p = table.prepared;
        std::vector<const double *> rowValues;
        std::vector<double> rowSums, rowRanks;
        for (const int g : group) {
            rowValues.push_back(p.rows[static_cast<std::size_t>(g)]);
            if (uses_centred_rows(q.measure)) rowSums.push_back(p.sumsOfSquares[static_cast<std::size_t>(g)]);
            if (uses_ranks(q.measure)) rowRanks.insert(rowRanks.end(), p.rank_row(g), p.rank_row(g) + (m - 1));
        }
        rows_against_all(panels, kernel, rowValues, rowSums, rowRanks, workers, [&](std::size_t i, std::span<double> d) {
            const auto g = static_cast<std::size_t>(group[i]);
            out.kthWithout[g] = kth_without_self(d, g, q.k);
        });
    }
    gather_support(genes, q.ranks, out);
    judge(genes, q.cutOff, out);
    return out;
}

}  // namespace varnolith
