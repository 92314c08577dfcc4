// Every error a user can meet: its message and its exit status (2 for bad
// input or usage, 1 for a failure while running), and the warnings and notes
// of tables that are used all the same.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.hpp"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// Six genes, three samples.
const std::string kSmall =
    "id\tS1\tS2\tS3\n"
    "g1\t1\t2\t3\n"
    "g2\t2\t1\t4\n"
    "g3\t5\t3\t1\n"
    "g4\t1\t1\t2\n"
    "g5\t3\t2\t2\n"
    "g6\t0\t4\t1\n";

// One row of the tables below, and so one run of the tool. Rows are filled in by position, so a
// new member goes at the end with a default, or every row has to change.
struct ErrorCase {
    // Becomes the test's name through the lambda at the end of each table, so it must be unique
    // within its table and hold only letters, digits and underscores, as GoogleTest asks of
    // parameter names.
    const char *label;
    std::vector<std::pair<std::string, std::string>> files;  // written into the test's folder
    std::vector<std::string> args;                           // "{dir}" stands for that folder
    int status;
    // Compared as substrings, so a row may quote just the telling part of a long message. "{dir}"
    // is replaced here as well, and other text on stderr does not fail the case.
    std::vector<std::string> messages;                       // each must appear on stderr
    // The default lets a row leave this out; empty_stdin sets it to e.tsv, which goes with the
    // argument "-".
    std::string stdinFile = {};                              // a file of the folder, or none
};

// GoogleTest finds this by argument-dependent lookup and prints the label where it would otherwise
// dump the bytes of the struct.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.label; }

// Takes its string by value, so the shared row that it came from keeps its "{dir}" marks.
std::string expand(std::string s, const fs::path &dir) {
    // Each round searches again from the start until no mark is left, so several marks in one
    // string are all replaced. The loop ends only because the folder's own path holds no "{dir}";
    // 5 is the length of the mark.
    for (std::size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, dir.string());
    return s;
}

// Carries no state of its own. The tables run as Input/ToolErrors, Options/ToolErrors and so on,
// which keeps them apart from the plain TEST(ToolErrors, ...) tests further down, which use
// GoogleTest's default fixture.
class ToolErrors : public ::testing::TestWithParam<ErrorCase> {};

// Plays one row: writes its files, fills the folder into its arguments, runs the tool once and
// compares status and stderr. The checks are EXPECTs, so a wrong status still shows which messages
// were missing.
TEST_P(ToolErrors, MessageAndExitStatus) {
    const ErrorCase &c = GetParam();
    const fs::path dir = scratch_folder();
    for (const auto &[name, text] : c.files) write_text(dir / name, text);
    std::vector<std::string> args;
    for (const auto &a : c.args) args.push_back(expand(a, dir));
    // An empty name has to stay empty: joined to the folder it would give the folder's own path
    // instead of no file.
    const ProgramRun run = run_program(args, c.stdinFile.empty() ? std::string() : (dir / c.stdinFile).string());
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const auto &m : c.messages)
        EXPECT_NE(run.err.find(expand(m, dir)), std::string::npos) << "missing: " << expand(m, dir) << "\n" << run.err;
    // Checked for failing runs only, because an accepted table may rightly print selected names.
    if (c.status != 0) {
        EXPECT_EQ(run.out, "") << "no names are printed after an error";
    }
}

// Copies kSmall, so it has to stay below it: constants of one file are initialised in the order
// they are defined.
const std::vector<std::pair<std::string, std::string>> kSmallFile = {{"t.tsv", kSmall}};

INSTANTIATE_TEST_SUITE_P(
    Input, ToolErrors,
    ::testing::Values(
        ErrorCase{"missing_file", {}, {"{dir}/nope.tsv"}, 2,
                  {"Cannot read '{dir}/nope.tsv': No such file or directory."}},
        ErrorCase{"folder", {}, {"{dir}"}, 2, {"Cannot read '{dir}': Is a directory."}},
        ErrorCase{"empty_file", {{"e.tsv", ""}}, {"{dir}/e.tsv"}, 2,
                  {"The input '{dir}/e.tsv' is empty; a header line of sample names is needed."}},
        ErrorCase{"empty_stdin", {{"e.tsv", ""}}, {"-"}, 2, {"The input standard input is empty"}, "e.tsv"},
        ErrorCase{"short_line", {{"t.tsv", "id\tS1\tS2\tS3\ng1\t1\t2\t3\ng2\t1\t2\ng3\t1\t2\t3\n"}},
                  {"{dir}/t.tsv"}, 2,
                  {"'{dir}/t.tsv': line 3 has 3 fields, but 4 are needed: a gene name and 3 values"}},
        ErrorCase{"long_line", {{"t.tsv", "id\tS1\tS2\tS3\ng1\t1\t2\t3\ng2\t1\t2\t3\ng3\t1\t2\t3\t4\t5\n"}},
                  {"{dir}/t.tsv"}, 2, {"line 4 has 6 fields, but the header asks for 4"}},
        ErrorCase{"many_bad_lines",
                  {{"t.tsv", "id\tS1\tS2\ng1\t1\ng2\t1\ng3\t1\ng4\t1\ng5\t1\ng6\t1\ng7\t1\ng8\t1\t2\n"}},
                  {"{dir}/t.tsv"}, 2, {"line 2 has 2 fields", "line 6 has 2 fields", "... and 2 more lines with the wrong number of fields."}},
        ErrorCase{"not_a_number", {{"t.tsv", "id\tS1\tS2\tS3\ng1\t1\t2\t3\ng2\t1\tabc\t3\n"}},
                  {"{dir}/t.tsv"}, 2, {"line 3, column 3 (sample 'S2'): 'abc' is not a number."}},
        ErrorCase{"one_gene", {{"t.tsv", "id\tS1\tS2\ng1\t1\t2\n"}}, {"{dir}/t.tsv"}, 2,
                  {"The table holds 1 gene; at least 2 are needed."}},
        ErrorCase{"header_only", {{"t.tsv", "id\tS1\tS2\n"}}, {"{dir}/t.tsv"}, 2,
                  {"The table holds 0 genes; at least 2 are needed."}},
        ErrorCase{"two_sample_correlation", {{"t.tsv", "id\tS1\tS2\ng1\t1\t3\ng2\t2\t1\ng3\t4\t4\n"}},
                  {"{dir}/t.tsv", "-k", "1"}, 2,
                  {"The table holds 2 sample columns; method pearson needs at least 3 (with 2 samples every "
                   "correlation is 1 or -1)."}}),
    [](const auto &test) { return std::string(test.param.label); });

// The limits follow from the six genes of kSmall: -k may be at most 5, so 6 is the first value
// refused, and with -k 3 an extra shift of 3 is one above its limit of 2. Adding a gene to kSmall
// changes these messages. unknown_section puts the valid 'dists' before 'dist', so a mere
// beginning of a section's name must be refused, and the message must name the right entry.
INSTANTIATE_TEST_SUITE_P(
    Options, ToolErrors,
    ::testing::Values(
        ErrorCase{"k_above_genes", kSmallFile, {"{dir}/t.tsv", "-k", "6"}, 2,
                  {"Option -k is 6; it must be from 1 to 5 (the number of genes minus 1)."}},
        ErrorCase{"k_zero", kSmallFile, {"{dir}/t.tsv", "-k", "0"}, 2, {"Option -k is 0; it must be at least 1"}},
        ErrorCase{"k_not_a_number", kSmallFile, {"{dir}/t.tsv", "-k", "3x"}, 2,
                  {"Option -k expects a whole number, not '3x'."}},
        ErrorCase{"simulations_negative", kSmallFile, {"{dir}/t.tsv", "--simulations=-1"}, 2,
                  {"Option --simulations is -1; it must be at least 0."}},
        ErrorCase{"pool_too_big", kSmallFile, {"{dir}/t.tsv", "--pool", "16384"}, 2,
                  {"Option --pool is 16384; it must be from 1 to 16383"}},
        ErrorCase{"fdr_too_big", kSmallFile, {"{dir}/t.tsv", "--fdr", "101"}, 2,
                  {"Option --fdr is 101; it must be from 0 to 100"}},
        ErrorCase{"extra_shift_too_big", kSmallFile, {"{dir}/t.tsv", "-k", "3", "--extra-shift", "3"}, 2,
                  {"Option --extra-shift is 3; it must be from 0 to 2 (-k minus 1)."}},
        ErrorCase{"threads_zero", kSmallFile, {"{dir}/t.tsv", "--threads", "0"}, 2,
                  {"Option --threads is 0; it must be from 1 to 1024."}},
        ErrorCase{"unknown_method", kSmallFile, {"{dir}/t.tsv", "--method", "pearsn"}, 2,
                  {"Option --method is 'pearsn'; it must be one of pearson, spearman, euclidean, spm, spgm, bicor."}},
        ErrorCase{"unknown_section", kSmallFile, {"{dir}/t.tsv", "--report", "{dir}/r", "--sections", "dists,dist"}, 2,
                  {"Option --sections names 'dist', which is no report section"}},
        ErrorCase{"sections_without_report", kSmallFile, {"{dir}/t.tsv", "--sections", "dists"}, 2,
                  {"Option --sections needs --report PREFIX."}},
        ErrorCase{"unknown_option", kSmallFile, {"{dir}/t.tsv", "--frobnicate"}, 2,
                  {"Unknown option '--frobnicate'", "Run 'varnolith --help'"}},
        ErrorCase{"value_missing", kSmallFile, {"{dir}/t.tsv", "--graph"}, 2, {"Option --graph needs a value."}},
        ErrorCase{"no_input", {}, {"-k", "3"}, 2, {"No input table given"}},
        ErrorCase{"two_inputs", kSmallFile, {"{dir}/t.tsv", "{dir}/t.tsv"}, 2, {"Only one input table can be given"}},
        ErrorCase{"quiet_and_verbose", kSmallFile, {"{dir}/t.tsv", "-q", "-v"}, 2,
                  {"Options --quiet and --verbose cannot be used together."}}),
    [](const auto &test) { return std::string(test.param.label); });

// graph_is_the_selected_file spells one path in two ways, so comparing the plain strings would
// miss the clash. selected_full_disk relies on Linux's /dev/full, which opens normally and fails
// each write with "no space left"; it needs a table from which genes are selected, since the
// device refuses nothing until something is written. That is a failure while running, hence status
// 1 where the others have 2.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ToolErrors,
    ::testing::Values(
        ErrorCase{"plot_is_a_folder", kSmallFile, {"{dir}/t.tsv", "-k", "2", "--plot", "{dir}/.."}, 2,
                  {"Option --plot names '{dir}/..': the file name must end in .svg, .png or .pdf."}},
        ErrorCase{"graph_is_the_selected_file", kSmallFile,
                  {"{dir}/t.tsv", "-k", "2", "--graph", "{dir}/out.txt", "--selected", "{dir}/./out.txt"}, 2,
                  {"Options --graph and --selected name the same file '{dir}/./out.txt'; each output needs its own."}},
        ErrorCase{"graph_is_the_input", kSmallFile, {"{dir}/t.tsv", "-k", "2", "--graph", "{dir}/t.tsv"}, 2,
                  {"Option --graph names the input table '{dir}/t.tsv'; choose another file."}},
        ErrorCase{"selected_full_disk", {{"t.tsv", make_table(300, 6, 2, 10, 11)}},
                  {"{dir}/t.tsv", "-k", "4", "--selected", "/dev/full"}, 1,
                  {"Cannot write the selected names to '/dev/full'"}}),
    [](const auto &test) { return std::string(test.param.label); });

// Tables that run, with what the user is told about them.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ToolErrors,
    ::testing::Values(
        ErrorCase{"duplicate_names", {{"t.tsv", "id\tS1\tS2\tS3\ng1\t1\t2\t1\ng2\t2\t1\t3\ng1\t5\t3\t2\ng4\t1\t1\t4\n"}},
                  {"{dir}/t.tsv", "-k", "2"}, 0,
                  {"Warning: 1 gene name occurs more than once ('g1' 2 times); the graph file joins genes by name"}},
        ErrorCase{"missing_values", {{"t.tsv", "id\tS1\tS2\tS3\ng1\t1\tNA\t3\ng2\t2\t1\t4\ng3\tNA\tNA\t1\ng4\t1\t1\t2\n"}},
                  {"{dir}/t.tsv", "-k", "2"}, 0,
                  {"Note: 3 fields hold missing values ('NA') in 2 genes; missing values read as NaN."}},
        ErrorCase{"one_sample_euclidean", {{"t.tsv", "id\tS1\ng1\t1\ng2\t2\ng3\t4\n"}},
                  {"{dir}/t.tsv", "-k", "1", "--method", "euclidean"}, 0, {"3 genes x 1 samples read"}},
        ErrorCase{"windows_line_ends", {{"t.tsv", "id\tS1\tS2\tS3\r\ng1\t1\t2\t1\r\ng2\t2\t1\t3\r\ng3\t5\t3\t2\r\n"}},
                  {"{dir}/t.tsv", "-k", "1"}, 0, {"3 genes x 3 samples read"}}),
    [](const auto &test) { return std::string(test.param.label); });

// The same cut file is given by path and through standard input, since the two are named
// differently in the message: a quoted path in one, the bare words "standard input" in the other.
TEST(ToolErrors, DamagedGzipIsRefusedFromFileAndStandardInput) {
    const fs::path dir = scratch_folder();
    write_gzip(dir / "t.tsv.gz", make_table(200, 6, 1, 10, 1));
    std::string bytes = slurp(dir / "t.tsv.gz");
    // The first half keeps the gzip header, so the data are still recognised as compressed, but
    // the stream stops before its end and its closing checksum.
    bytes.resize(bytes.size() / 2);
    write_text(dir / "cut.tsv.gz", bytes);
    const ProgramRun file = run_program({(dir / "cut.tsv.gz").string()});
    EXPECT_EQ(file.status, 2);
    EXPECT_NE(file.err.find("Cannot read '" + (dir / "cut.tsv.gz").string() + "': the compressed data are damaged or cut short"),
              std::string::npos) << file.err;
    const ProgramRun in = run_program({"-"}, (dir / "cut.tsv.gz").string());
    EXPECT_EQ(in.status, 2);
    EXPECT_NE(in.err.find("Cannot read standard input: the compressed data are damaged or cut short"), std::string::npos)
        << in.err;
}

// Runs each measure on two tables that differ in a single field, so that a change in the selection
// can only come from the missing value.
TEST(ToolErrors, MissingValuesAreNeverSelected) {
    const fs::path dir = scratch_folder();
    std::string table = make_table(300, 10, 2, 10, 11);
    // Has to be written before the replacement below, which changes `table` in place.
    write_text(dir / "clean.tsv", table);
    // Spoil one value of the first planted gene, which is selected otherwise.
    const std::size_t line = table.find("\ngrp0_0\t") + 1;
    // The tab that ends the gene's name; its first value starts one character later.
    const std::size_t field = table.find('\t', line);
    // The length is the distance to the next tab less one. In "grp0_0<tab>1.5<tab>2" the tabs are
    // at 6 and 10, so 10 - 6 - 1 = 3 characters give way to "NA". The row needs a second value, or
    // there is no next tab to measure to.
    table.replace(field + 1, table.find('\t', field + 1) - field - 1, "NA");
    write_text(dir / "t.tsv", table);
    for (const char *measure : {"pearson", "spearman", "euclidean", "spm", "spgm"}) {
        const ProgramRun clean = run_program({(dir / "clean.tsv").string(), "-k", "4", "--method", measure});
        ASSERT_EQ(clean.status, 0) << measure << "\n" << clean.err;
        const auto cleanNames = lines_of(clean.out);
        // The control: if the gene were not selected from the clean table, its absence from the
        // spoiled one would prove nothing. Being an ASSERT, it ends the whole test, and the
        // remaining measures are not tried.
        ASSERT_EQ(std::count(cleanNames.begin(), cleanNames.end(), "grp0_0"), 1) << measure;

        const ProgramRun run = run_program({(dir / "t.tsv").string(), "-k", "4", "--method", measure});
        ASSERT_EQ(run.status, 0) << measure << "\n" << run.err;
        const auto names = lines_of(run.out);
        // The spoiled gene's group is still found, short of a member or two that had it as a near neighbour.
        const auto groupMates = std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.rfind("grp0_", 0) == 0; });
        // Without this bound a run that selected nothing at all would pass the check below.
        EXPECT_GE(groupMates, 6) << measure;
        EXPECT_EQ(std::count(names.begin(), names.end(), "grp0_0"), 0) << measure;
    }
}

// Help and version are asked for without an input table and must succeed, with their text on
// standard output, not on stderr.
TEST(ToolHelp, DocumentsEveryOptionWithItsDefault) {
    const ProgramRun run = run_program({"--help"});
    EXPECT_EQ(run.status, 0);
    // Each text is looked up on its own anywhere in the help, so the order of the options is free,
    // but a line break or changed spacing inside one of these texts makes it fail.
    for (const char *text : {"--method NAME", "(default: pearson)", "-k, --neighbours N", "(default: 10)",
                             "--simulations N", "(default: 200, with --null classic 5)", "--pool all|N",
                             "(default: all, with --null classic 1)", "--null NAME", "--null classic", "--fdr PERCENT",
                             "--replicates N", "--frequencies TSV", "--min-frequency F",
                             "--seed N", "--extra-shift N", "(default: 0)", "--graph FILE", "--selected FILE",
                             "--report PREFIX", "--sections LIST",
                             "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds",
                             "--plot FILE", ".svg, .png or .pdf", "--sep NAME", "--decimal-comma", "--log2", "--threads N", "the machine's cores", "--verbose", "--quiet",
                             "--help", "--version", "NA, NaN, empty fields", "Exit status"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    const ProgramRun version = run_program({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, so this reads "begins with". The
    // version number after the blank is left open, and a new release needs no change here.
    EXPECT_EQ(version.out.rfind("varnolith ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace cli_test
