// The run's own argument checks: a refused argument is named, and the run
// touches no file and no slot.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "api/run.hpp"
#include "run_fixture.hpp"
#include "test_support.hpp"

namespace {

using namespace varnolith;

TEST(Run, RejectedArgumentsNameTheArgumentAndTouchNothing) {
    const auto dir = vt::fresh_dir("rejected");
    const std::string graph = (dir / "graph.txt").string();
    const vt::Matrix m = vt::planted_table(10, 4, 1, 4, 8);
    vt::Matrix one = vt::planted_table(10, 1, 1, 4, 8);
    const struct {
        const char *what;
        const vt::Matrix &table;
        std::string measure;
        int k, nSimulations, nRandom, extraShift, nGenes;
    } cases[] = {
        {"method", m, "Pearson", 3, 2, 1, 0, -1},
        {"method", m, "pearson ", 3, 2, 1, 0, -1},
        {"method", m, "bicor", 3, 2, 1, 0, -1},  // the C entries keep their five measures
        {"k", m, "pearson", 0, 2, 1, 0, -1},
        {"k", m, "pearson", 10, 2, 1, 0, -1},
        {"nSimulations", m, "pearson", 3, -1, 1, 0, -1},
        {"nRandom", m, "pearson", 3, 2, 0, 0, -1},
        {"nRandom", m, "pearson", 3, 2, 16384, 0, -1},
        {"extraShift", m, "pearson", 3, 2, 1, 3, -1},
        {"extraShift", m, "pearson", 3, 2, 1, -1, -1},
        {"nGenes", m, "pearson", 3, 2, 1, 0, 1},
        {"nSamples", one, "spearman", 3, 2, 1, 0, -1},
    };
    for (const auto &c : cases) {
        const vt::DbfCall r = vt::call_dbf(c.table, c.measure, c.k, c.nSimulations, c.nRandom, c.extraShift, graph, c.nGenes);
        EXPECT_NE(r.console.find(std::string("Argument ") + c.what + " is "), std::string::npos)
            << c.what << ": " << r.console;
        EXPECT_FALSE(std::filesystem::exists(graph)) << c.what;
        for (char *p : r.selected) EXPECT_NE(p, nullptr) << c.what << ": a slot was written";
    }
    // One sample is enough for euclidean.
    const vt::DbfCall ok = vt::call_dbf(one, "euclidean", 3, 2, 1, 0, graph);
    EXPECT_EQ(ok.console, "");
    EXPECT_TRUE(std::filesystem::exists(graph));

    // Only the C++ call can pass a limit that is no number; it would never stop the scan.
    RunArguments a = vt::small_args(dir.string());
    a.nGenes = m.nGenes();
    a.nSamples = m.nSamples();
    a.fdr = NAN;
    EXPECT_EQ(check_arguments(a), "Argument fdr is not a number; it must be a percentage.");

    // The C entries name their five measures; the C++ call takes bicor too.
    a.fdr = 5;
    a.measure = "bicor";
    EXPECT_EQ(check_arguments(a), "");
    a.measures = MeasureSet::entries;
    EXPECT_EQ(check_arguments(a), "Argument method is 'bicor'; it must be one of pearson, spearman, euclidean, spm, spgm.");
    a.measures = MeasureSet::every;
    a.outlierShare = 1.5;
    EXPECT_EQ(check_arguments(a), "Argument outlierShare is 1.5; it must be from 0 to 1 (a share of the samples).");
}

}  // namespace
