// Faults from outside: outputs that cannot be written or stop being writable
// half-way, inputs that change under the reader or are no files at all, and
// tables at the edges of what a run accepts. Each case checks what the user
// is told and what is kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "read/table_reader.hpp"
#include "api/run.hpp"
#include "run_fixture.hpp"
#include "test_support.hpp"
#include "varnolith.h"

namespace {

namespace fs = std::filesystem;

// The address a slot of selectedNames holds until the run writes it.
char untouched[] = "untouched";

struct Call {
    std::string measure = "pearson";
    int k = 4, nSimulations = 3, verbose = 0, nRandom = 1, fdr = 10, seed = 5, extraShift = 0;
    std::string graph;
    std::string formats;
    std::string prefix;
};

struct Outcome {
    std::string console;
    std::vector<std::string> selected;  // the slots the run wrote, in order
    bool slotsAfterUntouched = true;    // every slot after them still holds `untouched`
};

// One run through dbf_, as a native caller makes it: the rows are malloc
// blocks handed to the run, every other argument stays ours.
Outcome call_dbf(const vt::Matrix &m, Call c) {
    const int rowsHeld = m.nGenes();
    auto **rows = static_cast<double **>(std::malloc(sizeof(double *) * static_cast<std::size_t>(rowsHeld > 0 ? rowsHeld : 1)));
    for (int g = 0; g < rowsHeld; ++g) {
        const auto &r = m.rows[static_cast<std::size_t>(g)];
        rows[g] = static_cast<double *>(std::malloc(sizeof(double) * (r.empty() ? 1 : r.size())));
        std::copy(r.begin(), r.end(), rows[g]);
    }
    std::vector<std::string> names = m.names;
    std::vector<char *> namePtrs;
    for (auto &n : names) namePtrs.push_back(n.data());
    std::vector<char *> slots(static_cast<std::size_t>(rowsHeld), untouched);
    int nGenes = rowsHeld, nSamples = m.nSamples();
    char *measure = c.measure.data(), *graph = c.graph.data(), *formats = c.formats.data(),
         *prefix = c.prefix.data();
    Outcome o;
    o.console = vt::capture_stderr([&] {
        dbf_(rows, &nGenes, &nSamples, namePtrs.data(), &measure, &c.k, &c.nSimulations,
             &c.verbose, &c.nRandom, &c.fdr, slots.data(), &graph, &c.seed, &c.extraShift,
             &formats, &prefix);
    });
    std::free(rows);
    std::size_t i = 0;
    for (; i < slots.size() && slots[i] != untouched; ++i) o.selected.emplace_back(slots[i]);
    for (; i < slots.size(); ++i) o.slotsAfterUntouched = o.slotsAfterUntouched && slots[i] == untouched;
    return o;
}

std::string cant_write(const std::string &path) { return "File " + path + " can't be written!!!\n"; }

// ---------------------------------------------------------------------------
// Outputs that cannot be written.

const vt::Matrix &modules() {
    static const vt::Matrix m = vt::planted_table(60, 8, 2, 8, 3);
    return m;
}

const char *const kAllSections = "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds";

struct Baseline {
    Outcome outcome;
    std::string graph, report;
};

// The same run with both outputs in a folder that works.
const Baseline &baseline() {
    static const Baseline b = [] {
        const fs::path dir = vt::fresh_dir("faults-baseline");
        Call c;
        c.graph = (dir / "graph.txt").string();
        c.formats = kAllSections;
        c.prefix = (dir / "run").string();
        Baseline out;
        out.outcome = call_dbf(modules(), c);
        out.graph = vt::read_text(c.graph);
        out.report = vt::read_text(c.prefix + "-dbfAll.txt");
        return out;
    }();
    return b;
}

enum class Place { good, missingFolder, readOnlyFolder, folderIsAFile, deviceFull };

const char *place_name(Place p) {
    switch (p) {
    case Place::good: return "good";
    case Place::missingFolder: return "missingFolder";
    case Place::readOnlyFolder: return "readOnlyFolder";
    case Place::folderIsAFile: return "folderIsAFile";
    case Place::deviceFull: return "deviceFull";
    }
    return "?";
}

struct OutputCase {
    Place graph, report;
};

void PrintTo(const OutputCase &c, std::ostream *os) {
    *os << "graph " << place_name(c.graph) << ", report " << place_name(c.report);
}

// Where a file of `base` goes for `place`; the report's prefix gets
// "-dbfAll.txt" appended by the run, so the device is reached by a link.
std::string place_file(const fs::path &dir, Place place, const std::string &base) {
    switch (place) {
    case Place::good: return (dir / base).string();
    case Place::missingFolder: return (dir / "missing" / base).string();
    case Place::readOnlyFolder: {
        fs::create_directories(dir / "locked");
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        return (dir / "locked" / base).string();
    }
    case Place::folderIsAFile:
        vt::write_text(dir / "plain", "a file, not a folder\n");
        return (dir / "plain" / base).string();
    case Place::deviceFull: return "/dev/full";
    }
    return {};
}

class UnwritableOutputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(UnwritableOutputs, AreNamedAndTheRestOfTheRunIsKept) {
    const OutputCase c = GetParam();
    if ((c.graph == Place::readOnlyFolder || c.report == Place::readOnlyFolder) && ::geteuid() == 0)
        GTEST_SKIP() << "running as root, which writes into read-only folders; the missing-folder, "
                        "not-a-folder, /dev/full and file-size-limit cases make writes fail for root";
    const fs::path dir = vt::fresh_dir(std::string("faults-out-") + place_name(c.graph) + "-" + place_name(c.report));
    Call call;
    call.graph = place_file(dir, c.graph, "graph.txt");
    call.formats = kAllSections;
    std::string reportFile;
    if (c.report == Place::deviceFull) {
        fs::create_symlink("/dev/full", dir / "full-dbfAll.txt");
        call.prefix = (dir / "full").string();
        reportFile = call.prefix + "-dbfAll.txt";
    } else {
        reportFile = place_file(dir, c.report, "run-dbfAll.txt");
        call.prefix = reportFile.substr(0, reportFile.size() - std::strlen("-dbfAll.txt"));
    }

    const Outcome o = call_dbf(modules(), call);
    std::error_code ignored;  // the folder is made writable again for the clean-up
    fs::permissions(dir / "locked", fs::perms::owner_all, fs::perm_options::replace, ignored);

    // Told at verbose 0, once per file, and nothing else is said.
    std::string expected;
    if (c.graph != Place::good) expected += cant_write(call.graph);
    if (c.report != Place::good) expected += cant_write(reportFile);
    EXPECT_EQ(o.console, expected);

    // The selection never depends on the files.
    const Baseline &b = baseline();
    ASSERT_FALSE(b.outcome.selected.empty());
    EXPECT_EQ(o.selected, b.outcome.selected);
    EXPECT_TRUE(o.slotsAfterUntouched);

    // A file that works is whole; one that does not is not there at all.
    if (c.graph == Place::good) {
        EXPECT_EQ(vt::read_text(call.graph), b.graph);
    } else if (c.graph != Place::deviceFull) {
        EXPECT_FALSE(fs::exists(call.graph));
    }
    if (c.report == Place::good) {
        EXPECT_EQ(vt::read_text(reportFile), b.report);
    } else if (c.report != Place::deviceFull) {
        EXPECT_FALSE(fs::exists(reportFile));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnwritableOutputs,
    ::testing::Values(OutputCase{Place::missingFolder, Place::good},
                      OutputCase{Place::good, Place::missingFolder},
                      OutputCase{Place::readOnlyFolder, Place::good},
                      OutputCase{Place::good, Place::readOnlyFolder},
                      OutputCase{Place::folderIsAFile, Place::folderIsAFile},
                      OutputCase{Place::deviceFull, Place::good},
                      OutputCase{Place::good, Place::deviceFull},
                      OutputCase{Place::deviceFull, Place::deviceFull}),
    [](const auto &test) {
        return std::string("graph_") + place_name(test.param.graph) + "_report_" + place_name(test.param.report);
    });

// A write that fails half-way, as on a disk that fills up during the run: a
// limit on the size of the files this process writes. Root is bound by it too.
TEST(Faults, OutputsCutOffHalfWayAreNotReportedAsWritten) {
    const fs::path dir = vt::fresh_dir("faults-size-limit");
    varnolith::RunArguments a;
    a.k = 4;
    a.nSimulations = 3;
    a.fdr = 10;
    a.seed = 5;
    a.graphFile = (dir / "graph.txt").string();
    a.formats = kAllSections;
    a.reportPrefix = (dir / "run").string();
    const vt::RunCapture whole = vt::run_on(modules(), a);
    ASSERT_TRUE(whole.result.graphWritten && whole.result.reportWritten);
    const std::string graph = vt::read_text(*a.graphFile), report = vt::read_text(a.reportPrefix + "-dbfAll.txt");
    ASSERT_GT(graph.size(), 64u);
    fs::remove(*a.graphFile);
    fs::remove(a.reportPrefix + "-dbfAll.txt");

    // Past the limit a write fails with EFBIG, once SIGXFSZ no longer ends the process.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    // The console goes to memory, which the limit does not reach.
    vt::RunCapture cut;
    vt::TextSink console;
    a.console = &console;
    std::vector<std::vector<double>> copy = modules().rows;
    std::vector<double *> rows;
    for (auto &r : copy) rows.push_back(r.data());
    std::vector<std::string> names = modules().names;
    std::vector<char *> namePtrs;
    for (auto &n : names) namePtrs.push_back(n.data());
    a.nGenes = modules().nGenes();
    a.nSamples = modules().nSamples();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    cut.result = varnolith::run_density_filter(rows, namePtrs, a);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);
    cut.console = console.text;

    EXPECT_TRUE(cut.result.ok);
    EXPECT_FALSE(cut.result.graphWritten);
    EXPECT_FALSE(cut.result.reportWritten);
    EXPECT_EQ(cut.console, cant_write(*a.graphFile) + cant_write(a.reportPrefix + "-dbfAll.txt"));
    EXPECT_EQ(cut.result.selected, whole.result.selected);
    // What did reach the disk is a true beginning of the file, and no more.
    const std::string partGraph = vt::read_text(*a.graphFile);
    EXPECT_LE(partGraph.size(), 64u);
    EXPECT_EQ(graph.compare(0, partGraph.size(), partGraph), 0);
    const std::string partReport = vt::read_text(a.reportPrefix + "-dbfAll.txt");
    EXPECT_EQ(report.compare(0, partReport.size(), partReport), 0);
}

// An output that exists from an earlier run is replaced, not appended to,
// also when this run selects nothing.
TEST(Faults, EarlierOutputsAreReplaced) {
    const fs::path dir = vt::fresh_dir("faults-replace");
    Call c;
    c.graph = (dir / "graph.txt").string();
    c.formats = "coreList";
    c.prefix = (dir / "run").string();
    vt::write_text(c.graph, "stale line\n");
    vt::write_text(c.prefix + "-dbfAll.txt", "stale line\n");
    const vt::Matrix flat = vt::constant_table(6, 4, 1);  // every distance undefined: nothing is selected
    const Outcome o = call_dbf(flat, c);
    EXPECT_EQ(o.console, "");
    EXPECT_TRUE(o.selected.empty());
    EXPECT_EQ(vt::read_text(c.graph), "");
    EXPECT_EQ(vt::read_text(c.prefix + "-dbfAll.txt"), ">>coreList\n");
}

// ---------------------------------------------------------------------------
// Inputs that change between the reader's two passes, or are no files.

// A file read through the reader's own file source, with `hook` applied to
// the file just before the second pass.
class HookedFile final : public varnolith::LineSource {
public:
    HookedFile(std::unique_ptr<varnolith::FileLineSource> file, std::function<void()> hook)
        : file_(std::move(file)), hook_(std::move(hook)) {}
    bool next(std::string &line) override { return file_->next(line); }
    bool rewind() override {
        hook_();
        return file_->rewind();
    }
    std::string error() const override { return file_->error(); }

private:
    std::unique_ptr<varnolith::FileLineSource> file_;
    std::function<void()> hook_;
};

const char *const kTable = "id\tA\tB\ng1\t1\t2\ng2\t3\t4\ng3\t5\t6\n";

TEST(Faults, InputThatChangesBetweenThePasses) {
    const struct {
        const char *what;
        std::function<void(const fs::path &)> change;
        bool usable;          // the table still reads, as it was at the first pass
        const char *message;  // else: what the user is told
    } cases[] = {
        {"truncated to one row", [](const fs::path &p) { fs::resize_file(p, std::strlen("id\tA\tB\ng1\t1\t2\n")); },
         false, "the input changed while it was read (3 data lines at first, then 1)"},
        {"truncated to nothing", [](const fs::path &p) { fs::resize_file(p, 0); },
         false, "the input cannot be read a second time, or changed while it was read"},
        {"grown by a row", [](const fs::path &p) { vt::write_text(p, std::string(kTable) + "g4\t7\t8\n"); },
         false, "the input changed while it was read (3 data lines at first, then more)"},
        // The open file stays readable: the reader sees the data it started with.
        {"removed", [](const fs::path &p) { fs::remove(p); }, true, ""},
        {"replaced by another file", [](const fs::path &p) {
             vt::write_text(p.string() + ".new", "x\ty\n");
             fs::rename(p.string() + ".new", p);
         }, true, ""},
    };
    for (const auto &c : cases) {
        const fs::path dir = vt::fresh_dir("faults-changing");
        const fs::path path = dir / "table.tsv";
        vt::write_text(path, kTable);
        std::string why;
        auto file = varnolith::FileLineSource::open(path.string(), &why);
        ASSERT_TRUE(file) << why;
        HookedFile source(std::move(file), [&] { c.change(path); });
        const varnolith::ReadResult r = varnolith::read_table(source);
        if (c.usable) {
            ASSERT_FALSE(r.error) << c.what << ": " << r.error->describe(path.string());
            EXPECT_EQ(r.table.rowNames, (std::vector<std::string>{"g1", "g2", "g3"})) << c.what;
            EXPECT_EQ(r.table.values, (std::vector<double>{1, 2, 3, 4, 5, 6})) << c.what;
        } else {
            ASSERT_TRUE(r.error) << c.what;
            EXPECT_EQ(r.error->kind, varnolith::ReadProblem::Kind::Changed) << c.what;
            EXPECT_EQ(r.error->describe("t.tsv"), std::string("t.tsv: ") + c.message) << c.what;
            EXPECT_EQ(r.table.nRows(), 0) << c.what << ": no half-read table is handed on";
            EXPECT_TRUE(r.table.values.empty()) << c.what;
        }
    }
}

// read_file's results on an input it cannot use: nothing read, and arrays
// that the caller releases by the usual rule (nCols + 1 header fields).
void expect_nothing_read(int nRows, int nCols, char **names, char **header, double **values) {
    EXPECT_EQ(nRows, 0);
    EXPECT_EQ(nCols, 0);
    ASSERT_TRUE(names && header && values);
    vt::free_table(nRows, nCols, names, header, values);
}

TEST(Faults, ReadFileOnAPipeIsToldItCannotReadTwice) {
    const fs::path dir = vt::fresh_dir("faults-fifo");
    const std::string fifo = (dir / "table.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        const std::string text = kTable;
        const ssize_t written = ::write(fd, text.data(), text.size());
        (void)written;
        ::close(fd);
    });
    int nRows = -1, nCols = -1;
    char **names = nullptr, **header = nullptr;
    double **values = nullptr;
    const std::string err = vt::capture_stderr([&] { read_file(fifo.c_str(), &nRows, &nCols, &names, &header, &values); });
    writer.join();
    EXPECT_EQ(err, fifo + ": the input cannot be read a second time, or changed while it was read\n");
    expect_nothing_read(nRows, nCols, names, header, values);
}

TEST(Faults, InputsThatHoldNoTable) {
    const fs::path dir = vt::fresh_dir("faults-no-table");
    const std::string path = (dir / "t.tsv").string();
    int nRows = -1, nCols = -1;
    char **names = nullptr, **header = nullptr;
    double **values = nullptr;
    vt::write_text(path, "");
    const std::string err = vt::capture_stderr([&] { read_file(path.c_str(), &nRows, &nCols, &names, &header, &values); });
    EXPECT_EQ(err, path + ": the input is empty; a header line of column names is needed\n");
    expect_nothing_read(nRows, nCols, names, header, values);

    // A header of tabs alone still gives its one (empty) label field.
    vt::write_text(path, "\t\t");
    EXPECT_EQ(vt::capture_stderr([&] { read_file(path.c_str(), &nRows, &nCols, &names, &header, &values); }), "");
    ASSERT_EQ(nCols, 0);
    ASSERT_NE(header[0], nullptr);
    EXPECT_STREQ(header[0], "");
    vt::free_table(nRows, nCols, names, header, values);
}

TEST(FaultsDeathTest, ReadFileOnAFolderEndsTheProcessNamingIt) {
    const fs::path dir = vt::fresh_dir("faults-folder");
    const std::string path = dir.string();
    int nRows, nCols;
    char **names, **header;
    double **values;
    EXPECT_EXIT(read_file(path.c_str(), &nRows, &nCols, &names, &header, &values),
                ::testing::ExitedWithCode(255), "File " + path + " not found!!!");
    // The reader underneath says why.
    const varnolith::ReadResult r = varnolith::read_table_file(path);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->describe(path), path + ": cannot be read: " + std::strerror(EISDIR));
}

// ---------------------------------------------------------------------------
// Tables at the edges of what a run accepts.

struct EdgeTable {
    const char *what;
    std::function<vt::Matrix()> table;
    std::string measure;
    int k, nSimulations, nRandom;
    const char *message;  // what the console holds at verbose 0, "" when silent
    bool runs;            // the run goes to its end and writes its graph
    int selected;         // -1: any number, else exactly this many
};

void PrintTo(const EdgeTable &c, std::ostream *os) { *os << c.what; }

class EdgeTables : public ::testing::TestWithParam<EdgeTable> {};

TEST_P(EdgeTables, RunOrAreRefusedWithAReason) {
    const EdgeTable &c = GetParam();
    const fs::path dir = vt::fresh_dir("faults-edge");
    Call call;
    call.measure = c.measure;
    call.k = c.k;
    call.nSimulations = c.nSimulations;
    call.nRandom = c.nRandom;
    call.graph = (dir / "graph.txt").string();
    call.formats = "thresholds,knnDists";
    call.prefix = (dir / "run").string();
    const vt::Matrix m = c.table();
    const Outcome o = call_dbf(m, call);

    if (*c.message) {
        EXPECT_NE(o.console.find(c.message), std::string::npos) << o.console;
    } else {
        EXPECT_EQ(o.console, "");
    }
    EXPECT_TRUE(o.slotsAfterUntouched);
    EXPECT_EQ(fs::exists(call.graph), c.runs);
    EXPECT_EQ(fs::exists(call.prefix + "-dbfAll.txt"), c.runs);
    if (!c.runs) {
        EXPECT_TRUE(o.selected.empty());
        return;
    }
    if (c.selected >= 0) {
        EXPECT_EQ(static_cast<int>(o.selected.size()), c.selected);
    }
    // The graph holds exactly the selected genes' self lines, whatever else.
    const std::string graph = vt::read_text(call.graph);
    std::size_t selfLines = 0;
    for (const auto &name : o.selected) selfLines += graph.find(name + " " + name + " 1\n") != std::string::npos;
    EXPECT_EQ(selfLines, o.selected.size());
    // knnDists has one line per gene and the thresholds their three values.
    const std::string report = vt::read_text(call.prefix + "-dbfAll.txt");
    EXPECT_EQ(report.rfind(">>thresholds\n", 0), 0u) << report;
    EXPECT_NE(report.find(">>knnDists\n"), std::string::npos);
    EXPECT_EQ(static_cast<long>(std::count(report.begin(), report.end(), '\n')), 1 + 3 + 1 + m.nGenes());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EdgeTables,
    ::testing::Values(
        EdgeTable{"one_gene", [] { return vt::planted_table(1, 6, 0, 1, 2); }, "pearson", 1, 3, 1,
                  "Argument nGenes is 1; it must be at least 2.", false, 0},
        EdgeTable{"two_genes", [] { return vt::planted_table(2, 6, 0, 1, 2); }, "pearson", 1, 3, 1,
                  "The random pool holds no distance", false, 0},
        EdgeTable{"two_genes_no_simulation", [] { return vt::planted_table(2, 6, 0, 1, 2); }, "pearson", 1, 0, 1,
                  "", true, 0},
        EdgeTable{"one_sample_correlation", [] { return vt::planted_table(20, 1, 1, 5, 2); }, "spgm", 3, 3, 1,
                  "Argument nSamples is 1; it must be at least 2", false, 0},
        EdgeTable{"one_sample_euclidean", [] { return vt::planted_table(20, 1, 1, 5, 2); }, "euclidean", 3, 3, 1,
                  "", true, -1},
        EdgeTable{"largest_pool_small_table", [] { return vt::planted_table(30, 6, 2, 6, 4); }, "spearman", 3, 3, 16383,
                  "", true, -1},
        EdgeTable{"k_all_other_genes", [] { return vt::planted_table(25, 6, 2, 6, 4); }, "spm", 24, 3, 1,
                  "", true, -1},
        EdgeTable{"k_too_large", [] { return vt::planted_table(25, 6, 2, 6, 4); }, "pearson", 25, 3, 1,
                  "Argument k is 25; it must be from 1 to 24", false, 0},
        // Identical profiles are all at distance 0: no gene stands out from chance.
        EdgeTable{"identical_genes", [] { return vt::same_profile_table(20); }, "pearson", 3, 3, 1, "", true, 0},
        EdgeTable{"identical_genes_euclidean", [] { return vt::same_profile_table(20); }, "euclidean", 3, 3, 1, "", true, 0},
        // Constant and NaN rows have undefined distances: infinitely far, never selected.
        EdgeTable{"constant_genes", [] { return vt::constant_table(20, 5, 2.5); }, "spearman", 3, 3, 1, "", true, 0},
        EdgeTable{"nan_genes", [] { return vt::constant_table(20, 5, NAN); }, "pearson", 3, 3, 1, "", true, 0},
        EdgeTable{"nan_genes_euclidean", [] { return vt::constant_table(20, 5, NAN); }, "euclidean", 3, 3, 1, "", true, 0},
        EdgeTable{"nan_genes_spgm", [] { return vt::constant_table(20, 5, NAN); }, "spgm", 3, 3, 1, "", true, 0}),
    [](const auto &test) { return std::string(test.param.what); });

// The largest pool is capped to the pairs at hand, and said so.
TEST(Faults, LargestPoolIsCappedToThePairs) {
    varnolith::RunArguments a;
    a.nRandom = 16383;
    a.k = 3;
    a.verbose = 1;
    a.seed = 2;
    a.graphFile = (vt::fresh_dir("faults-pool") / "graph.txt").string();
    const vt::RunCapture c = vt::run_on(vt::planted_table(30, 6, 2, 6, 4), a);
    ASSERT_TRUE(c.result.ok) << c.console;
    EXPECT_EQ(c.result.nAsked, 28 * 29 / 2);
    EXPECT_EQ(c.result.nObtained, c.result.nAsked) << "every pair is drawn into a pool this large";
    EXPECT_EQ(c.console.rfind("Randomization: 406 (1/1.000    ratio)\n", 0), 0u) << c.console;
}

}  // namespace
