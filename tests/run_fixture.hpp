// Small tables and a way to run the engine on them with its console captured.
#pragma once

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "api/run.hpp"
#include "test_support.hpp"

namespace vt {

struct Matrix {
    std::vector<std::vector<double>> rows;
    std::vector<std::string> names;

    int nGenes() const { return static_cast<int>(rows.size()); }
    int nSamples() const { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
    void add(std::vector<double> row, std::string name = {}) {
        if (name.empty()) name = 'g' + std::to_string(rows.size() + 1);
        rows.push_back(std::move(row));
        names.push_back(std::move(name));
    }
};

// A table of noise genes with a few planted groups of co-expressed genes,
// from a fixed seed.
inline Matrix planted_table(int nGenes, int nSamples, int groups, int groupSize, std::uint32_t seed) {
    Matrix m;
    vt::Uniform uniform(seed * 2654435761ULL + 1);
    std::vector<std::vector<double>> profiles(static_cast<std::size_t>(groups));
    for (auto &p : profiles)
        for (int j = 0; j < nSamples; ++j) p.push_back(uniform() * 4 - 2);
    for (int g = 0; g < nGenes; ++g) {
        std::vector<double> row;
        const int group = g / groupSize;
        for (int j = 0; j < nSamples; ++j) {
            const double noise = uniform() - 0.5;
            // Round to a multiple of 1/1024 so that sums are exact in any order.
            const double v = group < groups ? profiles[static_cast<std::size_t>(group)][static_cast<std::size_t>(j)] + 0.2 * noise
                                            : 3 * noise;
            row.push_back(static_cast<double>(static_cast<long long>(v * 1024)) / 1024);
        }
        m.add(row);
    }
    return m;
}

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

}  // namespace vt
