// The order-statistic null's draws: one Beta(k, N - k + 1) draw at a few
// shapes, and the whole draw phase of a run on ALL's shape (12625 genes,
// k 10, 200 simulations, one thread) with its sort measured apart.
// items_per_second counts draws.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/worker_pool.hpp"
#include "kernels/beta_draws.hpp"
#include "kernels/dispatch.hpp"
#include "heaps/total_order.hpp"
#include "null/order_statistic_null.hpp"
#include "random/beta_draw.hpp"
#include "random/keyed_stream.hpp"

namespace {

using namespace varnolith;

constexpr int kBlock = 2048;  // draws per stream, as the null draws them

void beta_draws(benchmark::State &state) {
    const long long k = state.range(0), n = state.range(1);
    const BetaDraw beta(k, n - k + 1);
    std::vector<double> out(kBlock);
    std::uint64_t block = 0;
    for (auto _ : state) {
        KeyedStream stream(1, 0, block++);
        beta.fill(stream, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(beta_draws)
    ->ArgNames({"k", "N"})
    ->Args({1, 12624})
    ->Args({5, 12624})
    ->Args({10, 12624})
    ->Args({30, 12624})
    ->Args({10, 100000000})
    ->Args({20, 40});

// 64 blocks of 2048 draws at ALL's shape by the blocks' kernel of each
// instruction set the processor has (0 baseline, 1 AVX2, 2 AVX-512).
void beta_blocks_kernel(benchmark::State &state) {
    const auto set = static_cast<InstructionSet>(state.range(0));
    if (!processor_has(set)) {
        state.SkipWithError("the processor lacks this instruction set");
        return;
    }
    force_instruction_set(set);
    const BetaDraw beta(10, 12615);
    std::vector<double> out(64 * kBlock);
    std::vector<BetaBlock> blocks(64);
    std::uint64_t item = 0;
    for (auto _ : state) {
        for (std::size_t b = 0; b < blocks.size(); ++b)
            blocks[b] = {KeyedStream(1, 0, item++).state(), out.data() + b * kBlock, kBlock};
        beta_blocks()(beta, blocks);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    force_instruction_set(std::nullopt);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * kBlock);
}
BENCHMARK(beta_blocks_kernel)->ArgName("isa")->DenseRange(0, 2);

// What a run's draw phase costs: the draws, the per-simulation sort and the
// arrays they fill.
void all_draw_phase(benchmark::State &state) {
    WorkerPool one(1);
    for (auto _ : state) benchmark::DoNotOptimize(draw_order_statistics(12625, 10, 200, 1, one).fractions.data());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 12625 * 200);
}
BENCHMARK(all_draw_phase)->Unit(benchmark::kMillisecond);

// The sorts alone, on 200 simulations' draws in the order they are drawn:
// ALL's 12625 pseudo-genes and 100000; the sort of any doubles (0) and the
// sort of non-negative ones that the draw phase uses (1), in place at 100000.
void all_draw_sort(benchmark::State &state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const BetaDraw beta(10, static_cast<long long>(n) - 10);
    std::vector<std::vector<double>> drawn(200, std::vector<double>(n));
    for (std::size_t s = 0; s < drawn.size(); ++s) {
        KeyedStream stream(1, s, 0);
        for (double &b : drawn[s]) b = beta(stream);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<double>> work = drawn;
        state.ResumeTiming();
        for (auto &f : work) {
            if (state.range(1) == 0) sort_total(f);
            else sort_non_negative(f);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 200) * state.range(0));
}
BENCHMARK(all_draw_sort)->ArgsProduct({{12625, 100000}, {0, 1}})->ArgNames({"n", "non_negative"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
