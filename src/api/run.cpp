// One density filter run, phase by phase. Each phase is a function with its
// inputs and outputs in view; this file only orders them and reports.
#include "api/run.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "api/arguments.hpp"
#include "api/null_plan.hpp"
#include "engine/console.hpp"
#include "engine/rank_group.hpp"
#include "select/cut_off.hpp"
#include "prepare/distances.hpp"
#include "random/generator.hpp"
#include "output/graph_file.hpp"
#include "api/limits.hpp"
#include "pass/neighbour_pass.hpp"
#include "null/classic_null.hpp"
#include "heaps/total_order.hpp"
#include "null/order_statistic_null.hpp"
#include "random/pair_order.hpp"
#include "engine/worker_pool.hpp"
#include "output/report.hpp"

namespace varnolith {

namespace {

std::string out_of_range(const char *name, long long value, long long low, long long high,
                         const char *why = nullptr) {
    std::string s = "Argument ";
    s += name;
    s += " is " + std::to_string(value) + "; it must be from " + std::to_string(low) + " to " +
         std::to_string(high);
    if (why) s += std::string(" (") + why + ")";
    return s + ".";
}

std::string at_least(const char *name, long long value, long long low, const char *why = nullptr) {
    std::string s = "Argument ";
    s += name;
    s += " is " + std::to_string(value) + "; it must be at least " + std::to_string(low);
    if (why) s += std::string(" (") + why + ")";
    return s + ".";
}

}  // namespace

std::string check_arguments(const RunArguments &a) {
    const auto measure = parse_measure(a.measure, a.measures);
    if (!measure)
        return "Argument method is '" + a.measure + "'; it must be one of " + measure_names(", ", a.measures) + ".";
    if (a.nGenes < kLimits.minGenes) return at_least("nGenes", a.nGenes, kLimits.minGenes);
    const int minSamples = measure_info(*measure).entryMinSamples;
    if (a.nSamples < minSamples)
        return at_least("nSamples", a.nSamples, minSamples,
                        minSamples == 2 ? "a correlation needs two samples" : nullptr);
    if (a.k < 1 || a.k > a.nGenes - 1)
        return out_of_range("k", a.k, 1, a.nGenes - 1, "the number of genes minus 1");
    if (a.nSimulations < 0) return at_least("nSimulations", a.nSimulations, 0);
    if (std::isnan(a.fdr)) return "Argument fdr is not a number; it must be a percentage.";
    if (!(a.outlierShare >= 0 && a.outlierShare <= 1))
        return "Argument outlierShare is " + number_text(a.outlierShare) +
               "; it must be from 0 to 1 (a share of the samples).";
    if (a.nullScheme != NullScheme::classic && a.nullScheme != NullScheme::order_statistics)
        return "Argument nullScheme is " + std::to_string(static_cast<int>(a.nullScheme)) +
               "; it must be classic or order_statistics.";
    if (a.nullScheme == NullScheme::order_statistics) {
        if (a.nRandom < 0 || a.nRandom > kLimits.maxRandom)
            return out_of_range("nRandom", a.nRandom, 0, kLimits.maxRandom, "0 takes every pair");
    } else if (a.nRandom < 1 || a.nRandom > kLimits.maxRandom) {
        return out_of_range("nRandom", a.nRandom, 1, kLimits.maxRandom);
    }
    if (a.extraShift < 0 || a.extraShift > a.k - 1)
        return out_of_range("extraShift", a.extraShift, 0, a.k - 1, "k minus 1");
    if (a.threads < 1) return at_least("threads", a.threads, 1);
    return {};
}

namespace {

// Seeds the run's generator; seed 0 takes the clock's.
Generator seed_generator(const RunArguments &a, const Console &console, unsigned *used) {
    *used = a.seed != 0 ? static_cast<unsigned>(a.seed) : clock_seed();
    console.say("Seed = %u\n", *used);
    return Generator(*used);
}

void report(const RunArguments &a, const Console &console, std::span<double *const> rows,
            std::span<char *const> names, NeighbourPassResult &pass, RunResult &r) {
    const std::vector<NeighbourRecord *> lists = pass.list_pointers();
    std::vector<const double *> nulls;
    for (const auto &n : r.nullKth) nulls.push_back(n.data());
    ReportData d;
    d.nSamples = a.nSamples;
    d.names = names;
    d.rows = rows;
    d.observedKth = r.observedKth;
    d.nullKth = nulls;
    d.k = a.k;
    d.lists = lists;
    d.cutOff = r.cutOff;
    d.nConserved = r.nConserved;
    d.fdr = a.fdr;
    d.selected = r.selected;
    d.extra = r.extra;
    r.reportWritten = write_selection_report(console, a.formats, a.reportPrefix, d).written;
}

// The result of a run stopped by its caller: nothing of what it had begun.
RunResult cancelled_run(const Console &console, const RunResult &begun) {
    RunResult r;
    r.seedUsed = begun.seedUsed;
    r.nAsked = begun.nAsked;
    r.cancelled = true;
    r.error = "The run was cancelled; no file was written.";
    console.error("%s\n", r.error.c_str());
    return r;
}

RunResult refused_run(const Console &console, std::string why) {
    RunResult r;
    r.error = std::move(why);
    console.error("%s\n", r.error.c_str());
    return r;
}

// Whether to stop here; with ranks, every rank asks at the same point and
// all stop if any was asked.
bool stop_here(Cancellation &cancel, RankGroup *group) {
    const bool mine = cancel.requested();
    if (!ranks::spread(group)) return mine;
    if (!ranks::any(group, mine, "stop")) return false;
    cancel.stop();
    return true;
}

// The lists as the result hands them out, beside the pass's own records.
void keep_neighbours(const NeighbourPassResult &pass, RunResult &r) {
    const std::size_t n = pass.lists.size();
    r.neighbourIndices.resize(n);
    r.neighbourDistances.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        r.neighbourIndices[i] = pass.lists[i].index;
        r.neighbourDistances[i] = pass.lists[i].distance;
    }
}

void say_pool(const Console &console, const NullPlan &plan, const PoolSize &pool) {
    if (plan.keeps_tail()) {
        console.say("Randomization: every pair distance\n");
    } else {
        console.say("Randomization: %d ", pool.nAsked);
        console.say("(1/%-8.3f ratio)\n", pool.samplingRatio / 1000.0);
    }
}

// The distances the null rests on, once the pass is done: the pass's tail
// of every pair, or its sampled pool (sorted for the order statistics, as
// drawn for the classic simulations). Returns their count.
long long null_pool(const NullPlan &plan, NeighbourPassResult &pass, std::vector<double> &sorted) {
    if (plan.keeps_tail()) {
        sorted = std::move(pass.tail);
        return static_cast<long long>(pass.nDefined);
    }
    if (plan.order_statistics()) {
        sorted = sorted_defined(std::span<const double>(pass.pool.data(), static_cast<std::size_t>(pass.nObtained)));
        return static_cast<long long>(sorted.size());
    }
    return pass.nObtained;
}

// The null k-th distances of every simulation, each ascending; the
// order statistics' draws, moved in, become them.
std::vector<std::vector<double>> null_kth(const NullPlan &plan, const RunArguments &a, const NeighbourPassResult &pass,
                                          OrderStatisticDraws draws, std::span<const double> sorted,
                                          long long nullPairs, Generator &generator, Console::Progress &progress,
                                          const EngineOptions &engine) {
    if (plan.order_statistics()) {
        WorkerPool workers(a.threads);
        return order_statistic_nulls(std::move(draws), sorted, static_cast<std::uint64_t>(nullPairs), workers);
    }
    return null_simulations(std::span<const double>(pass.pool.data(), static_cast<std::size_t>(pass.nObtained)),
                            a.nGenes, a.k, plan.simulations, generator, progress, engine);
}

}  // namespace

RunResult run_density_filter(std::span<double *const> rows, std::span<char *const> names,
                             const RunArguments &a) {
    RunResult r;
    Console console(ranks::rank(a.ranks) == 0 ? a.console : nullptr, a.verbose);
    if (std::string why = check_arguments(a); !why.empty()) return refused_run(console, std::move(why));
    if (rows.size() < static_cast<std::size_t>(a.nGenes) || names.size() < static_cast<std::size_t>(a.nGenes))
        return refused_run(console, "The run was given fewer rows or names than nGenes.");
    rows = rows.first(static_cast<std::size_t>(a.nGenes));
    names = names.first(static_cast<std::size_t>(a.nGenes));
    const Measure measure = *parse_measure(a.measure);
    const NullPlan plan = null_plan(a);
    Cancellation cancel(a.cancelled);
    EngineOptions engine{a.threads, a.plainKernels, &cancel};
    engine.ranks = a.ranks;
    using Clock = std::chrono::steady_clock;
    Clock::time_point mark = Clock::now();
    auto lap = [&](double RunTimings::*field, bool more = false) {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - mark).count();
        if (a.timings) a.timings->*field = more ? a.timings->*field + seconds : seconds;
        mark = now;
    };

    // 1: the pool and the generator.
    const PoolSize pool = plan.keeps_tail() ? PoolSize{} : size_pool(a.nGenes, a.nRandom);
    r.nAsked = pool.nAsked;
    say_pool(console, plan, pool);
    Generator generator = seed_generator(a, console, &r.seedUsed);
    console.say("Pre-computation for distances\n");
    console.start_phase();

    // 2: the order statistics' draws. They depend on nothing the pass finds,
    // and tell how many of the smallest pair distances the pass must keep.
    // Small enough, they are drawn once and kept through the pass; larger
    // (nSimulations x nGenes doubles beside the pass's own structures), only
    // the bound is drawn here, and the draws again once the pass is gone.
    // Both ways give the same draws.
    OrderStatisticDraws draws;
    bool drawn = false;
    std::optional<std::size_t> tailCapacity;
    if (plan.keeps_tail()) {
        WorkerPool workers(a.threads);
        const std::uint64_t P = pair_count(a.nGenes);
        if (draws_kept_through_pass(a.nGenes, plan.simulations)) {
            draws = draw_order_statistics(a.nGenes, a.k, plan.simulations, r.seedUsed, workers);
            drawn = true;
            tailCapacity = static_cast<std::size_t>(entries_reached(draws, P));
        } else {
            tailCapacity = static_cast<std::size_t>(
                entries_reached(a.nGenes, a.k, plan.simulations, r.seedUsed, P, workers, a.ranks));
        }
        lap(&RunTimings::nullDraws);
        if (stop_here(cancel, a.ranks)) return cancelled_run(console, r);
    }

    // 3 and 4: preparation and the neighbour pass. Nothing later reads the
    // prepared rows' own arrays (the ranks: a table's size again), so they
    // go with the pass.
    NeighbourPassResult pass;
    {
        const PreparedRows prepared = prepare_rows(measure, rows, a.nSamples, a.outlierShare);
        console.phase_time();
        lap(&RunTimings::preparation);

        Console::Progress progress(console, "Computing distances");
        console.start_phase();
        pass = neighbour_pass(prepared, a.k, pool, generator, progress, engine, tailCapacity);
        if (cancel.stopped()) return cancelled_run(console, r);
        progress.close();
    }
    console.phase_time();
    lap(&RunTimings::neighbourPass);
    if (a.timings) a.timings->exactPairs = pass.exactPairs;
    r.nObtained = pass.nObtained;
    // The draws of the null not kept through the pass, now that its
    // structures are gone.
    if (plan.order_statistics()) {
        if (!drawn) {
            WorkerPool workers(a.threads);
            draws = draw_order_statistics(a.nGenes, a.k, plan.simulations, r.seedUsed, workers);
            lap(&RunTimings::nullDraws, plan.keeps_tail());
        }
        if (stop_here(cancel, a.ranks)) return cancelled_run(console, r);
    }

    // 5: the distances the null rests on.
    if (!plan.keeps_tail()) console.say("Randomization: %d obtained, %d asked\n", pass.nObtained, pool.nAsked);
    std::vector<double> sortedPool;
    r.nullPairs = null_pool(plan, pass, sortedPool);
    if (plan.order_statistics())
        console.say("Null: order statistics over %lld defined %s distances\n", r.nullPairs,
                    plan.keeps_tail() ? "pair" : "pool");
    // With every distance undefined the order statistics still run: each
    // null k-th distance is then +inf, as an undefined distance counts.
    if (!plan.keeps_tail() && pass.nObtained == 0 && plan.simulations > 0)
        return refused_run(console, "The random pool holds no distance (" + std::to_string(a.nGenes) +
                                        " genes give too few pairs to sample), so the null distribution cannot be "
                                        "simulated; no file was written.");

    // 6: observed and null k-th distances.
    {
        Console::Progress progress(console, "Computing FDR");
        console.start_phase();
        r.observedKth = observed_kth_distances(pass);
        r.nullKth = null_kth(plan, a, pass, std::move(draws), sortedPool, r.nullPairs, generator, progress, engine);
        sortedPool = {};
        if (cancel.stopped()) return cancelled_run(console, r);
        progress.close();
    }
    console.phase_time();
    lap(&RunTimings::simulations);
    console.say("Computing cut-off\n");
    console.start_phase();

    // 7: the FDR scan, and every gene's q-value on the same curve.
    {
        WorkerPool workers(a.threads);
        const ParallelFor each = [&](std::size_t count, const std::function<void(std::size_t)> &f) {
            workers.run(count, f);
        };
        r.fdrCurve = fdr_curve(r.observedKth, r.nullKth, each, a.threads);
    }
    const ScanResult scan = fdr_scan(r.observedKth, r.fdrCurve, a.fdr);
    r.nConserved = scan.nConserved;
    r.cutOff = scan.cutOff;
    r.kthDistance = kth_distances(pass);
    r.qValue = q_values(r.observedKth, r.fdrCurve, r.kthDistance);
    console.say("number of conserved genes = %d\n", r.nConserved);

    // 8: the selection and its graph. The selected genes are the core genes.
    const std::vector<NeighbourRecord *> lists = pass.list_pointers();
    r.selected = selected_genes(lists, a.k, r.cutOff);
    r.fdrAtCutOff = fdr_at_cut_off(r.qValue, r.selected);
    console.say("Building graph\n");
    r.edges = graph_edges(pass, r.selected, names, measure);
    if (a.graphFile && ranks::rank(a.ranks) == 0) {
        r.graphWritten = write_graph(*a.graphFile, r.edges, names);
        if (!r.graphWritten) console.error("File %s can't be written!!!\n", a.graphFile->c_str());
    }

    // 9: gene classes.
    r.extra = extra_genes(lists, a.k, a.extraShift, r.cutOff);
    console.say("Genes   core = %d   extra = %d\n", static_cast<int>(r.selected.size()),
                static_cast<int>(r.extra.size()));
    console.phase_time();
    console.start_phase();

    // 10: the report.
    if (!a.formats.empty() && ranks::rank(a.ranks) == 0) report(a, console, rows, names, pass, r);
    console.phase_time();

    lap(&RunTimings::rest);
    keep_neighbours(pass, r);
    r.ok = true;
    console.say("DBF done\n");
    return r;
}

}  // namespace varnolith
