#include "select/sample_support.hpp"

#include <algorithm>
#include <cmath>

#include "engine/worker_pool.hpp"
#include "kernels/pair_kernels.hpp"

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

// Gene g's k-th smallest distance to the other rows, from the exact kernels.
double kth_against_all(const PartnerPanels &panels, BlockKernel kernel, int g, int k, std::vector<double> &buffer) {
    const int n = panels.nGenes;
    buffer.resize(static_cast<std::size_t>(panels.padded_genes()));
    for (int b = 0; b < panels.nBlocks; ++b)
        kernel(panels, g, 1, b, buffer.data() + static_cast<std::size_t>(b) * kBlockLanes, kBlockLanes);
    buffer.resize(static_cast<std::size_t>(n));
    buffer.erase(buffer.begin() + g);
    const auto kth = buffer.begin() + (k - 1);
    std::nth_element(buffer.begin(), kth, buffer.end());
    return *kth;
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

    // The genes by the sample they leave out, each sample's in row order.
    std::vector<std::vector<int>> bySample(static_cast<std::size_t>(m));
    for (const int g : genes) {
        const int s = most_extreme_sample(q.measure, std::span<const double>(rows[static_cast<std::size_t>(g)],
                                                                             static_cast<std::size_t>(m)),
                                          q.outlierShare);
        out.sample[static_cast<std::size_t>(g)] = s;
        if (s >= 0) bySample[static_cast<std::size_t>(s)].push_back(g);
    }

    WorkerPool workers(std::max(q.threads, 1));
    const ParallelFor each = [&](std::size_t count, const std::function<void(std::size_t)> &f) {
        workers.run(count, f);
    };
    const BlockKernel kernel = block_kernel(q.measure);
    const double scale = q.measure == Measure::euclidean ? std::sqrt(static_cast<double>(m) / (m - 1)) : 1.0;
    std::vector<std::vector<double>> buffers(static_cast<std::size_t>(workers.threads()));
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
        const PartnerPanels panels = make_panels(table.prepared, each);
        std::vector<double> kth(group.size());
        // One buffer per task slot: tasks of a round run at most
        // threads() at a time, each on its own slot by its index.
        const std::size_t slots = buffers.size();
        workers.run(slots, [&](std::size_t slot) {
            for (std::size_t i = slot; i < group.size(); i += slots)
                kth[i] = kth_against_all(panels, kernel, group[i], q.k, buffers[slot]);
        });
        for (std::size_t i = 0; i < group.size(); ++i) {
            const auto g = static_cast<std::size_t>(group[i]);
            out.kthWithout[g] = kth[i] * scale;
            out.rests[g] = !(out.kthWithout[g] < q.cutOff);
            out.resting += out.rests[g];
        }
    }
    return out;
}

}  // namespace varnolith
