// The selection report: its sections, their order and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run_fixture.hpp"
#include "test_support.hpp"
#include "varnolith.h"

namespace {

// A fixed small result: 3 genes, 2 samples, k 25, two simulations.
struct Fixture {
    std::string names[3] = {"ga", "gb", "gc"};
    // The pointer arrays here point into the same object, so a Fixture must be used in place: a
    // copy would still point at the one it was copied from.
    char *namePtrs[3] = {names[0].data(), names[1].data(), names[2].data()};
    double r0[2] = {1.5, -0.5}, r1[2] = {2, 3}, r2[2] = {0, 0.25};
    double *rows[3] = {r0, r1, r2};
    double observed[3] = {0.1, 0.2, 0.3};
    // One array per simulation. The dists section puts entry i of observed, s0 and s1 on one line,
    // so the first reads 0.1, 0.25, 0.05.
    double s0[3] = {0.25, 0.5, 0.6}, s1[3] = {0.05, 0.7, 0.8};
    double *nulls[2] = {s0, s1};
    std::vector<NeighbourRecord> lists[3];
    NeighbourRecord *listPtrs[3];
    int core[2] = {0, 2};
    int extra[1] = {1};

    // Entry t of gene g has distance g + t / 100, so a printed value tells where it came from:
    // 1.10 is gene 1, entry 10. The lists hold 25 entries, the largest k a test may pass.
    Fixture() {
        for (int g = 0; g < 3; ++g) {
            for (int t = 0; t < 25; ++t) lists[g].push_back({g + t / 100.0, t});
            // Taken after the list is filled, because push_back may move its storage.
            listPtrs[g] = lists[g].data();
        }
    }

    // Writes the report for `formats` with `k`, returns the console text.
    std::string write(const std::string &prefix, std::string formats, int k = 25, int nSimulations = 2,
                      int verbose = 0) {
        // The format list is a copy taken by value, since fprint_selected writes into the text it
        // is given.
        return vt::capture_stderr([&] {
            fprint_selected(formats.data(), prefix.c_str(), verbose, 3, 2, namePtrs, rows, observed,
                            nSimulations, nulls, k, listPtrs, 0.25, 40, 5.0, 2, core, 1, extra);
        });
    }
};

struct SectionCase {
    const char *formats;
    int k, nSimulations;
    const char *expected;
};

TEST(Report, SectionsAsListed) {
    const auto dir = vt::fresh_dir("report");
    const std::string prefix = (dir / "run1").string();
    // Sections come in the order asked and as often as asked; empty names are skipped, and a name
    // must match exactly, blanks and case included. knnDists prints every tenth distance from the
    // first: k 10 gives entry 0, k 11 entries 0 and 10, k 25 entries 0, 10 and 20. Without
    // simulations, dists has the observed column alone.
    const SectionCase cases[] = {
        {"thresholds", 25, 2, ">>thresholds\n0.250000\n40\n5.000000\n"},
        {"thresholds,coreList", 25, 2, ">>thresholds\n0.250000\n40\n5.000000\n>>coreList\n0\tga\n2\tgc\n"},
        {"extraList,,coreRawVal,", 25, 2, ">>extraList\n1\tgb\n>>coreRawVal\nga\t1.500000\t-0.500000\ngc\t0.000000\t0.250000\n"},
        {"extraRawVal,extraRawVal", 25, 2, ">>extraRawVal\ngb\t2.000000\t3.000000\n>>extraRawVal\ngb\t2.000000\t3.000000\n"},
        {"dists", 25, 2, ">>dists\n0.100000\t0.250000\t0.050000\n0.200000\t0.500000\t0.700000\n0.300000\t0.600000\t0.800000\n"},
        {"dists", 25, 0, ">>dists\n0.100000\n0.200000\n0.300000\n"},
        {"knnDists", 10, 2, ">>knnDists\nga\t0.000000\ngb\t1.000000\ngc\t2.000000\n"},
        {"knnDists", 11, 2, ">>knnDists\nga\t0.000000\t0.100000\ngb\t1.000000\t1.100000\ngc\t2.000000\t2.100000\n"},
        {"knnDists", 25, 2, ">>knnDists\nga\t0.000000\t0.100000\t0.200000\ngb\t1.000000\t1.100000\t1.200000\ngc\t2.000000\t2.100000\t2.200000\n"},
        {" dists,Dists,bogus", 25, 2, ""},
        {",", 25, 2, ""},
    };
    for (const SectionCase &c : cases) {
        Fixture f;
        // All cases share one prefix, so without this a case that expects no text could read the
        // report of the case before.
        std::filesystem::remove(prefix + "-dbfAll.txt");
        EXPECT_EQ(f.write(prefix, c.formats, c.k, c.nSimulations), "") << c.formats;
        EXPECT_EQ(vt::read_text(prefix + "-dbfAll.txt"), c.expected) << c.formats;
    }
}

TEST(Report, UnknownNamesAreReportedAboveLevelOneAndTheListIsCut) {
    const auto dir = vt::fresh_dir("report-unknown");
    const std::string prefix = (dir / "r").string();
    Fixture f;
    // At level 1 the unknown name is passed over in silence and the known section is still asked
    // for.
    EXPECT_EQ(f.write(prefix, "bogus,thresholds", 25, 2, 1), "");
    // The blank before dists is part of the name, so it is unknown too, and the message shows it.
    EXPECT_EQ(f.write(prefix, "bogus, dists,thresholds", 25, 2, 2),
              "Unknown format option 'bogus'.\nUnknown format option ' dists'.\n");

    // Calls the function directly, because write() passes a copy and would hide what happens to
    // the caller's text. The first comma is overwritten by an end of string, so the buffer then
    // reads as its first name only.
    std::string formats = "coreList,dists,thresholds";
    fprint_selected(formats.data(), prefix.c_str(), 0, 3, 2, f.namePtrs, f.rows, f.observed, 2, f.nulls,
                    25, f.listPtrs, 0.25, 40, 5.0, 2, f.core, 1, f.extra);
    EXPECT_STREQ(formats.c_str(), "coreList");
}

TEST(Report, FilesThatCannotBeWritten) {
    const auto dir = vt::fresh_dir("report-fail");
    Fixture f;
    // The folder out is never made, so the file cannot be opened, and the report must not create
    // the folder.
    const std::string missing = (dir / "out" / "run1").string();
    EXPECT_EQ(f.write(missing, "thresholds"), "File " + missing + "-dbfAll.txt can't be written!!!\n");
    EXPECT_FALSE(std::filesystem::exists(missing + "-dbfAll.txt"));

    // A full disk is found when the buffered sections reach it.
    std::filesystem::create_symlink("/dev/full", dir / "full-dbfAll.txt");
    // The link has the exact name the report will open. On Linux /dev/full opens normally and
    // refuses what is written, so the error appears only when buffered text is flushed; two
    // sections still give one message.
    const std::string full = (dir / "full").string();
    EXPECT_EQ(f.write(full, "knnDists,dists"), "File " + full + "-dbfAll.txt can't be written!!!\n");
}

TEST(Report, RunWritesTheRowsAsTheRunLeftThem) {
    const auto dir = vt::fresh_dir("report-run");
    const vt::Matrix m = vt::planted_table(200, 10, 3, 10, 21);
    for (const char *measure : {"pearson", "euclidean"}) {
        varnolith::RunArguments a;
        a.measure = measure;
        a.k = 6;
        a.nSimulations = 2;
        a.fdr = 10;
        a.graphFile = (dir / "g.txt").string();
        a.formats = "coreRawVal,thresholds";
        a.reportPrefix = (dir / measure).string();
        const vt::RunCapture c = vt::run_on(m, a);
        ASSERT_TRUE(c.result.reportWritten);
        // The comparison needs a selected gene: its line is the first one under coreRawVal.
        ASSERT_FALSE(c.result.selected.empty()) << measure;
        const std::string report = vt::read_text(a.reportPrefix + "-dbfAll.txt");
        const int g = c.result.selected[0];
        // Pearson centres the rows in place, so its report shows the changed rows; for euclidean
        // the input itself must appear.
        const auto &row = std::string(measure) == "pearson" ? c.rowsAfter[static_cast<std::size_t>(g)]
                                                           : m.rows[static_cast<std::size_t>(g)];
        char line[512];
        // n is both the place where the next value is added and, at the end, the length of the
        // report's start that is compared.
        int n = std::snprintf(line, sizeof line, ">>coreRawVal\n%s\t%f", m.names[static_cast<std::size_t>(g)].c_str(), row[0]);
        for (std::size_t j = 1; j < row.size(); ++j) n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "\t%f", row[j]);
        EXPECT_EQ(report.substr(0, static_cast<std::size_t>(n)), line) << measure;
        if (std::string(measure) == "pearson") {
            double sum = 0;
            for (const double v : row) sum += v;
            // A centred row sums to zero up to rounding, which shows that the row compared above
            // was the centred one.
            EXPECT_NEAR(sum, 0, 1e-12);
        }
    }
}

}  // namespace
