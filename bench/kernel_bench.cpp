// Pair kernels and the simulation's inner loop, each beside the plain scalar
// reference measured in the same run, and the pass with and without the
// tail filter. items_per_second counts pairs or
// draws, as the label says.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/dispatch.hpp"
#include "bench_tables.hpp"
#include "engine/console.hpp"
#include "prepare/distances.hpp"
#include "pass/neighbour_pass.hpp"
#include "null/classic_null.hpp"
#include "null/order_statistic_null.hpp"
#include "random/pair_order.hpp"
#include "engine/worker_pool.hpp"
#include "kernels/exact_pairs.hpp"
#include "kernels/pair_kernels.hpp"
#include "kernels/pool_draws.hpp"
#include "kernels/screen_kernels.hpp"

namespace {

using namespace varnolith;

constexpr int kPartners = 1024;  // one panel of 1024 genes
constexpr int kRows = 64;        // the rows of one strip of the pass

struct Setup {
    std::vector<std::vector<double>> table;
    std::vector<double *> rows;
    PreparedRows prepared;
    PartnerPanels panels;
    ScreenPanels screen;
    std::vector<double> out;

    Setup(Measure m, int nSamples) : table(vb::generated_table(kPartners, nSamples)) {
        for (auto &r : table) rows.push_back(r.data());
        prepared = prepare_rows(m, rows, nSamples);
        panels = make_panels(prepared);
        screen = make_screen(prepared);
        out.resize(static_cast<std::size_t>(kRows) * kPartners);
    }
};

template <Measure M>
void plain_pairs(benchmark::State &state) {
    Setup s(M, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int a = 0; a < kRows; ++a)
            for (int b = 0; b < kPartners; ++b)
                s.out[static_cast<std::size_t>(a) * kPartners + b] = run_distance<M>(s.prepared, a, b);
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows * kPartners);
    state.SetLabel("pairs");
}

void block_pairs(benchmark::State &state, Measure m, BlockKernel kernel) {
    Setup s(m, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (int b = 0; b < s.panels.nBlocks; ++b)
            kernel(s.panels, 0, kRows, b, s.out.data() + static_cast<std::size_t>(b) * kBlockLanes, kPartners);
        benchmark::DoNotOptimize(s.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows * kPartners);
    state.SetLabel("pairs");
}

// The float32 screen with cuts that every pair clears, as almost every pair
// does in a pass: the kernel's own cost, the need bits always tested.
void screen_pairs(benchmark::State &state, Measure m, ScreenKernel kernel) {
    Setup s(m, static_cast<int>(state.range(0)));
    const std::vector<float> rowCut(kRows, -INFINITY), colCut(kBlockLanes, -INFINITY);
    std::vector<std::uint16_t> need(kRows);
    for (auto _ : state) {
        for (int b = 0; b < s.screen.nBlocks; ++b) {
            kernel(s.screen, 0, kRows, b, rowCut.data(), colCut.data(), INFINITY, need.data());
            benchmark::DoNotOptimize(need.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows * kPartners);
    state.SetLabel("pairs");
}

// The exact sums of the scattered pairs the screen leaves, eight at a time as
// the pass hands them over, partners spread over the panel's genes: each
// group of eight shares its row (second argument 1) or every pair has its
// own (0), as when a group spans rows that need few exact values each.
void pair_sums_bench(benchmark::State &state, PairSums sums) {
    const int nSamples = static_cast<int>(state.range(0));
    const bool shared = state.range(1) != 0;
    Setup s(Measure::pearson, nSamples);
    constexpr int kGroups = 4096;
    std::vector<const double *> x(kGroups * kPairsAtOnce), y(kGroups * kPairsAtOnce);
    Generator pick(5);
    for (int q = 0; q < kGroups * kPairsAtOnce; ++q) {
        const std::uint32_t row = shared ? static_cast<std::uint32_t>(q / kPairsAtOnce % kRows) : pick.next_raw() % kPartners;
        x[static_cast<std::size_t>(q)] = s.prepared.rows[row];
        y[static_cast<std::size_t>(q)] = s.prepared.rows[pick.next_raw() % kPartners];
    }
    double out[kPairsAtOnce];
    for (auto _ : state) {
        for (int g = 0; g < kGroups; ++g) {
            sums(x.data() + g * kPairsAtOnce, y.data() + g * kPairsAtOnce, nSamples, out);
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kGroups * kPairsAtOnce);
    state.SetLabel("pairs");
}

// The pool's draws looked at one pair each, as the pass does before its
// rounds: the accepted positions of 2^20 draws at the ALL table's rate.
void pool_draws(benchmark::State &state, AcceptedDraws scan) {
    const std::size_t count = std::size_t{1} << 20;
    std::vector<std::uint32_t> out(count);
    const Generator g(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scan(g, count, 53, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
    state.SetLabel("draws");
}

// One simulation of 6000 pseudo-genes, k 10, drawing from a full pool: heaps
// beyond the second-level cache, as in the tables users run.
void simulation(benchmark::State &state, bool plain) {
    const int nGenes = 6000, k = 10;
    std::vector<double> pool(131072);
    Generator fill(9);
    for (double &v : pool) v = fill.draw() / 32768.0;
    Console quiet(nullptr, 0);
    Generator generator(1);
    for (auto _ : state) {
        Console::Progress progress(quiet, "Computing FDR");
        auto result = null_simulations(pool, nGenes, k, 1, generator, progress, {1, plain});
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * nGenes * (nGenes - 1) / 2);
    state.SetLabel("draws");
}

// The neighbour pass of 6000 genes on one thread, without a pool, with and
// without the tail filter that the order-statistic null over every pair
// asks for (its 200 simulations' capacity); the filter's cost is the gap.
void pass(benchmark::State &state, bool tail) {
    const int nGenes = 6000, k = 10, nSamples = static_cast<int>(state.range(0));
    auto table = vb::generated_table(nGenes, nSamples);
    std::vector<double *> rows;
    for (auto &r : table) rows.push_back(r.data());
    const PreparedRows prepared = prepare_rows(Measure::pearson, rows, nSamples);
    WorkerPool one(1);
    const std::size_t capacity = static_cast<std::size_t>(
        entries_reached(draw_order_statistics(nGenes, k, 200, 1, one), pair_count(nGenes)));
    Console quiet(nullptr, 0);
    for (auto _ : state) {
        Console::Progress progress(quiet, "Computing distances");
        Generator generator(1);
        auto result = neighbour_pass(prepared, k, PoolSize{}, generator, progress, {1, false},
                                     tail ? std::optional<std::size_t>(capacity) : std::nullopt);
        benchmark::DoNotOptimize(result.lists.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * nGenes * (nGenes - 1) / 2);
    state.SetLabel("pairs");
}

template <Measure M>
void register_measure() {
    const std::string name = measure_name(M);
    for (const int n : {20, 128}) {
        benchmark::RegisterBenchmark((name + "/plain").c_str(), &plain_pairs<M>)->Arg(n);
        benchmark::RegisterBenchmark((name + "/baseline").c_str(), &block_pairs, M, baseline_block_kernel(M))->Arg(n);
        const bool avx2 = processor_has(InstructionSet::avx2);
        const bool avx512 = processor_has(InstructionSet::avx512);
        if (BlockKernel k = avx2_block_kernel(M); k && avx2)
            benchmark::RegisterBenchmark((name + "/avx2").c_str(), &block_pairs, M, k)->Arg(n);
        if (BlockKernel k = avx512_block_kernel(M); k && avx512)
            benchmark::RegisterBenchmark((name + "/avx512").c_str(), &block_pairs, M, k)->Arg(n);
        benchmark::RegisterBenchmark((name + "/screen-baseline").c_str(), &screen_pairs, M,
                                     baseline_screen_kernel(M))->Arg(n);
        if (ScreenKernel k = avx2_screen_kernel(M); k && avx2)
            benchmark::RegisterBenchmark((name + "/screen-avx2").c_str(), &screen_pairs, M, k)->Arg(n);
        if (ScreenKernel k = avx512_screen_kernel(M); k && avx512)
            benchmark::RegisterBenchmark((name + "/screen-avx512").c_str(), &screen_pairs, M, k)->Arg(n);
    }
}

}  // namespace

int main(int argc, char **argv) {
    register_measure<Measure::pearson>();
    register_measure<Measure::spearman>();
    register_measure<Measure::euclidean>();
    register_measure<Measure::spm>();
    register_measure<Measure::spgm>();
    for (const int n : {20, 128})
        for (const int shared : {1, 0}) {
            benchmark::RegisterBenchmark("pair-sums/baseline", &pair_sums_bench, baseline_pair_sums(true))->Args({n, shared});
            // AVX-512 runs the AVX2 sums (exact_pairs.hpp).
            if (PairSums sums = avx2_pair_sums(true); sums && processor_has(InstructionSet::avx2))
                benchmark::RegisterBenchmark("pair-sums/avx2", &pair_sums_bench, sums)->Args({n, shared});
        }
    benchmark::RegisterBenchmark("pool-draws/baseline", &pool_draws, &baseline_accepted_draws);
    if (AcceptedDraws scan = avx2_accepted_draws(); scan && processor_has(InstructionSet::avx2))
        benchmark::RegisterBenchmark("pool-draws/avx2", &pool_draws, scan);
    if (AcceptedDraws scan = avx512_accepted_draws(); scan && processor_has(InstructionSet::avx512))
        benchmark::RegisterBenchmark("pool-draws/avx512", &pool_draws, scan);
    benchmark::RegisterBenchmark("simulation/plain", &simulation, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("simulation/engine", &simulation, false)->Unit(benchmark::kMillisecond);
    for (const int n : {20, 128}) {
        benchmark::RegisterBenchmark("pass/no tail", &pass, false)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("pass/tail", &pass, true)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
