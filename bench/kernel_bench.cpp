// Pair kernels and the simulation's inner loop, each beside the plain scalar
// reference measured in the same run, the pass with and without the tail
// filter, and the float32 peak of each instruction set that the screen's
// GFLOP/s and of_peak counters are read against. items_per_second counts
// pairs, draws or floating-point operations, as the label says.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// ---- The calibration of the float32 peak ----------------------------------
//
// Independent chains of float32 multiply-adds, as many as keep both pipes
// busy through their latency: the most arithmetic one core does per second
// in a set, against which the screen's share is read. AVX2 and AVX-512 run
// fused multiply-adds (two operations each); x86-64 without them has none,
// so the baseline chains multiply and add. The "mul+add" chains of each set
// run the unfused pair that the screen itself must run (its products are
// rounded before they are added), whose ceiling may sit below the fused one.
constexpr long kSteps = 1 << 16;

#if defined(__x86_64__) && defined(__GNUC__)
typedef float VF4 __attribute__((vector_size(16)));
typedef float VF8 __attribute__((vector_size(32)));
typedef float VF16 __attribute__((vector_size(64)));

// The chains' loop, written out in each function so that it is compiled for
// that function's set: a template would be built for the baseline first.
// Twelve chains and their two operands fill the sixteen registers of SSE
// and AVX2; AVX-512's thirty-two hold twenty-four.
#define VB_CHAINS(VF, CHAINS, STEP)                                                    \
    VF acc[CHAINS];                                                                    \
    for (int i = 0; i < CHAINS; ++i) acc[i] = VF{} + static_cast<float>(i) * 1e-3f;    \
    const VF x = VF{} + a, c = VF{} + b;                                               \
    for (long t = 0; t < kSteps; ++t) {                                                \
        _Pragma("GCC unroll 32") for (int i = 0; i < CHAINS; ++i) acc[i] = STEP;      \
    }                                                                                  \
    float sum = 0.0f;                                                                  \
    for (int i = 0; i < CHAINS; ++i)                                                   \
        for (std::size_t l = 0; l < sizeof(VF) / sizeof(float); ++l) sum += acc[i][l]; \
    return sum

// acc * x + c rounds the product first: -ffp-contract=off holds for these
// as for the kernels, so the unfused chains stay unfused.
float mul_add_baseline(float a, float b) { VB_CHAINS(VF4, 12, acc[i] * x + c); }
__attribute__((target("avx2"))) float mul_add_avx2(float a, float b) { VB_CHAINS(VF8, 12, acc[i] * x + c); }
__attribute__((target("avx2,fma"))) float fma_avx2(float a, float b) {
    VB_CHAINS(VF8, 12, reinterpret_cast<VF8>(_mm256_fmadd_ps(reinterpret_cast<__m256>(acc[i]), reinterpret_cast<__m256>(x),
                                                             reinterpret_cast<__m256>(c))));
}
__attribute__((target("avx512f"))) float mul_add_avx512(float a, float b) { VB_CHAINS(VF16, 24, acc[i] * x + c); }
__attribute__((target("avx512f"))) float fma_avx512(float a, float b) {
    VB_CHAINS(VF16, 24, reinterpret_cast<VF16>(_mm512_fmadd_ps(reinterpret_cast<__m512>(acc[i]), reinterpret_cast<__m512>(x),
                                                               reinterpret_cast<__m512>(c))));
}
#undef VB_CHAINS
#endif

struct Chains {
    float (*run)(float, float);
    int lanes;
    int chains;
};
// The peak chains of a set (fused where it has them), or none.
Chains peak_chains(InstructionSet set, bool fused) {
#if defined(__x86_64__) && defined(__GNUC__)
    switch (set) {
    case InstructionSet::baseline: return {&mul_add_baseline, 4, 12};
    case InstructionSet::avx2: return {fused ? &fma_avx2 : &mul_add_avx2, 8, 12};
    case InstructionSet::avx512: return {fused ? &fma_avx512 : &mul_add_avx512, 16, 24};
    }
#endif
    (void)set;
    (void)fused;
    return {nullptr, 0, 0};
}

double chains_flops(const Chains &c) { return 2.0 * c.chains * kSteps * c.lanes; }

// The best of 200 short runs, in GFLOP/s, measured once per set: what the
// screen benchmarks divide by.
double peak_gflops(InstructionSet set) {
    static double peak[3] = {0, 0, 0};
    double &p = peak[static_cast<int>(set)];
    if (p > 0) return p;
    const Chains c = peak_chains(set, true);
    if (!c.run) return 0;
    for (int rep = 0; rep < 200; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(c.run(0.9999999f, 1e-7f));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        p = std::max(p, chains_flops(c) / seconds / 1e9);
    }
    return p;
}

void calibration(benchmark::State &state, InstructionSet set, bool fused) {
    const Chains c = peak_chains(set, fused);
    for (auto _ : state) benchmark::DoNotOptimize(c.run(0.9999999f, 1e-7f));
    const double flops = chains_flops(c) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(flops));
    state.counters["GFLOP/s"] = benchmark::Counter(flops / 1e9, benchmark::Counter::kIsRate);
    state.SetLabel(fused && set != InstructionSet::baseline ? "flops, fma" : "flops, mul+add");
}

// Float32 operations per pair and sample of a measure's screen: a product and
// a sum for the correlations, a difference more for the sums of squares.
int screen_flops(Measure m) {
    int flops = 0;
    if (uses_centred_rows(m)) flops += 2;
    if (uses_ranks(m) || m == Measure::euclidean) flops += 3;
    return flops;
}

// The screen's rate as arithmetic, and its share of its set's fused peak.
void screen_counters(benchmark::State &state, Measure m, InstructionSet set, int nSamples) {
    const double pairs = static_cast<double>(state.iterations()) * kRows * kPartners;
    state.SetItemsProcessed(static_cast<std::int64_t>(pairs));
    const double flops = pairs * nSamples * screen_flops(m);
    state.counters["GFLOP/s"] = benchmark::Counter(flops / 1e9, benchmark::Counter::kIsRate);
    const double peak = peak_gflops(set);
    if (peak > 0)
        state.counters["of_peak"] = benchmark::Counter(flops / 1e9 / peak, benchmark::Counter::kIsRate);
    state.SetLabel("pairs");
}

// The float32 screen with cuts that every pair clears, as almost every pair
// does in a pass: the kernel's own cost, the need bits always tested; one
// block a call.
void screen_pairs(benchmark::State &state, Measure m, InstructionSet set, ScreenKernel kernel) {
    const int nSamples = static_cast<int>(state.range(0));
    Setup s(m, nSamples);
    const std::vector<float> rowCut(kRows, -INFINITY), colCut(kBlockLanes, -INFINITY);
    std::vector<std::uint16_t> need(kRows);
    for (auto _ : state) {
        for (int b = 0; b < s.screen.nBlocks; ++b) {
            kernel(s.screen, 0, kRows, b, rowCut.data(), colCut.data(), INFINITY, need.data());
            benchmark::DoNotOptimize(need.data());
        }
        benchmark::ClobberMemory();
    }
    screen_counters(state, m, set, nSamples);
}

// The same with the eight blocks of a tile of the pass in each call.
void screen_tiles(benchmark::State &state, Measure m, InstructionSet set, ScreenBlocksKernel kernel) {
    constexpr int kTileBlocks = 8;
    const int nSamples = static_cast<int>(state.range(0));
    Setup s(m, nSamples);
    const std::vector<float> rowCut(kRows, -INFINITY), colCut(kTileBlocks * kBlockLanes, -INFINITY);
    std::vector<std::uint16_t> need(kTileBlocks * kRows);
    for (auto _ : state) {
        for (int b = 0; b < s.screen.nBlocks; b += kTileBlocks) {
            kernel(s.screen, 0, kRows, b, std::min(kTileBlocks, s.screen.nBlocks - b), rowCut.data(), colCut.data(),
                   INFINITY, need.data(), kRows);
            benchmark::DoNotOptimize(need.data());
        }
        benchmark::ClobberMemory();
    }
    screen_counters(state, m, set, nSamples);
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
    }
    // The screen also past the first-level cache: a block's panel at 500
    // samples fills most of it, at 1000 twice over.
    for (const int n : {20, 128, 500, 1000})
        for (const InstructionSet set : kInstructionSets) {
            if (!processor_has(set)) continue;
            const std::string isa = instruction_set_name(set);
            const ScreenKernel one = set == InstructionSet::avx512 ? avx512_screen_kernel(M)
                                     : set == InstructionSet::avx2 ? avx2_screen_kernel(M)
                                                                   : baseline_screen_kernel(M);
            const ScreenBlocksKernel tiles = set == InstructionSet::avx512 ? avx512_screen_blocks_kernel(M)
                                             : set == InstructionSet::avx2 ? avx2_screen_blocks_kernel(M)
                                                                           : baseline_screen_blocks_kernel(M);
            if (one) benchmark::RegisterBenchmark((name + "/screen-" + isa).c_str(), &screen_pairs, M, set, one)->Arg(n);
            if (tiles)
                benchmark::RegisterBenchmark((name + "/screen-tiles-" + isa).c_str(), &screen_tiles, M, set, tiles)
                    ->Arg(n);
        }
}

}  // namespace

int main(int argc, char **argv) {
    for (const InstructionSet set : kInstructionSets)
        for (const bool fused : {true, false}) {
            if (!processor_has(set) || !peak_chains(set, fused).run || (set == InstructionSet::baseline && !fused))
                continue;
            benchmark::RegisterBenchmark((std::string("peak/") + (fused ? "fma-" : "mul-add-") + instruction_set_name(set)).c_str(),
                                         &calibration, set, fused);
        }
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
