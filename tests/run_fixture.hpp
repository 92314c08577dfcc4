// Runs of the engine and of dbf_ on the test tables, with their console
// captured.
#pragma once

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/run.hpp"
#include "test_support.hpp"
#include "varnolith.h"

namespace vt {

struct RunCapture {
    varnolith::RunResult result;
    std::string console;
    std::vector<std::vector<double>> rowsAfter;
};

// Runs on copies of the rows of m, with the console captured.
inline RunCapture run_on(const Matrix &m, varnolith::RunArguments a) {
    RunCapture c;
    c.rowsAfter = m.rows;
    std::vector<double *> rows;
    for (auto &r : c.rowsAfter) rows.push_back(r.data());
    std::vector<std::string> names = m.names;
    std::vector<char *> namePtrs;
    for (auto &n : names) namePtrs.push_back(n.data());
    if (a.nGenes == 0) a.nGenes = m.nGenes();
    if (a.nSamples == 0) a.nSamples = m.nSamples();
    TextSink sink;
    a.console = &sink;
    c.result = varnolith::run_density_filter(rows, namePtrs, a);
    c.console = std::move(sink.text);
    return c;
}

// A short run, k 4 and three simulations, with its graph file in dir.
inline varnolith::RunArguments small_args(const std::string &dir, const char *measure = "pearson") {
    varnolith::RunArguments a;
    a.measure = measure;
    a.k = 4;
    a.nSimulations = 3;
    a.fdr = 10;
    a.seed = 7;
    a.graphFile = dir + "/graph.txt";
    return a;
}

// Calls dbf_ on copies of m's rows, which it releases.
struct DbfCall {
    std::vector<char *> selected;
    std::string console;
};

inline DbfCall call_dbf(const Matrix &m, std::string measure, int k, int nSimulations, int nRandom,
                        int extraShift, const std::string &graph, int nGenes = -1, int nSamples = -1) {
    int n = nGenes < 0 ? m.nGenes() : nGenes, s = nSamples < 0 ? m.nSamples() : nSamples;
    auto **rows = static_cast<double **>(std::malloc(sizeof(double *) * m.rows.size()));
    for (std::size_t g = 0; g < m.rows.size(); ++g) {
        rows[g] = static_cast<double *>(std::malloc(sizeof(double) * m.rows[g].size()));
        std::memcpy(rows[g], m.rows[g].data(), sizeof(double) * m.rows[g].size());
    }
    std::vector<std::string> names = m.names;
    std::vector<char *> namePtrs;
    for (auto &x : names) namePtrs.push_back(x.data());
    static char sentinel[] = "untouched";
    DbfCall c;
    c.selected.assign(m.rows.size(), sentinel);
    std::string graphPath = graph, formats, prefix;
    char *methodP = measure.data(), *graphP = graphPath.data(), *formatsP = formats.data(), *prefixP = prefix.data();
    int verbose = 0, fdr = 10, seed = 3;
    c.console = capture_stderr([&] {
        dbf_(rows, &n, &s, namePtrs.data(), &methodP, &k, &nSimulations, &verbose, &nRandom, &fdr,
             c.selected.data(), &graphP, &seed, &extraShift, &formatsP, &prefixP);
    });
    // Selected slots point into names, which die here: keep only whether they changed.
    for (char *&p : c.selected) p = (p == sentinel) ? sentinel : nullptr;
    // The run releases the nGenes rows it was told of; the rest are still ours.
    for (std::size_t g = static_cast<std::size_t>(n > 0 ? n : 0); g < m.rows.size(); ++g) std::free(rows[g]);
    std::free(rows);
    return c;
}

}  // namespace vt
