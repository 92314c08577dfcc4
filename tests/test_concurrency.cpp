// Runs at the same time in one process: through dbf_ in several threads, and
// through the engine with worker threads of its own. Each run owns its seed,
// its generator and its files, so every output must equal that of the same
// run made alone. Meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/run.hpp"
#include "run_fixture.hpp"
#include "test_support.hpp"
#include "varnolith.h"

namespace {

namespace fs = std::filesystem;

const char *const kMethods[] = {"pearson", "spearman", "euclidean", "spm", "spgm"};
const char *const kAllSections = "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds";

struct Job {
    vt::Matrix table;
    std::string measure;
    int seed;
};

// Five runs that differ in table, measure and seed; tables large enough to
// be cut into many tiles by the engine.
const std::vector<Job> &jobs() {
    static const std::vector<Job> j = [] {
        std::vector<Job> out;
        for (int i = 0; i < 5; ++i)
            out.push_back({vt::planted_table(300 + 40 * i, 10, 3, 12, static_cast<std::uint32_t>(20 + i)),
                           kMethods[i], 100 + i});
        return out;
    }();
    return j;
}

struct Outputs {
    std::vector<std::string> selected;
    std::string graph, report, console;
    bool operator==(const Outputs &) const = default;
};

void PrintTo(const Outputs &o, std::ostream *os) {
    *os << o.selected.size() << " selected, graph of " << o.graph.size() << " bytes";
}

// One run through dbf_ with its files in `dir`. Nothing here is shared with
// another thread: rows, names, slots and strings are the call's own.
Outputs run_dbf(const Job &job, const fs::path &dir) {
    const vt::Matrix &m = job.table;
    const int n = m.nGenes();
    auto **rows = static_cast<double **>(std::malloc(sizeof(double *) * static_cast<std::size_t>(n)));
    for (int g = 0; g < n; ++g) {
        const auto &r = m.rows[static_cast<std::size_t>(g)];
        rows[g] = static_cast<double *>(std::malloc(sizeof(double) * r.size()));
        std::copy(r.begin(), r.end(), rows[g]);
    }
    std::vector<std::string> names = m.names;
    std::vector<char *> namePtrs;
    for (auto &s : names) namePtrs.push_back(s.data());
    std::vector<char *> slots(static_cast<std::size_t>(n), nullptr);
    std::string measure = job.measure, graph = (dir / "graph.txt").string(), formats = kAllSections,
                prefix = (dir / "run").string();
    char *methodP = measure.data(), *graphP = graph.data(), *formatsP = formats.data(), *prefixP = prefix.data();
    int nGenes = n, nSamples = m.nSamples(), k = 6, nSimulations = 3, verbose = 0, nRandom = 1,
        fdr = 10, seed = job.seed, extraShift = 2;
    dbf_(rows, &nGenes, &nSamples, namePtrs.data(), &methodP, &k, &nSimulations, &verbose,
         &nRandom, &fdr, slots.data(), &graphP, &seed, &extraShift, &formatsP, &prefixP);
    std::free(rows);
    Outputs o;
    for (char *s : slots) {
        if (!s) break;
        o.selected.emplace_back(s);
    }
    o.graph = vt::read_text(graph);
    o.report = vt::read_text(prefix + "-dbfAll.txt");
    return o;
}

TEST(Concurrency, DbfRunsInThreadsEqualTheSameRunsOneAfterAnother) {
    const fs::path dir = vt::fresh_dir("concurrency-dbf");
    const auto &js = jobs();
    std::vector<Outputs> alone;
    for (std::size_t i = 0; i < js.size(); ++i) {
        fs::create_directories(dir / ("alone" + std::to_string(i)));
        alone.push_back(run_dbf(js[i], dir / ("alone" + std::to_string(i))));
        ASSERT_FALSE(alone.back().selected.empty()) << js[i].measure << ": a run that selects nothing proves little";
    }
    // Twice each, so that two runs of the same arguments also meet.
    std::vector<Outputs> together(2 * js.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < together.size(); ++t) {
        const fs::path own = dir / ("together" + std::to_string(t));
        fs::create_directories(own);
        threads.emplace_back([&, t, own] { together[t] = run_dbf(js[t % js.size()], own); });
    }
    for (auto &t : threads) t.join();
    for (std::size_t t = 0; t < together.size(); ++t)
        EXPECT_EQ(together[t], alone[t % js.size()]) << js[t % js.size()].measure << ", thread " << t;
}

// One run through the engine with `threads` workers; console at level 1 to a
// stream of its own, so that the messages are compared too.
Outputs run_engine(const Job &job, const fs::path &dir, int threads, varnolith::RunResult *result) {
    varnolith::RunArguments a;
    a.measure = job.measure;
    a.k = 6;
    a.nSimulations = 3;
    a.fdr = 10;
    a.seed = job.seed;
    a.extraShift = 2;
    a.verbose = 1;
    a.threads = threads;
    a.graphFile = (dir / "graph.txt").string();
    a.formats = kAllSections;
    a.reportPrefix = (dir / "run").string();
    const vt::RunCapture c = vt::run_on(job.table, a);
    *result = c.result;
    Outputs o;
    for (const int g : c.result.selected) o.selected.push_back(job.table.names[static_cast<std::size_t>(g)]);
    o.graph = vt::read_text(*a.graphFile);
    o.report = vt::read_text(a.reportPrefix + "-dbfAll.txt");
    o.console = c.console;
    return o;
}

void expect_same_results(const varnolith::RunResult &a, const varnolith::RunResult &b, const std::string &what) {
    EXPECT_TRUE(a.ok && b.ok) << what;
    EXPECT_EQ(a.nObtained, b.nObtained) << what;
    EXPECT_EQ(a.observedKth, b.observedKth) << what;
    EXPECT_EQ(a.nullKth, b.nullKth) << what;
    EXPECT_EQ(a.nConserved, b.nConserved) << what;
    EXPECT_EQ(a.cutOff, b.cutOff) << what;
    EXPECT_EQ(a.selected, b.selected) << what;
    EXPECT_EQ(a.extra, b.extra) << what;
}

TEST(Concurrency, EngineThreadsChangeNoResult) {
    const fs::path dir = vt::fresh_dir("concurrency-engine");
    for (const Job &job : jobs()) {
        varnolith::RunResult one, many;
        fs::create_directories(dir / job.measure / "1");
        fs::create_directories(dir / job.measure / "4");
        const Outputs a = run_engine(job, dir / job.measure / "1", 1, &one);
        const Outputs b = run_engine(job, dir / job.measure / "4", 4, &many);
        expect_same_results(one, many, job.measure);
        EXPECT_EQ(a, b) << job.measure;
    }
}

TEST(Concurrency, MultiThreadedRunsAtOnceEqualSingleThreadedRunsAlone) {
    const fs::path dir = vt::fresh_dir("concurrency-both");
    const auto &js = jobs();
    std::vector<varnolith::RunResult> aloneResults(js.size()), togetherResults(js.size());
    std::vector<Outputs> alone(js.size()), together(js.size());
    for (std::size_t i = 0; i < js.size(); ++i) {
        const fs::path own = dir / ("alone" + std::to_string(i));
        fs::create_directories(own);
        alone[i] = run_engine(js[i], own, 1, &aloneResults[i]);
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < js.size(); ++i) {
        const fs::path own = dir / ("together" + std::to_string(i));
        fs::create_directories(own);
        threads.emplace_back([&, i, own] { together[i] = run_engine(js[i], own, 3, &togetherResults[i]); });
    }
    for (auto &t : threads) t.join();
    for (std::size_t i = 0; i < js.size(); ++i) {
        expect_same_results(aloneResults[i], togetherResults[i], js[i].measure);
        EXPECT_EQ(together[i], alone[i]) << js[i].measure;
    }
}

}  // namespace
