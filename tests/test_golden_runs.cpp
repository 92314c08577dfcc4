// Three complete runs through the C interface, compared byte for byte with
// their expected graph, report, selected names and console text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "varnolith.h"

namespace {

namespace fs = std::filesystem;

// One run's input table, settings and expected-output folder. The test reads the table, passes
// everything to dbf_ by pointer, then compares what the call left in memory, on disk and on stderr
// with that folder.
struct GoldenRun {
    const char *folder;
    const char *table;
    const char *measure;
    int k, nSimulations, verbose, nRandom, fdr, seed, extraShift;
    const char *formats;
};

// The numbers fill the int fields in declaration order: 5, 3, 1, 1, 10, 7, 2 means k = 5,
// nSimulations = 3, verbose = 1, nRandom = 1, fdr = 10, seed = 7, extraShift = 2.
const GoldenRun kRuns[] = {
    {"euclidean-all-sections", "modules.tsv", "euclidean", 5, 3, 1, 1, 10, 7, 2,
     "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds"},
    {"pearson-ties-verbose2", "ties.tsv", "pearson", 5, 3, 2, 1, 10, 7, 0,
     "thresholds,coreList,bogus,knnDists"},
    {"spgm-missing-values", "mixed.tsv", "spgm", 5, 3, 1, 1, 10, 7, 0,
     "knnDists,dists,thresholds,coreRawVal"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in GoldenRun's namespace;
// without it a failure prints the struct's raw bytes.
void PrintTo(const GoldenRun &g, std::ostream *os) { *os << g.folder; }

// Run times differ between runs, so the rest of each such line is cut, on both sides of the
// comparison. The line break stays, so a missing line still shows.
std::string mask_times(const std::string &text) {
    return std::regex_replace(text, std::regex("Time = [^\n]*"), "Time =");
}

class GoldenRunTest : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenRunTest, OutputsMatchByteForByte) {
    const GoldenRun &g = GetParam();
    const fs::path golden = fs::path(VARNOLITH_TEST_DATA) / "golden";
    const fs::path out = vt::fresh_dir(std::string("golden-") + g.folder);

    int nRows = 0, nCols = 0;
    char **rowNames = nullptr, **header = nullptr;
    double **values = nullptr;
    const std::string table = (golden / g.table).string();
    read_file(table.c_str(), &nRows, &nCols, &rowNames, &header, &values);

    // One slot per gene, all null, so that the first slot left unfilled ends the list of names
    // below.
    std::vector<char *> selected(static_cast<std::size_t>(nRows), nullptr);
    // dbf_ takes char ** arguments, so the constant strings are copied into writable locals that
    // outlive the call.
    std::string measure = g.measure, graph = (out / "graph.txt").string();
    std::string formats = g.formats, prefix = (out / "report").string();
    char *methodP = measure.data(), *graphP = graph.data(), *formatsP = formats.data(),
         *prefixP = prefix.data();
    // The settings go in as non-const int pointers, which the const parameter cannot supply.
    GoldenRun a = g;
    const std::string console = vt::capture_stderr([&] {
        dbf_(values, &nRows, &nCols, rowNames, &methodP, &a.k, &a.nSimulations, &a.verbose,
             &a.nRandom, &a.fdr, selected.data(), &graphP, &a.seed, &a.extraShift, &formatsP,
             &prefixP);
    });

    std::string names;
    for (char *s : selected) {
        if (!s) break;
        names += std::string(s) + "\n";
    }
    const fs::path expected = golden / g.folder;
    EXPECT_EQ(names, vt::read_text(expected / "selected.txt"));
    EXPECT_EQ(vt::read_text(out / "graph.txt"), vt::read_text(expected / "graph.txt"));
    EXPECT_EQ(vt::read_text(out / "report-dbfAll.txt"), vt::read_text(expected / "report-dbfAll.txt"));
    EXPECT_EQ(mask_times(console), mask_times(vt::read_text(expected / "console.txt")));

    // Comes last, after the selected names have been copied into a string of their own.
    vt::free_names_and_header(nRows, nCols, rowNames, header, values);
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenRunTest, ::testing::ValuesIn(kRuns),
                         [](const auto &test) {
                             // GoogleTest allows no dashes in test names: "spgm-missing-values"
                             // becomes "spgm_missing_values".
                             std::string n = test.param.folder;
                             for (char &c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
