// The input files of the case table through the built tool: exit status and
// the exact lines it prints; inputs that can be read only once; the folders
// and formats of the outputs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input_cases.hpp"
#include "png_pixels.hpp"
#include "program_runner.hpp"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

bool has_line(const std::string &text, const std::string &line) {
    for (const auto &l : lines_of(text))
        if (l == line) return true;
    return false;
}

class ToolInputFiles : public ::testing::TestWithParam<InputCase> {};

TEST_P(ToolInputFiles, ExitStatusAndMessages) {
    const InputCase &c = GetParam();
    const std::string path = (fs::path(INPUT_FIXTURES) / c.file).string();
    std::vector<std::string> args = {path, "-k", "1"};
    // The reading cases of two samples run under euclidean, which takes any
    // number of them (a correlation needs three); their notes that name a
    // correlation are the in-process test's (test_input.cpp).
    const bool euclidean =
        c.samples.size() <= 2 && std::find(c.options.begin(), c.options.end(), "--method") == c.options.end();
    if (euclidean) args.insert(args.end(), {"--method", "euclidean"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = run_program(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (std::string m : c.messages) {
        if (euclidean && m.find("pearson") != std::string::npos) continue;
        for (std::size_t at; (at = m.find("{file}")) != std::string::npos;) m.replace(at, 6, path);
        EXPECT_TRUE(has_line(run.err, "varnolith: " + m)) << "missing: " << m << "\n" << run.err;
    }
    if (c.status != 0) {
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ToolInputFiles, ::testing::ValuesIn(input_cases()), [](const auto &test) {
    std::string name = std::to_string(test.index) + "_" + test.param.file;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// A shell command's exit status, its standard output and error in files.
int shell(const std::string &command) {
    const int status = std::system(("bash -c '" + command + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ToolInputs, PipesAndProcessSubstitutionReadLikeAFile) {
    const fs::path dir = scratch_folder();
    const std::string table = (dir / "t.tsv").string();
    write_text(table, make_table(120, 6, 2, 12, 9));
    write_gzip(dir / "t.tsv.gz", slurp(table));
    const ProgramRun plain = run_program({table, "-k", "4"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string tool = CLI_PROGRAM;
    const std::vector<std::string> commands = {
        tool + " <(cat " + table + ") -k 4",
        tool + " <(zcat " + (dir / "t.tsv.gz").string() + ") -k 4",
        "cat " + table + " | " + tool + " /dev/stdin -k 4",
        "cat " + table + " | " + tool + " - -k 4",
    };
    for (const auto &command : commands) {
        const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
        EXPECT_EQ(shell(command + " > " + out + " 2> " + err), 0) << command << "\n" << slurp(err);
        EXPECT_EQ(slurp(out), plain.out) << command;
    }
}

// `table` with every value v rounded to a multiple of 2^-16 and multiplied by
// 2^e: exact, also where the products are subnormal, as %.17g writes them.
std::string scaled_table(const std::string &table, int e) {
    std::string out;
    char value[40];
    for (const auto &line : lines_of(table)) {
        if (out.empty()) {
            out = line + "\n";
            continue;
        }
        std::size_t at = line.find('\t');
        out += line.substr(0, at);
        while (at != std::string::npos) {
            const std::size_t next = line.find('\t', at + 1);
            const double v = std::strtod(line.substr(at + 1, next - at - 1).c_str(), nullptr);
            std::snprintf(value, sizeof value, "\t%.17g", std::ldexp(std::round(v * 65536) / 65536, e));
            out += value;
            at = next;
        }
        out += "\n";
    }
    return out;
}

// The correlation measures do not depend on a row's scale: the same table
// near the largest doubles (where the sums of squares overflow) and among the
// subnormal ones (where they underflow) selects the same genes with the same
// graph, bit for bit, as at its own scale.
TEST(ToolInputs, CorrelationsGiveTheTablesAnswerAtAnyScale) {
    const fs::path dir = scratch_folder();
    const std::string base = make_table(300, 12, 3, 12, 17);
    for (const int e : {0, 1010, -1050}) write_text(dir / ("t" + std::to_string(e) + ".tsv"), scaled_table(base, e));
    for (const char *measure : {"pearson", "spearman", "spm", "spgm"}) {
        std::vector<ProgramRun> runs;
        std::vector<std::string> graphs;
        for (const int e : {0, 1010, -1050}) {
            const std::string graph = (dir / ("g" + std::to_string(e) + ".txt")).string();
            runs.push_back(run_program({(dir / ("t" + std::to_string(e) + ".tsv")).string(), "-m", measure, "-k", "4",
                                        "--graph", graph, "-q"}));
            ASSERT_EQ(runs.back().status, 0) << measure << " " << e << "\n" << runs.back().err;
            graphs.push_back(slurp(graph));
        }
        EXPECT_FALSE(runs[0].out.empty()) << measure << ": nothing selected, the comparison proves little";
        for (std::size_t i = 1; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].out, runs[0].out) << measure << " scale " << i;
            EXPECT_EQ(graphs[i], graphs[0]) << measure << " scale " << i;
        }
    }
}

// One table in every form the tool reads: the same genes selected, the same
// graph, byte for byte, as from its TSV form.
TEST(ToolInputs, EveryFormOfATableSelectsAsItsTsvForm) {
    const fs::path dir = scratch_folder();
    std::vector<std::string> forms = {"formats.tsv", "formats.gct", "tenx", "tenx-gz", "tenx/matrix.mtx"};
#ifdef READS_H5AD
    forms.insert(forms.end(), {"formats-dense.h5ad", "formats-csr.h5ad", "formats-csc.h5ad", "formats-int.h5ad"});
#endif
    std::vector<std::string> outs, graphs;
    for (const auto &form : forms) {
        const std::string graph = (dir / "graph.txt").string();
        const ProgramRun run =
            run_program({(fs::path(INPUT_FIXTURES) / form).string(), "-k", "4", "--graph", graph, "-q"});
        ASSERT_EQ(run.status, 0) << form << "\n" << run.err;
        outs.push_back(run.out);
        graphs.push_back(slurp(graph));
    }
    EXPECT_FALSE(outs[0].empty()) << "nothing selected, the comparison proves little";
    EXPECT_FALSE(graphs[0].empty());
    for (std::size_t i = 1; i < forms.size(); ++i) {
        EXPECT_EQ(outs[i], outs[0]) << forms[i];
        EXPECT_EQ(graphs[i], graphs[0]) << forms[i];
    }
}

TEST(ToolOutputs, MissingFoldersAreMade) {
    const fs::path dir = scratch_folder();
    write_text(dir / "t.tsv", make_table(80, 6, 2, 12, 3));
    // The classic null selects some genes of this small table, so every output has lines.
    const ProgramRun run = run_program({(dir / "t.tsv").string(), "-k", "4", "--null", "classic", "--report", (dir / "out/run1").string(),
                                        "--graph", (dir / "g/h/graph.txt").string(), "--selected",
                                        (dir / "s/sel.txt").string(), "--plot", (dir / "p/plot.svg").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *file : {"out/run1-dbfAll.txt", "g/h/graph.txt", "s/sel.txt", "p/plot.svg"})
        EXPECT_FALSE(slurp(dir / file).empty()) << file;

    write_text(dir / "a-file", "");
    const ProgramRun blocked = run_program({(dir / "t.tsv").string(), "-k", "4", "--graph", (dir / "a-file/g.txt").string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("Cannot make the folder of the graph file '" + (dir / "a-file/g.txt").string() + "': "),
              std::string::npos)
        << blocked.err;
}

TEST(ToolPlot, FormatFollowsTheExtension) {
    const fs::path dir = scratch_folder();
    const ProgramRun wrong = run_program({CLI_EXAMPLE, "--plot", (dir / "p.jpg").string()});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(has_line(wrong.err, "varnolith: Option --plot names '" + (dir / "p.jpg").string() +
                                        "': the file name must end in .svg, .png or .pdf."))
        << wrong.err;
    EXPECT_FALSE(fs::exists(dir / "p.jpg"));

    const ProgramRun png = run_program({CLI_EXAMPLE, "--plot", (dir / "p.png").string(), "-q"});
    const ProgramRun pdf = run_program({CLI_EXAMPLE, "--plot", (dir / "p.pdf").string(), "-q"});
#ifdef PLOT_RENDERING
    ASSERT_EQ(png.status, 0) << png.err;
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    const Image image = read_png(dir / "p.png");
    ASSERT_TRUE(image.error.empty()) << image.error;
    EXPECT_GT(image.width, 100);
    std::size_t drawn = 0;
    for (std::size_t p = 0; p + 3 < image.rgba.size(); p += 4)
        drawn += image.rgba[p + 3] > 16 && (image.rgba[p] < 200 || image.rgba[p + 1] < 200 || image.rgba[p + 2] < 200);
    EXPECT_GT(drawn * 50, image.rgba.size() / 4) << "the picture is nearly blank";
    EXPECT_EQ(slurp(dir / "p.pdf").substr(0, 5), "%PDF-");
#else
    for (const ProgramRun *r : {&png, &pdf}) {
        EXPECT_EQ(r->status, 2);
        EXPECT_NE(r->err.find("PNG and PDF need librsvg when it is built (Debian package librsvg2-dev)"), std::string::npos)
            << r->err;
    }
#endif
}

}  // namespace
}  // namespace cli_test
