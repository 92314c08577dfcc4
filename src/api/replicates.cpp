#include "api/replicates.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <string_view>

#include "random/keyed_stream.hpp"
#include "api/arguments.hpp"
#include "engine/rank_group.hpp"
#include "engine/worker_pool.hpp"
#include "output/graph_file.hpp"

namespace varnolith {

namespace {

// Keeps the halves' streams apart from the null's, which use the same seed.
constexpr std::uint64_t kHalfStreams = std::uint64_t{1} << 40;

// A whole number below n from 53 random bits; the bias, n / 2^53, is far
// below anything a sample of halves can show.
inline std::size_t below(std::size_t n, KeyedStream &s) {
    const double u = static_cast<double>(s.next() >> 11) * (1.0 / 9007199254740992.0);
    const auto r = static_cast<std::size_t>(u * static_cast<double>(n));
    return r < n ? r : n - 1;
}

// What a rank's halves left, for the other ranks: per half, whether it
// ran, was cancelled, its error and its selected rows.
std::vector<int> pack_halves(const std::vector<RunResult> &runs, const std::vector<std::size_t> &mine) {
    std::vector<int> out;
    for (const std::size_t h : mine) {
        const RunResult &r = runs[h];
        out.push_back(r.ok);
        out.push_back(r.cancelled);
        out.push_back(static_cast<int>(r.error.size()));
        out.insert(out.end(), r.error.begin(), r.error.end());
        out.push_back(static_cast<int>(r.selected.size()));
        out.insert(out.end(), r.selected.begin(), r.selected.end());
    }
    return out;
}

// The halves of every rank (ranks::dealt), on every rank.
void gather_halves(RankGroup &group, std::vector<RunResult> &runs, const std::vector<std::size_t> &mine) {
    const auto all = ranks::all_gather(&group, std::span<const int>(pack_halves(runs, mine)), "halves");
    for (int q = 0; q < group.size(); ++q) {
        const std::span<const int> v = all[static_cast<std::size_t>(q)];
        std::size_t at = 0;
        for (const std::size_t h : ranks::dealt(runs.size(), q, group.size())) {
            RunResult r;
            r.ok = v[at++] != 0;
            r.cancelled = v[at++] != 0;
            const auto errorSize = static_cast<std::size_t>(v[at++]);
            r.error.assign(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + errorSize));
            at += errorSize;
            const auto nSelected = static_cast<std::size_t>(v[at++]);
            r.selected.assign(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + nSelected));
            at += nSelected;
            runs[h] = std::move(r);
        }
    }
}

}  // namespace

std::vector<int> half_columns(int nSamples, std::uint32_t seed, int replicate) {
    std::vector<int> columns(static_cast<std::size_t>(std::max(nSamples, 0)));
    std::iota(columns.begin(), columns.end(), 0);
    const std::size_t half = columns.size() / 2;
    KeyedStream stream(seed, kHalfStreams + static_cast<std::uint64_t>(replicate), 0);
    // The first steps of a Fisher-Yates shuffle.
    for (std::size_t i = 0; i < half; ++i)
        std::swap(columns[i], columns[i + below(columns.size() - i, stream)]);
    columns.resize(half);
    std::sort(columns.begin(), columns.end());
    return columns;
}

StabilityResult selection_frequencies(std::span<const double *const> rows,
                                      std::span<char *const> names, const RunArguments &args,
                                      int replicates) {
    StabilityResult out;
    const int nGenes = args.nGenes;
    const int threads = std::max(args.threads, 1);
    std::vector<RunResult> runs(static_cast<std::size_t>(std::max(replicates, 0)));
    // With ranks, each runs its deal of the halves on its own threads.
    RankGroup *group = ranks::spread(args.ranks) ? args.ranks : nullptr;
    const std::vector<std::size_t> mine = ranks::dealt(runs.size(), group);
    const bool sideBySide = mine.size() >= static_cast<std::size_t>(threads);
    for (RunResult &r : runs) {
        r.cancelled = true;  // until it runs
        r.error = "The run was cancelled.";
    }

    auto run_half = [&](std::size_t h) {
        const std::vector<int> columns = half_columns(args.nSamples, static_cast<std::uint32_t>(args.seed),
                                                      static_cast<int>(h));
        const std::size_t width = columns.size();
        std::vector<double> values(static_cast<std::size_t>(nGenes) * width);
        std::vector<double *> half(static_cast<std::size_t>(nGenes));
        for (int g = 0; g < nGenes; ++g) {
            double *row = values.data() + static_cast<std::size_t>(g) * width;
            for (std::size_t c = 0; c < width; ++c) row[c] = rows[static_cast<std::size_t>(g)][columns[c]];
            half[static_cast<std::size_t>(g)] = row;
        }
        RunArguments a = args;
        a.nSamples = static_cast<int>(width);
        a.verbose = 0;
        a.graphFile.reset();
        a.formats.clear();
        a.reportPrefix.clear();
        a.threads = sideBySide ? 1 : threads;
        a.timings = nullptr;
        if (sideBySide) a.cancelled = nullptr;  // asked between waves, from this thread
        a.console = nullptr;  // halves run side by side; a failure comes back in the result
        a.ranks = nullptr;
        runs[h] = run_density_filter(half, names, a);
    };
    const std::size_t wave = sideBySide ? static_cast<std::size_t>(threads) : 1;
    WorkerPool workers(sideBySide ? threads : 1);
    for (std::size_t first = 0; first < mine.size(); first += wave) {
        if (args.cancelled && args.cancelled()) break;
        workers.run(std::min(wave, mine.size() - first), [&](std::size_t i) { run_half(mine[first + i]); });
    }
    if (group) gather_halves(*group, runs, mine);

    out.frequency.assign(static_cast<std::size_t>(std::max(nGenes, 0)), 0.0);
    std::vector<int> times(out.frequency.size(), 0);
    for (const RunResult &r : runs) {
        if (!r.ok) {
            out.cancelled = r.cancelled;
            out.error = r.error;
            return out;
        }
        out.selectedCounts.push_back(static_cast<int>(r.selected.size()));
        for (const int g : r.selected) ++times[static_cast<std::size_t>(g)];
    }
    for (std::size_t g = 0; g < times.size(); ++g)
        out.frequency[g] = replicates > 0 ? static_cast<double>(times[g]) / replicates : 0.0;
    out.ok = true;
    return out;
}

std::vector<int> keep_frequent(std::span<const int> selected, std::span<const double> frequency,
                               double minFrequency) {
    std::vector<int> kept;
    // A share count / halves compared with a fraction typed in decimal: the
    // margin keeps 18 of 20 at 0.9, which rounding could otherwise drop.
    for (const int g : selected)
        if (frequency[static_cast<std::size_t>(g)] + 1e-12 >= minFrequency) kept.push_back(g);
    return kept;
}

std::vector<GraphEdge> edges_among(std::span<const GraphEdge> edges, std::span<const int> kept,
                                   std::span<char *const> names) {
    std::vector<bool> isKept(names.size(), false);
    std::set<std::string_view> keptNames;
    for (const int g : kept) {
        isKept[static_cast<std::size_t>(g)] = true;
        keptNames.insert(names[static_cast<std::size_t>(g)]);
    }
    std::vector<GraphEdge> out;
    for (const GraphEdge &e : edges)
        if (isKept[static_cast<std::size_t>(e.from)] && keptNames.count(names[static_cast<std::size_t>(e.to)]))
            out.push_back(e);
    return out;
}

FilterResult run_filter(std::span<double *const> rows, std::span<char *const> names, const Plan &plan) {
    FilterResult out;
    RunArguments args = plan.run;
    const bool filtering = plan.replicates > 0 && plan.minFrequency > 0;
    // Among fewer genes than the run selects, the graph is written here.
    if (filtering) args.graphFile.reset();
    if (plan.replicates > 0) {
        const std::vector<const double *> halfRows(rows.begin(), rows.end());
        out.halves = selection_frequencies(halfRows, names, args, plan.replicates);
        if (!out.halves.ok) {
            out.inHalves = true;
            out.cancelled = out.halves.cancelled;
            out.error = out.halves.error + " (in a run on half of the samples)";
            return out;
        }
    }
    // bicor's preparation replaces the values by their weighted form, from
    // which the support cannot weigh them again without a sample; the other
    // measures' rows, as the run leaves them, prepare again to the same rows.
    const Measure measure = parse_measure(args.measure).value_or(Measure::pearson);
    std::vector<double> values;
    std::vector<const double *> supportRows(rows.begin(), rows.end());
    if (measure == Measure::bicor && args.nSamples > 0) {
        const auto m = static_cast<std::size_t>(args.nSamples);
        values.resize(supportRows.size() * m);
        for (std::size_t g = 0; g < supportRows.size(); ++g) {
            std::copy(rows[g], rows[g] + m, values.data() + g * m);
            supportRows[g] = values.data() + g * m;
        }
    }
    out.run = run_density_filter(rows, names, args);
    if (!out.run.ok) {
        out.cancelled = out.run.cancelled;
        out.error = out.run.error.empty() ? "The run did not finish." : out.run.error;
        return out;
    }
    // Not cancelled: the run has written its files by now, and the support
    // costs a small share of the pass (the selected genes against all).
    const SupportQuestion question{measure, args.outlierShare, args.nSamples, args.k, out.run.cutOff,
                                   args.threads, {}, args.ranks};
    out.support = single_sample_support(std::span<const double *const>(supportRows).first(
                                            static_cast<std::size_t>(args.nGenes)),
                                        out.run.selected, question);
    out.kept = plan.replicates > 0 ? keep_frequent(out.run.selected, out.halves.frequency, plan.minFrequency)
                                   : out.run.selected;
    if (filtering) {
        out.edges = edges_among(out.run.edges, out.kept, names);
        out.run.edges.clear();
        if (plan.run.graphFile && ranks::rank(args.ranks) == 0) out.graphWritten = write_graph(*plan.run.graphFile, out.edges, names);
    } else {
        out.edges = std::move(out.run.edges);
        out.run.edges.clear();
        out.graphWritten = out.run.graphWritten;
    }
    out.ok = true;
    return out;
}

}  // namespace varnolith
