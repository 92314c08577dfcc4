// The program's outputs against a native dbf_ call with the same arguments,
// and the ways a table can reach it (R-style header, gzip, standard input).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.hpp"
#include "varnolith.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// Each field has to reach both sides of the comparison: native_run turns it into a dbf_ argument
// and tool_arguments into an option. A field added to only one of them makes the two runs differ.
// The exception is threads, which dbf_ takes no argument for, so the cases also check that the
// thread count leaves the outputs alone.
struct RunCase {
    const char *label;
    std::string measure;
    int k, simulations, pool, fdr, seed, extraShift;
    int threads;               // 0: the tool's default
    std::string sections;      // empty: the tool's default, all seven
    bool selectsSome;          // the case is meant to select genes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.label; }

// dbf_ is handed this list when a case names no sections, while the tool gets no --sections at
// all. The reports can only agree as long as the tool's own default amounts to the same list.
const std::string kAllSections = "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds";

// The selected names keep the order of dbf_'s slots, and the two files are held as whole text, so
// comparisons against them are sensitive to order and to each byte.
struct Outputs {
    std::vector<std::string> selected;
    std::string graph;
    std::string report;
};

// What dbf_ gives for the table at `table`, read with the library's read_file.
Outputs native_run(const fs::path &table, const RunCase &c, const fs::path &dir) {
    // read_file allocates the arrays and sets the counts through these addresses. nCols counts the
    // samples only, so header ends up with nCols + 1 entries, the first being the label of the
    // name column.
    int nRows = 0, nCols = 0;
    char **rowNames = nullptr, **header = nullptr;
    double **values = nullptr;
    read_file(table.c_str(), &nRows, &nCols, &rowNames, &header, &values);
    // One slot per row, the most that can be selected. Slots dbf_ leaves null are genes it did not
    // select, and the loop after the call skips them.
    std::vector<char *> selected(static_cast<std::size_t>(nRows), nullptr);
    // dbf_ wants pointers to writable characters and the case is const, so each text gets a local
    // copy. The copies must live until the call returns, as only their addresses are passed.
    std::string measure = c.measure;
    std::string graph = (dir / "native-graph.txt").string();
    std::string formats = c.sections.empty() ? kAllSections : c.sections;
    std::string prefix = (dir / "native").string();
    char *methodP = measure.data(), *graphP = graph.data(), *formatsP = formats.data(),
         *prefixP = prefix.data();
    // Numbers go to dbf_ by address too, hence a local for each one. With verbose at 0 the run is
    // asked for no progress output.
    int k = c.k, sims = c.simulations, verbose = 0, pool = c.pool, fdr = c.fdr, seed = c.seed,
        shift = c.extraShift;
    dbf_(values, &nRows, &nCols, rowNames, &methodP, &k, &sims, &verbose, &pool, &fdr,
         selected.data(), &graphP, &seed, &shift, &formatsP, &prefixP);
    Outputs out;
    // The names are copied into strings before anything is freed below, so the result does not
    // depend on who owns the characters.
    for (const char *s : selected)
        if (s) out.selected.emplace_back(s);
    out.graph = slurp(graph);
    // The report argument is a prefix: the file read back is the prefix with "-dbfAll.txt" added.
    // The tool's --report works the same way, so "tool" becomes "tool-dbfAll.txt".
    out.report = slurp(prefix + "-dbfAll.txt");
    // The rows went to the run; the rest is ours.
    for (int i = 0; i < nRows; ++i) std::free(rowNames[i]);
    // The bound is inclusive because of the extra header entry for the name column: a table of 8
    // samples has 9 entries to free.
    for (int i = 0; i <= nCols; ++i) std::free(header[i]);
    std::free(rowNames);
    std::free(header);
    std::free(values);
    return out;
}

// dbf_'s null is the tool's classic one; its pool of 1 and 5 simulations are
// left to --null classic, which must bring them itself.
std::vector<std::string> tool_arguments(const RunCase &c, const fs::path &table, const fs::path &dir) {
    // The outputs are named tool-* here and native-* in native_run, so both runs can share one
    // scratch folder without overwriting each other.
    std::vector<std::string> a = {table.string(),
                                  "--null", "classic",
                                  "--method", c.measure,
                                  "-k", std::to_string(c.k),
                                  "--fdr", std::to_string(c.fdr),
                                  "--seed", std::to_string(c.seed),
                                  "--extra-shift", std::to_string(c.extraShift),
                                  "--graph", (dir / "tool-graph.txt").string(),
                                  "--report", (dir / "tool").string()};
    // Leaving the option out is what tests the default. The "defaults" case has 5 simulations and
    // passes nothing, "spearman" passes 3, and "no_simulation" passes an explicit 0, which is not
    // the same as leaving it out.
    if (c.simulations != 5) a.insert(a.end(), {"--simulations", std::to_string(c.simulations)});
    if (c.pool != 1) a.insert(a.end(), {"--pool", std::to_string(c.pool)});
    if (c.threads > 0) a.insert(a.end(), {"--threads", std::to_string(c.threads)});
    if (!c.sections.empty()) a.insert(a.end(), {"--sections", c.sections});
    return a;
}

class ToolMatchesNativeRun : public ::testing::TestWithParam<RunCase> {};

// The tool and dbf_ read the same table file with the same seed, so agreement is expected to be
// exact, with no tolerance for numbers.
TEST_P(ToolMatchesNativeRun, SelectedNamesGraphAndReport) {
    const RunCase &c = GetParam();
    const fs::path dir = scratch_folder();
    const fs::path table = dir / "table.tsv";
    write_text(table, make_table(400, 8, 3, 8, 42));

    const ProgramRun run = run_program(tool_arguments(c, table, dir));
    // A failed tool run ends the test here, before its missing output files could be read and
    // reported as differences.
    ASSERT_EQ(run.status, 0) << run.err;
    const Outputs native = native_run(table, c, dir);

    // Both sides are ordered lists, so the tool has to print the names in the order dbf_ gives
    // them, not just the same set.
    EXPECT_EQ(lines_of(run.out), native.selected);
    EXPECT_EQ(slurp(dir / "tool-graph.txt"), native.graph);
    EXPECT_EQ(slurp(dir / "tool-dbfAll.txt"), native.report);
    // Two empty selections would agree without proving much, so each case states whether genes
    // must be selected. Only "no_simulation" expects none.
    EXPECT_EQ(native.selected.empty(), !c.selectsSome);
    // The summary counts what was written.
    EXPECT_NE(run.err.find("400 genes x 8 samples read, " + std::to_string(native.selected.size()) +
                           " selected, " + std::to_string(lines_of(native.graph).size()) +
                           " graph edges written"),
              std::string::npos)
        << run.err;
}

// The values fill RunCase by position: measure, k, simulations, pool, fdr, seed, extraShift,
// threads, sections. "spearman" therefore means k 5, 3 simulations, pool 1, FDR 10, seed 7, shift
// 2, one thread. The label becomes part of the test name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolMatchesNativeRun,
    ::testing::Values(
        RunCase{"defaults", "pearson", 10, 5, 1, 5, 1, 0, 0, "", true},
        RunCase{"spearman", "spearman", 5, 3, 1, 10, 7, 2, 1, "", true},
        RunCase{"euclidean", "euclidean", 4, 2, 2, 20, 3, 1, 3, "", true},
        RunCase{"spm", "spm", 6, 4, 1, 5, 11, 3, 2, "knnDists,extraList,extraRawVal", true},
        RunCase{"spgm", "spgm", 3, 5, 1, 15, 5, 0, 0, "thresholds,coreList,dists", true},
        RunCase{"two_neighbours", "pearson", 2, 2, 1, 5, 9, 1, 4, "", true},
        RunCase{"no_simulation", "pearson", 10, 0, 1, 5, 1, 0, 0, "thresholds,coreList", false}),
    [](const auto &test) { return std::string(test.param.label); });

// A table with and without the label of the name column, as plain file, gzip
// file and standard input: all must give the same outputs.
struct InputForm {
    const char *label;
    bool rHeader;
    bool gzip;
    bool viaStdin;
    // Cases that give four values keep "-"; the dev_stdin ones give a fifth. It is used only when
    // viaStdin is set.
    const char *stdinPath = "-";  // how the command line names standard input
};

void PrintTo(const InputForm &f, std::ostream *os) { *os << f.label; }

class TableForms : public ::testing::TestWithParam<InputForm> {};

// The plain table is run first as the reference, then the same content in the form under test with
// the same options. Only the input and the output names differ, so any difference in the results
// comes from the reading.
TEST_P(TableForms, ReadAsThePlainTable) {
    const InputForm &f = GetParam();
    const fs::path dir = scratch_folder();
    const std::string plain = make_table(90, 6, 2, 15, 7);
    write_text(dir / "plain.tsv", plain);
    std::string text = plain;
    // Erasing up to and including the first tab leaves a header of 6 fields above rows of 7, which
    // is the mismatch the tool has to recognise.
    if (f.rHeader) text.erase(0, text.find('\t') + 1);  // R drops the label of the name column
    // The .gz ending is visible to the tool only when the file is named on the command line.
    // Through standard input it sees just "-" or "/dev/stdin", so compression has to be recognised
    // from the data.
    const fs::path input = dir / (f.gzip ? "table.tsv.gz" : "table.tsv");
    if (f.gzip) write_gzip(input, text);
    else write_text(input, text);

    // The tag keeps the files of the two runs apart, "plain-graph.txt" against "form-graph.txt",
    // while all other options stay equal.
    const auto args = [&](const std::string &in, const std::string &tag) {
        return std::vector<std::string>{in, "--graph", (dir / (tag + "-graph.txt")).string(),
                                        "--report", (dir / tag).string(), "-k", "5"};
    };
    const ProgramRun expected = run_program(args((dir / "plain.tsv").string(), "plain"));
    ASSERT_EQ(expected.status, 0) << expected.err;
    const ProgramRun run = f.viaStdin ? run_program(args(f.stdinPath, "form"), input.string())
                                      : run_program(args(input.string(), "form"));
    ASSERT_EQ(run.status, 0) << run.err;

    // Without this, a table read as nothing in both runs would pass the comparisons that follow.
    EXPECT_FALSE(lines_of(run.out).empty());
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(slurp(dir / "form-graph.txt"), slurp(dir / "plain-graph.txt"));
    EXPECT_EQ(slurp(dir / "form-dbfAll.txt"), slurp(dir / "plain-dbfAll.txt"));
    // The 6 is the number of samples asked of make_table above and has to change with it.
    const bool noted = run.err.find("Note: the header of") != std::string::npos &&
                       run.err.find("all 6 header fields are read as sample names") != std::string::npos;
    // The equality works both ways: the note must come for a header without its label, and must
    // not come for a complete one.
    EXPECT_EQ(noted, f.rHeader) << run.err;
}

// The three flags are rHeader, gzip and viaStdin, in that order.
INSTANTIATE_TEST_SUITE_P(
    Forms, TableForms,
    ::testing::Values(InputForm{"r_header", true, false, false},
                      InputForm{"gzip_file", false, true, false},
                      InputForm{"gzip_r_header", true, true, false},
                      InputForm{"stdin", false, false, true},
                      InputForm{"stdin_gzip", false, true, true},
                      InputForm{"stdin_r_header", true, false, true},
                      // Read once, like -: a pipe cannot be read a second time.
                      InputForm{"dev_stdin", false, false, true, "/dev/stdin"},
                      InputForm{"dev_stdin_gzip", false, true, true, "/dev/stdin"}),
    [](const auto &test) { return std::string(test.param.label); });

TEST(ToolOutputs, SelectedFileHoldsWhatStandardOutputWouldAndStdoutStaysEmpty) {
    const fs::path dir = scratch_folder();
    write_text(dir / "t.tsv", make_table(80, 6, 2, 12, 3));
    const ProgramRun toStdout = run_program({(dir / "t.tsv").string(), "-k", "4", "--null", "classic"});
    const ProgramRun toFile = run_program({(dir / "t.tsv").string(), "-k", "4", "--null", "classic", "--selected", (dir / "sel.txt").string()});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    // Checked on its own because an empty file would otherwise match an empty standard output.
    EXPECT_FALSE(toStdout.out.empty());
    EXPECT_EQ(slurp(dir / "sel.txt"), toStdout.out);
    EXPECT_EQ(toFile.out, "");
}

// Without --graph the graph goes nowhere, yet the summary counts its edges
// as --graph would have written them.
TEST(ToolOutputs, GraphIsWrittenOnlyWithGraphOption) {
    const fs::path dir = scratch_folder();
    write_text(dir / "t.tsv", make_table(80, 6, 2, 12, 3));
    // No output but the selection is asked for, so the folder should hold just that file and the
    // input. The listing has to be taken before the second run, which adds g.txt.
    const ProgramRun without = run_program({(dir / "t.tsv").string(), "-k", "4", "-o", (dir / "sel.txt").string()});
    ASSERT_EQ(without.status, 0) << without.err;
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    // A directory iterator gives entries in no particular order, so they are sorted before being
    // compared with the list, which is itself in sorted order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"sel.txt", "t.tsv"}));
    const ProgramRun with = run_program({(dir / "t.tsv").string(), "-k", "4", "--graph", (dir / "g.txt").string()});
    ASSERT_EQ(with.status, 0) << with.err;
    // The count comes from the file of the second run and is then looked for in both summaries.
    // That works only because two runs with the same table and options, and no seed given, select
    // the same graph.
    const std::string edges = std::to_string(lines_of(slurp(dir / "g.txt")).size()) + " graph edges";
    EXPECT_NE(with.err.find(edges + " written"), std::string::npos) << with.err;
    EXPECT_NE(without.err.find(edges + " (no --graph file)"), std::string::npos) << without.err;
}

// Heavy-tailed noise (Student's t with 3 degrees of freedom, as outlying
// expression values are): pearson selects genes that share one extreme
// sample, and says so; bicor selects (almost) nothing.
TEST(ToolOutputs, SelectionsRestingOnSingleSamplesAreWarnedAbout) {
    const fs::path dir = scratch_folder();
    std::mt19937 rng(7);
    // Adding 0.5 keeps the result strictly between 0 and 1: a draw of 0 gives about 1.2e-10. The
    // logarithm in normal() would be infinite at 0.
    auto uniform = [&] { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; };
    // The Box-Muller transform: two uniform numbers give one standard normal one.
    auto normal = [&] { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
    std::string text = "gene";
    for (int s = 0; s < 20; ++s) text += "\ts" + std::to_string(s);
    text += "\n";
    for (int g = 0; g < 3000; ++g) {
        text += "g" + std::to_string(g);
        for (int s = 0; s < 20; ++s) {
            // The sum of three squared normals is a chi-squared value with 3 degrees of freedom.
            // Another normal divided by sqrt(chi / 3) is then a t value with 3 degrees, and a
            // small chi is what produces the outliers.
            double chi = 0;
            for (int i = 0; i < 3; ++i) {
                const double z = normal();
                chi += z * z;
            }
            char b[32];
            std::snprintf(b, sizeof b, "\t%.6g", normal() / std::sqrt(chi / 3));
            text += b;
        }
        text += "\n";
    }
    write_text(dir / "t3.tsv", text);
    // Run with -q, so this also checks that the warning is not silenced together with the summary.
    const ProgramRun pearson = run_program({(dir / "t3.tsv").string(), "-q"});
    ASSERT_EQ(pearson.status, 0) << pearson.err;
    const std::size_t selected = lines_of(pearson.out).size();
    // A check on the table rather than on the tool: if pearson stops selecting many genes from
    // this noise, the warning checks below lose their subject.
    EXPECT_GT(selected, 50u) << "the table no longer shows what the warning is for";
    EXPECT_NE(pearson.err.find("selected genes"), std::string::npos) << pearson.err;
    EXPECT_NE(pearson.err.find("rest on one sample"), std::string::npos) << pearson.err;
    EXPECT_NE(pearson.err.find("--method bicor or --method spearman"), std::string::npos) << pearson.err;
    const ProgramRun bicor = run_program({(dir / "t3.tsv").string(), "-q", "--method", "bicor"});
    ASSERT_EQ(bicor.status, 0) << bicor.err;
    // At most 5 of the 3000 genes, since all of them are independent noise.
    EXPECT_LE(lines_of(bicor.out).size(), 5u);
}

// Euclidean distances within one unit: the graph's weights, (d - min) /
// (max - min) with min and max cut to whole numbers, are all infinite, as
// dbf_ writes them; the tool keeps the file and says why.
TEST(ToolOutputs, InfiniteEuclideanWeightsAreWarnedAbout) {
    const fs::path dir = scratch_folder();
    std::mt19937 rng(3);
    auto uniform = [&] { return static_cast<double>(rng()) / 4294967296.0; };
    std::string text = "gene\ts1\ts2\ts3\ts4\ts5\ts6\n";
    std::vector<double> profile(6);
    // All values stay below 0.05, so over 6 samples no distance reaches sqrt(6) * 0.05, about
    // 0.12. Minimum and maximum are both cut to 0, and dividing by their difference makes the
    // weights infinite.
    for (double &v : profile) v = 0.05 * uniform();
    for (int g = 0; g < 60; ++g) {
        text += "g" + std::to_string(g);
        for (int s = 0; s < 6; ++s) {
            char b[32];
            // The first 12 genes follow the shared profile to within 0.0005 per sample, so they
            // lie at most about 0.0012 apart and form a dense group that gets selected. Six
            // decimals are needed for these small differences to survive in the file.
            std::snprintf(b, sizeof b, "\t%.6f", g < 12 ? profile[s] + 0.0005 * uniform() : 0.05 * uniform());
            text += b;
        }
        text += "\n";
    }
    write_text(dir / "t.tsv", text);
    const ProgramRun run =
        run_program({(dir / "t.tsv").string(), "-m", "euclidean", "-k", "3", "-q", "--graph", (dir / "g.txt").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.out.empty()) << run.err;
    long long infinite = 0;
    // The weight is the last field of an edge line, so an infinite one ends in " inf". The length
    // is tested first because size() - 4 would wrap around on a shorter line.
    for (const auto &line : lines_of(slurp(dir / "g.txt")))
        if (line.size() > 4 && line.compare(line.size() - 4, 4, " inf") == 0) ++infinite;
    // Ensures the warning has something to count; the next check needs this exact number in the
    // message.
    ASSERT_GT(infinite, 0);
    EXPECT_NE(run.err.find("Warning: " + std::to_string(infinite) + " of the "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("have an infinite weight"), std::string::npos) << run.err;
    // Ordinary distances give finite weights and no warning.
    const ProgramRun plain = run_program({(dir / "t.tsv").string(), "-k", "3", "-q"});
    EXPECT_EQ(plain.err.find("infinite weight"), std::string::npos) << plain.err;
}

// Texts that must and must not appear on standard error for a set of flags. An empty present list
// is a stronger demand: standard error must then be completely empty.
struct Verbosity {
    const char *label;
    std::vector<std::string> flags;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

class ToolVerbosity : public ::testing::TestWithParam<Verbosity> {};

TEST_P(ToolVerbosity, StandardErrorCarriesWhatTheLevelAsks) {
    const Verbosity &v = GetParam();
    const fs::path dir = scratch_folder();
    // A planted group whose selection stands without any one sample: no
    // warning comes.
    write_text(dir / "t.tsv", make_table(60, 8, 1, 12, 5));
    std::vector<std::string> args = {(dir / "t.tsv").string(), "-k", "4"};
    args.insert(args.end(), v.flags.begin(), v.flags.end());
    const ProgramRun run = run_program(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto &p : v.present) EXPECT_NE(run.err.find(p), std::string::npos) << p << "\n" << run.err;
    for (const auto &a : v.absent) EXPECT_EQ(run.err.find(a), std::string::npos) << a << "\n" << run.err;
    // This branch applies to "quiet" alone, the one level that lists nothing to be present. It
    // relies on the table causing no warning, as -q would still let one through.
    if (v.present.empty()) {
        EXPECT_EQ(run.err, "");
    }
}

// The verbose levels replace the summary rather than add to it: "samples read" must be absent from
// both. "Time =" separates -vv from -v.
INSTANTIATE_TEST_SUITE_P(
    Levels, ToolVerbosity,
    ::testing::Values(
        Verbosity{"summary", {}, {"60 genes x 8 samples read, ", " selected, ", "cut-off "}, {"Computing distances"}},
        Verbosity{"quiet", {"-q"}, {}, {}},
        Verbosity{"verbose", {"-v"}, {"Computing distances: 100.00%", "DBF done"}, {"Time =", "samples read"}},
        Verbosity{"very_verbose", {"-vv"}, {"Reading the table took ", "Computing FDR: 100.00%", "Time ="}, {"samples read"}},
        Verbosity{"clock_seed", {"--seed", "0"}, {"taken from the clock"}, {}}),
    [](const auto &test) { return std::string(test.param.label); });

TEST(ToolOutputs, ExampleSelectsEveryPlantedGeneAndFewOthers) {
    const ProgramRun run = run_program({CLI_EXAMPLE});
    ASSERT_EQ(run.status, 0) << run.err;
    int planted = 0, others = 0;
    // rfind with position 0 can match only at the start, so it tests for the prefix "group". The
    // conditional picks which counter the ++ applies to.
    for (const auto &name : lines_of(run.out)) (name.rfind("group", 0) == 0 ? planted : others)++;
    EXPECT_EQ(planted, 100);
    // Multiplying instead of dividing keeps this in whole numbers: with 100 planted genes found,
    // up to 10 others are accepted.
    EXPECT_LE(others * 10, planted) << "more than one in ten selected genes is noise";
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

// Maps each gene to its frequency. std::stod stops at the tab after the number, so the
// kth_distance column is passed over. A repeated name would overwrite its earlier entry, which the
// caller notices by the size of the map.
std::map<std::string, double> read_frequencies(const std::string &text) {
    std::map<std::string, double> out;
    const auto lines = lines_of(text);
    EXPECT_FALSE(lines.empty());
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // the empty case has to return before lines[0] is read.
    if (lines.empty()) return out;
    EXPECT_EQ(lines[0], "gene\tfrequency\tkth_distance");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto tab = lines[i].find('\t');
        out[lines[i].substr(0, tab)] = std::stod(lines[i].substr(tab + 1));
    }
    return out;
}

// The first run keeps the whole selection and writes the frequencies; the second filters by them.
// The expected result of the second is worked out from the files of the first, which needs both
// runs to draw the same halves.
TEST(ToolStability, FrequenciesAndTheirFilterOnTheSelection) {
    const fs::path dir = scratch_folder();
    write_text(dir / "t.tsv", make_table(200, 12, 3, 10, 7));
    const std::string table = (dir / "t.tsv").string();
    const ProgramRun whole = run_program({table, "-k", "4", "--replicates", "6", "--frequencies", (dir / "f.tsv").string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.err.find("6 halves of 6 samples selected "), std::string::npos) << whole.err;
    const auto frequency = read_frequencies(slurp(dir / "f.tsv"));
    ASSERT_EQ(frequency.size(), 200u);
    // With 6 replicates each frequency is a multiple of 1/6. The tolerance covers the rounding in
    // the file: 0.833333 * 6 is 4.999998, not 5.
    for (const auto &[gene, f] : frequency) EXPECT_NEAR(f * 6, std::round(f * 6), 1e-4) << gene;

    const ProgramRun filtered = run_program({table, "-k", "4", "--replicates", "6", "--min-frequency", "0.8",
                                             "--selected", (dir / "sel.txt").string(), "--graph",
                                             (dir / "graph.txt").string()});
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    // The expected selection: the names of the unfiltered run, in their order, that reach the
    // limit. At 0.8 a gene found in 5 of 6 halves (0.833) stays and one found in 4 (0.667) goes.
    std::vector<std::string> want;
    for (const auto &name : lines_of(whole.out))
        if (frequency.at(name) >= 0.8 - 1e-9) want.push_back(name);
    EXPECT_EQ(lines_of(slurp(dir / "sel.txt")), want);
    EXPECT_FALSE(want.empty());
    EXPECT_LT(want.size(), lines_of(whole.out).size());  // the filter drops some
    EXPECT_NE(filtered.err.find(std::to_string(want.size()) + " of them in at least 0.8 of the halves"), std::string::npos)
        << filtered.err;
    // The graph among the kept genes: each one's self edge, and edges only between them.
    const std::set<std::string> kept(want.begin(), want.end());
    std::set<std::string> selfEdges;
    const auto edges = lines_of(slurp(dir / "graph.txt"));
    for (const auto &line : edges) {
        // Only the two names are read from each edge line; the weight after them is not needed
        // here.
        std::istringstream in(line);
        std::string from, to;
        in >> from >> to;
        EXPECT_TRUE(kept.count(from) && kept.count(to)) << line;
        if (from == to) selfEdges.insert(from);
    }
    // Comparing the sets shows both that no kept gene lacks its self edge and that no other gene
    // has one.
    EXPECT_EQ(selfEdges, kept);
    EXPECT_NE(filtered.err.find(std::to_string(edges.size()) + " graph edges written, " +
                                std::to_string(selfEdges.size()) + " of them self edges, cut-off "),
              std::string::npos)
        << filtered.err;
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

// A --genes file read back: its header, then per gene the name, the exact
// numbers, the selected flag and the single-sample support, in the file's
// order.
struct GeneRow {
    std::string name;
    // A frequency of -1 marks a row read from a file without that column, since a real one lies
    // between 0 and 1.
    double kth = 0, q = 0, frequency = -1;
    // The q-value as written, kept beside the parsed number so that tests can compare it character
    // by character and hand it back as --fdr without rounding it again.
    std::string qText;
    bool selected = false;
    std::string extremeSample;
    // Stays 0 for a row that holds NA, because strtod finds no number there. Look at extremeSample
    // to tell the two apart.
    double kthWithout = 0;
    std::string rests;
};

// Besides parsing, this checks the rules that hold within each row, so every test that reads a
// --genes file also tests its form. withFrequency says whether the run used replicates, which adds
// an eighth column.
std::vector<GeneRow> read_genes(const std::string &text, bool withFrequency) {
    std::vector<GeneRow> rows;
    const auto lines = lines_of(text);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return rows;
    const std::string columns = "gene\tkth_distance\tq_value\tselected\textreme_sample\tkth_without_extreme\trests_on_one_sample";
    EXPECT_EQ(lines[0], withFrequency ? columns + "\tfrequency" : columns);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f;
        std::istringstream in(lines[i]);
        for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
        EXPECT_EQ(f.size(), withFrequency ? 8u : 7u) << lines[i];
        // The fields up to f[6] are used below, so a shorter row is skipped after being reported.
        // The caller's check on the number of rows then fails as well.
        if (f.size() < 7) continue;
        GeneRow r;
        r.name = f[0];
        r.kth = std::strtod(f[1].c_str(), nullptr);
        r.qText = f[2];
        // strtod also accepts "inf", the q-value of a gene that no limit selects.
        r.q = std::strtod(f[2].c_str(), nullptr);
        EXPECT_TRUE(f[3] == "1" || f[3] == "0") << lines[i];
        r.selected = f[3] == "1";
        r.extremeSample = f[4];
        r.kthWithout = std::strtod(f[5].c_str(), nullptr);
        r.rests = f[6];
        // The support is there for the genes the whole table selects, and
        // for nothing else; without --min-frequency those are the selected.
        if (f[4] != "NA") {
            EXPECT_TRUE(f[6] == "1" || f[6] == "0") << lines[i];
        } else {
            EXPECT_TRUE(f[5] == "NA" && f[6] == "NA") << lines[i];
        }
        // With replicates a gene may have support and still be unselected, because the frequency
        // filter dropped it. The two columns are therefore tied together only without them.
        if (!withFrequency) {
            EXPECT_EQ(f[4] != "NA", r.selected) << lines[i];
        }
        if (f.size() > 7) r.frequency = std::strtod(f[7].c_str(), nullptr);
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> table_names(const std::string &table) {
    std::vector<std::string> names;
    const auto lines = lines_of(table);
    for (std::size_t i = 1; i < lines.size(); ++i) names.push_back(lines[i].substr(0, lines[i].find('\t')));
    return names;
}

// "estimated FDR 3.2 % at the cut-off": the figure of the summary line.
std::string summary_fdr(double fdrAtCutOff) {
    char b[64];
    // Three significant digits, so 0 gives "estimated FDR 0 % at the cut-off". The figure is
    // rounded and is only good for searching the message; the exact value is in the --genes file.
    std::snprintf(b, sizeof b, "estimated FDR %.3g %% at the cut-off", fdrAtCutOff);
    return b;
}

// At each limit the genes selected are those whose q-value is at most it;
// the q-values do not depend on the limit; the summary's estimate is the
// largest q-value of the selected genes, and the exact value as written
// selects the same genes when given back as --fdr.
TEST(ToolGenes, QValuesGiveTheSelectionAtEveryLimit) {
    const fs::path dir = scratch_folder();
    const std::string text = make_table(200, 8, 3, 10, 11);
    write_text(dir / "t.tsv", text);
    const std::string table = (dir / "t.tsv").string();
    const std::vector<std::string> names = table_names(text);
    // The rows of the first limit, against which the q-values and distances of the later limits
    // are compared.
    std::vector<GeneRow> first;
    // The limits are kept as text because each goes unchanged into the option, the file name and,
    // through strtod, the comparison with the q-values.
    for (const char *fdr : {"1", "5", "12.5", "30"}) {
        SCOPED_TRACE(std::string("--fdr ") + fdr);
        const std::string genes = (dir / (std::string("genes-") + fdr + ".tsv")).string();
        const ProgramRun run = run_program({table, "-k", "4", "--fdr", fdr, "--genes", genes});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<GeneRow> rows = read_genes(slurp(genes), false);
        ASSERT_EQ(rows.size(), names.size());
        if (first.empty()) first = rows;
        // Two routes to the same list: selected follows the flag column, byQ applies the limit to
        // the q-values. Both keep the table's order, so they can be compared directly with each
        // other and with the printed names.
        std::vector<std::string> selected, byQ;
        double largest = 0;
        for (std::size_t g = 0; g < rows.size(); ++g) {
            EXPECT_EQ(rows[g].name, names[g]);
            EXPECT_EQ(rows[g].qText, first[g].qText) << rows[g].name;
            EXPECT_EQ(rows[g].kth, first[g].kth) << rows[g].name;
            if (rows[g].selected) {
                selected.push_back(rows[g].name);
                largest = std::max(largest, rows[g].q);
            }
            if (rows[g].q <= std::strtod(fdr, nullptr)) byQ.push_back(rows[g].name);
        }
        EXPECT_EQ(selected, lines_of(run.out));
        EXPECT_EQ(selected, byQ);
        EXPECT_NE(run.err.find(summary_fdr(largest)), std::string::npos) << run.err;
        // With nothing selected there is no q-value to hand back, and exact would be empty.
        if (selected.empty()) continue;
        // Several genes may share the largest q-value; any of their texts will do, as they stand
        // for the same number. A text rounded below the true value would lose these genes in the
        // repeated run.
        std::string exact;
        for (const auto &r : rows)
            if (r.selected && r.q == largest) exact = r.qText;
        const ProgramRun again = run_program({table, "-k", "4", "--fdr", exact, "-q"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(lines_of(again.out), selected) << "--fdr " << exact;
    }
    int never = 0, some = 0;
    for (const auto &r : first) ++(std::isinf(r.q) ? never : some);
    EXPECT_GT(never, 0);  // at least the genes of the largest k-th distance
    EXPECT_GT(some, 30);
    // No simulation: no gene can be selected, and the estimate of nothing is 0.
    const ProgramRun none = run_program({table, "-k", "4", "--simulations", "0", "--genes", (dir / "none.tsv").string()});
    ASSERT_EQ(none.status, 0) << none.err;
    for (const auto &r : read_genes(slurp(dir / "none.tsv"), false)) {
        EXPECT_EQ(r.qText, "inf") << r.name;
        EXPECT_FALSE(r.selected) << r.name;
    }
    EXPECT_NE(none.err.find(summary_fdr(0)), std::string::npos) << none.err;
}

// With replicates: the selected column is the kept genes, the frequency that
// of --frequencies, the q-values the whole table's run's.
TEST(ToolGenes, WithReplicatesTheKeptGenesAndTheirFrequency) {
    // The plain run supplies the q-values and the selection before filtering; the second run adds
    // the replicates. Every row is then checked against the plain gene table and the frequencies
    // file.
    const fs::path dir = scratch_folder();
    write_text(dir / "t.tsv", make_table(200, 12, 3, 10, 7));
    const std::string table = (dir / "t.tsv").string();
    const ProgramRun plain = run_program({table, "-k", "4", "--genes", (dir / "plain.tsv").string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProgramRun run = run_program({table, "-k", "4", "--replicates", "6", "--min-frequency", "0.8", "--genes",
                                        (dir / "genes.tsv").string(), "--frequencies", (dir / "f.tsv").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = read_genes(slurp(dir / "genes.tsv"), true);
    const auto whole = read_genes(slurp(dir / "plain.tsv"), false);
    const auto frequencyLines = lines_of(slurp(dir / "f.tsv"));
    ASSERT_EQ(rows.size(), whole.size());
    ASSERT_EQ(frequencyLines.size(), rows.size() + 1);
    std::vector<std::string> kept;
    int dropped = 0;
    for (std::size_t g = 0; g < rows.size(); ++g) {
        EXPECT_EQ(rows[g].qText, whole[g].qText) << rows[g].name;
        // The frequencies file starts with a header, so gene g is on line g + 1. Both files have
        // to list the genes in the same order.
        const std::string &line = frequencyLines[g + 1];
        EXPECT_EQ(line.substr(0, line.find('\t')), rows[g].name);
        EXPECT_NEAR(rows[g].frequency, std::stod(line.substr(line.find('\t') + 1)), 1e-6) << rows[g].name;
        // Much tighter than the 1e-6 above: the gene table carries the frequency in full
        // precision, while the frequencies file rounds it.
        EXPECT_NEAR(rows[g].frequency * 6, std::round(rows[g].frequency * 6), 1e-12) << rows[g].name;
        EXPECT_EQ(rows[g].selected, whole[g].selected && rows[g].frequency >= 0.8 - 1e-9) << rows[g].name;
        if (rows[g].selected) kept.push_back(rows[g].name);
        // Counts genes the whole table selects but the filter removes, so that the check below
        // shows the filter really had an effect.
        dropped += whole[g].selected && !rows[g].selected;
    }
    EXPECT_EQ(kept, lines_of(run.out));
    EXPECT_GT(dropped, 0);
    EXPECT_FALSE(kept.empty());
}

// --genes is checked before the run, as every output is.
TEST(ToolGenes, CheckedBeforeTheRun) {
    const fs::path dir = scratch_folder();
    write_text(dir / "t.tsv", make_table(60, 5, 1, 12, 5));
    // An ordinary file where a folder would be needed: no folder can be made below it, whatever
    // the permissions.
    write_text(dir / "blocker", "");
    const std::string table = (dir / "t.tsv").string();
    // Status 2 goes with mistakes in the command line and 1 with files that cannot be made or
    // written. /dev/full can be opened but refuses written data for lack of space, so it stands
    // for a full disk.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--genes", (dir / "same.txt").string(), "--graph", (dir / "same.txt").string()}, 2,
         "Options --graph and --genes name the same file '" + (dir / "same.txt").string() + "'; each output needs its own."},
        {{"--genes", table}, 2, "Option --genes names the input table '" + table + "'; choose another file."},
        {{"--genes", (dir / "blocker" / "genes.tsv").string()}, 1,
         "Cannot make the folder of the gene table '" + (dir / "blocker" / "genes.tsv").string() + "'"},
        {{"--genes", "/dev/full"}, 1, "Cannot write the gene table to '/dev/full'"},
        {{"--genes="}, 2, "Option --genes needs a file name."},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {table, "-k", "4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = run_program(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.message;  // no names printed
    }
    // Missing folders are made, as for the other outputs.
    const ProgramRun made = run_program({table, "-k", "4", "-q", "--genes", (dir / "a" / "b" / "genes.tsv").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // 60 genes and the header line.
    EXPECT_EQ(lines_of(slurp(dir / "a" / "b" / "genes.tsv")).size(), 61u);
}

}  // namespace
}  // namespace cli_test
