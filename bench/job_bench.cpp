// The whole job on a generated table, timed phase by phase, or one of the
// machine's scaling ceilings. bench/run calls it once per configuration, so
// that the peak resident memory it reports belongs to that run alone.
//
//   varnolith_job_bench job GENES SAMPLES METHOD THREADS plain|engine
//   varnolith_job_bench table FILE METHOD THREADS plain|engine [tool]   the same on a table
//                                        file; tool: the tool's null (order statistics over
//                                        every pair, 200 simulations) instead of DBF's
//   varnolith_job_bench write GENES SAMPLES FILE   the generated table as a table file
//   varnolith_job_bench matmul THREADS   floating point: a blocked matrix product per thread
//   varnolith_job_bench draws THREADS    integer: the simulations' draw loop per thread
//   varnolith_job_bench floors           one core's separate multiply-and-add rates, double
//                                        and float32, AVX2 where the processor has it
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kernels/dispatch.hpp"
#include "bench_tables.hpp"
#include "random/generator.hpp"
#include "read/table_reader.hpp"
#include "api/run.hpp"

namespace {

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::uint64_t fnv(const void *data, std::size_t n, std::uint64_t h = 1469598103934665603ULL) {
    const auto *p = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

int run_job(std::vector<double *> rows, std::vector<char *> namePointers, int nSamples, const char *measure,
            int threads, bool plain, bool toolNull = false);

int job(int nGenes, int nSamples, const char *measure, int threads, bool plain) {
    auto table = vb::generated_table(nGenes, nSamples);
    std::vector<double *> rows;
    for (auto &r : table) rows.push_back(r.data());
    std::vector<std::string> names(static_cast<std::size_t>(nGenes));
    for (int g = 0; g < nGenes; ++g) {
        char name[32];
        std::snprintf(name, sizeof name, "g%d", g);
        names[static_cast<std::size_t>(g)] = name;
    }
    std::vector<char *> namePointers;
    for (auto &n : names) namePointers.push_back(n.data());
    return run_job(rows, namePointers, nSamples, measure, threads, plain);
}

int write_table(int nGenes, int nSamples, const char *file) {
    const auto table = vb::generated_table(nGenes, nSamples);
    std::FILE *out = std::fopen(file, "w");
    if (!out) return 1;
    std::fprintf(out, "id");
    for (int c = 0; c < nSamples; ++c) std::fprintf(out, "\ts%d", c);
    std::fprintf(out, "\n");
    for (int g = 0; g < nGenes; ++g) {
        std::fprintf(out, "g%d", g);
        for (const double v : table[static_cast<std::size_t>(g)]) std::fprintf(out, "\t%.17g", v);
        std::fprintf(out, "\n");
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

int table_job(const char *file, const char *measure, int threads, bool plain, bool toolNull) {
    varnolith::ReadOptions options;
    options.keepLineEnd = false;
    varnolith::ReadResult read = varnolith::read_table_file(file, options);
    if (read.error) {
        std::fprintf(stderr, "%s\n", read.error->describe(file).c_str());
        return 1;
    }
    varnolith::Table &t = read.table;
    std::vector<double *> rows;
    std::vector<char *> namePointers;
    for (int g = 0; g < t.nRows(); ++g) {
        rows.push_back(t.row(g));
        namePointers.push_back(t.rowNames[static_cast<std::size_t>(g)].data());
    }
    return run_job(rows, namePointers, t.nCols, measure, threads, plain, toolNull);
}

int run_job(std::vector<double *> rows, std::vector<char *> namePointers, int nSamples, const char *measure,
            int threads, bool plain, bool toolNull) {
    const int nGenes = static_cast<int>(rows.size());
    const long before = peak_kib();

    varnolith::RunArguments a;
    a.nGenes = nGenes;
    a.nSamples = nSamples;
    a.measure = measure;
    a.threads = threads;
    a.plainKernels = plain;
    if (toolNull) {
        a.nullScheme = varnolith::NullScheme::order_statistics;
        a.nRandom = 0;
        a.nSimulations = 200;
    }
    char file[64];
    std::snprintf(file, sizeof file, "varnolith-bench-%ld.txt", static_cast<long>(::getpid()));
    const auto graph = std::filesystem::temp_directory_path() / file;
    a.graphFile = graph.string();
    varnolith::RunTimings t;
    a.timings = &t;
    const auto start = std::chrono::steady_clock::now();
    const varnolith::RunResult r = varnolith::run_density_filter(rows, namePointers, a);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = peak_kib();
    if (!r.ok) return 1;

    // A digest of every result, to show that all configurations agree: the
    // distances by their bytes, so that -0 and +0 (or two NaNs) differ.
    std::ifstream in(graph, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(graph);
    std::uint64_t h = fnv(text.data(), text.size());
    for (const auto &n : r.nullKth) h = fnv(n.data(), n.size() * sizeof(double), h);
    h = fnv(r.observedKth.data(), r.observedKth.size() * sizeof(double), h);
    std::printf("prepare=%.4f pass=%.4f draws=%.4f sims=%.4f rest=%.4f total=%.4f rss_before_kib=%ld "
                "rss_peak_kib=%ld selected=%zu obtained=%d genes=%d samples=%d exact=%llu digest=%016llx\n",
                t.preparation, t.neighbourPass, t.nullDraws, t.simulations, t.rest, total, before, peak,
                r.selected.size(), r.nObtained, nGenes, nSamples, static_cast<unsigned long long>(t.exactPairs),
                static_cast<unsigned long long>(h));
    return 0;
}

// A blocked product of two n x n matrices per thread: pure floating-point
// work whose scaling from one thread to many is the most the machine gives.
// Runs work(t) on `threads` threads at once and returns the seconds taken.
template <class F>
double on_threads(int threads, F work) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&work, t] { work(t); });
    for (auto &th : pool) th.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int matmul(int threads) {
    const int n = 512, block = 64;
    auto product = [&](std::vector<double> &c) {
        std::vector<double> a(static_cast<std::size_t>(n) * n), b(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<double>(i % 7) * 0.25;
            b[i] = static_cast<double>(i % 5) * 0.5;
        }
        c.assign(a.size(), 0.0);
        for (int ii = 0; ii < n; ii += block)
            for (int kk = 0; kk < n; kk += block)
                for (int jj = 0; jj < n; jj += block)
                    for (int i = ii; i < ii + block; ++i)
                        for (int k = kk; k < kk + block; ++k) {
                            const double x = a[static_cast<std::size_t>(i) * n + k];
                            double *ci = c.data() + static_cast<std::size_t>(i) * n + jj;
                            const double *bk = b.data() + static_cast<std::size_t>(k) * n + jj;
                            for (int j = 0; j < block; ++j) ci[j] += x * bk[j];
                        }
    };
    const int reps = 4;
    std::vector<std::vector<double>> results(static_cast<std::size_t>(threads));
    const double seconds = on_threads(threads, [&](int t) {
        for (int r = 0; r < reps; ++r) product(results[static_cast<std::size_t>(t)]);
    });
    const double flops = 2.0 * n * n * n * reps * threads;
    std::printf("threads=%d seconds=%.4f gflops=%.3f check=%g\n", threads, seconds, flops / seconds * 1e-9,
                results[0][12345]);
    return 0;
}

// The simulations' inner work without their heaps: four generators side by
// side, each draw looked up in a table of 32768 ranks, rows of 128 stored.
// Nothing is shared between the threads, so its efficiency is what this
// machine gives such code on that many cores.
int draws(int threads) {
    std::vector<std::int16_t> ranks(32768);
    for (std::size_t u = 0; u < ranks.size(); ++u) ranks[u] = static_cast<std::int16_t>(u * 7919 % 32749);
    constexpr int kRowsAtOnce = 4, kWidth = 128, kRounds = 600000;
    std::vector<std::int64_t> sums(static_cast<std::size_t>(threads));
    const double seconds = on_threads(threads, [&](int t) {
        std::vector<std::int16_t> own = ranks;  // one copy per thread, as each core caches its own
        varnolith::Generator g[kRowsAtOnce] = {varnolith::Generator(static_cast<std::uint32_t>(4 * t + 1)),
                                               varnolith::Generator(static_cast<std::uint32_t>(4 * t + 2)),
                                               varnolith::Generator(static_cast<std::uint32_t>(4 * t + 3)),
                                               varnolith::Generator(static_cast<std::uint32_t>(4 * t + 4))};
        std::int16_t rows[kRowsAtOnce][kWidth];
        std::int64_t sum = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (int x = 0; x < kWidth; ++x)
                for (int q = 0; q < kRowsAtOnce; ++q) rows[q][x] = own[g[q].draw()];
            sum += rows[round % kRowsAtOnce][round % kWidth];
        }
        sums[static_cast<std::size_t>(t)] = sum;
    });
    const double total = static_cast<double>(kRounds) * kWidth * kRowsAtOnce * threads;
    std::printf("threads=%d seconds=%.4f mdraws=%.1f check=%lld\n", threads, seconds, total / seconds * 1e-6,
                static_cast<long long>(sums[0]));
    return 0;
}

// One core's rate of separate multiplies and adds, acc += x * y without
// contraction, with enough independent accumulators to fill the pipes: the
// floor of the exact pair sums (double) and of the screen (float32). On x86
// with AVX2 the vectors are AVX2's, as the kernels', else SSE2's.
template <class V>
__attribute__((always_inline)) inline double mul_add_rate() {
    constexpr int kChains = 12, kSteps = 20000000;
    using T = decltype(V{}[0]);
    V acc[kChains], x = V{} + static_cast<T>(1.0000001), y = V{} + static_cast<T>(0.9999999);
    for (int c = 0; c < kChains; ++c) acc[c] = V{} + static_cast<T>(c);
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < kSteps; ++s) {
#pragma GCC unroll 12
        for (int c = 0; c < kChains; ++c) acc[c] += x * y;
        __asm__ volatile("" : "+x"(x));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double check = 0;
    for (int c = 0; c < kChains; ++c) check += static_cast<double>(acc[c][0]);
    if (check == 0.5) std::printf("%g", check);  // keeps the sums alive
    return static_cast<double>(kChains) * kSteps * (sizeof(V) / sizeof(x[0])) / seconds;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void avx2_floors(double &d, double &f) {
    typedef double D __attribute__((vector_size(32)));
    typedef float F __attribute__((vector_size(32)));
    d = mul_add_rate<D>();
    f = mul_add_rate<F>();
}
#endif

int floors() {
    double d = 0, f = 0;
    const char *isa = "sse2";
#if defined(__x86_64__) && defined(__GNUC__)
    if (varnolith::processor_has(varnolith::InstructionSet::avx2)) {
        avx2_floors(d, f);
        isa = "avx2";
    }
#endif
    if (d == 0) {
        typedef double D __attribute__((vector_size(16)));
        typedef float F __attribute__((vector_size(16)));
        d = mul_add_rate<D>();
        f = mul_add_rate<F>();
    }
    std::printf("isa=%s double_gmuladd=%.3f float_gmuladd=%.3f\n", isa, d * 1e-9, f * 1e-9);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "table") == 0)
        return table_job(argv[2], argv[3], std::atoi(argv[4]), std::strcmp(argv[5], "plain") == 0,
                         argc == 7 && std::strcmp(argv[6], "tool") == 0);
    if (argc == 2 && std::strcmp(argv[1], "floors") == 0) return floors();
    if (argc == 5 && std::strcmp(argv[1], "write") == 0) return write_table(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (argc == 7 && std::strcmp(argv[1], "job") == 0)
        return job(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], std::atoi(argv[5]),
                   std::strcmp(argv[6], "plain") == 0);
    if (argc == 3 && std::strcmp(argv[1], "matmul") == 0) return matmul(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "draws") == 0) return draws(std::atoi(argv[2]));
    std::fprintf(stderr,
                 "usage: %s job GENES SAMPLES METHOD THREADS plain|engine\n"
                 "       %s table FILE METHOD THREADS plain|engine [tool]\n"
                 "       %s write GENES SAMPLES FILE\n"
                 "       %s matmul THREADS\n"
                 "       %s draws THREADS\n"
                 "       %s floors\n",
                 argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
