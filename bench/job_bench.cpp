// The whole job on a generated table, timed phase by phase, or one of the
// machine's scaling ceilings. bench/run calls it once per configuration, so
// that the peak resident memory it reports belongs to that run alone.
//
//   varnolith_job_bench job GENES SAMPLES METHOD THREADS plain|engine
//   varnolith_job_bench matmul THREADS   floating point: a blocked matrix product per thread
//   varnolith_job_bench draws THREADS    integer: the simulations' draw loop per thread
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

#include "bench_tables.hpp"
#include "run/generator.hpp"
#include "run/run.hpp"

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

int job(int nGenes, int nSamples, const char *method, int threads, bool plain) {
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
    const long before = peak_kib();

    varnolith::RunArguments a;
    a.nGenes = nGenes;
    a.nSamples = nSamples;
    a.method = method;
    a.threads = threads;
    a.plainKernels = plain;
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
    std::printf("prepare=%.4f pass=%.4f sims=%.4f rest=%.4f total=%.4f rss_before_kib=%ld "
                "rss_peak_kib=%ld selected=%zu obtained=%d digest=%016llx\n",
                t.preparation, t.neighbourPass, t.simulations, t.rest, total, before, peak,
                r.selected.size(), r.nObtained, static_cast<unsigned long long>(h));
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

}  // namespace

int main(int argc, char **argv) {
    if (argc == 7 && std::strcmp(argv[1], "job") == 0)
        return job(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], std::atoi(argv[5]),
                   std::strcmp(argv[6], "plain") == 0);
    if (argc == 3 && std::strcmp(argv[1], "matmul") == 0) return matmul(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "draws") == 0) return draws(std::atoi(argv[2]));
    std::fprintf(stderr,
                 "usage: %s job GENES SAMPLES METHOD THREADS plain|engine\n"
                 "       %s matmul THREADS\n"
                 "       %s draws THREADS\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
