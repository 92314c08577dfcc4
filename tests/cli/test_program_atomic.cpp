// Every output of the tool replaces an earlier file whole or not at all: a run
// whose writes fail part way (a file-size limit, as on a full disk) or that is
// ended by a signal while it computes or writes leaves the earlier outputs as
// they were and no temporary file; and outputs get the permissions they had
// when they were written in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.hpp"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

constexpr rlim_t kFileSizeLimit = 64 * 1024;

// How the tool's process is set up before it starts.
struct Launch {
    bool fileSizeLimit = false;      // kFileSizeLimit, with SIGXFSZ ignored so that writes fail with EFBIG
    std::optional<mode_t> umask;
};

const Launch kLimited{true, std::nullopt};

struct Started {
    pid_t pid = -1;
    std::string outPath, errPath;
};

// Starts the tool with `args` (standard input /dev/null) without waiting.
Started start_tool(const std::vector<std::string> &args, const Launch &launch) {
    const fs::path runs = fs::path(CLI_SCRATCH) / "runs";
    fs::create_directories(runs);
    static int counter = 0;
    const std::string stem = (runs / ("atomic-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))).string();
    Started s{-1, stem + ".out", stem + ".err"};
    std::vector<std::string> strings = {CLI_PROGRAM};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    s.pid = ::fork();
    if (s.pid == 0) {
        // Only calls that are safe between fork and exec.
        if (launch.umask) ::umask(*launch.umask);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(s.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(s.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (launch.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);  // ignored signals stay ignored across exec
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = kFileSizeLimit;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::execv(CLI_PROGRAM, argv.data());
        ::_exit(127);
    }
    if (s.pid < 0) ADD_FAILURE() << "cannot fork";
    return s;
}

ProgramRun finish(const Started &s, int waitStatus) {
    ProgramRun run;
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    run.out = slurp(s.outPath);
    run.err = slurp(s.errPath);
    fs::remove(s.outPath);
    fs::remove(s.errPath);
    return run;
}

ProgramRun wait_for(const Started &s) {
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    return finish(s, status);
}

ProgramRun run_tool(const std::vector<std::string> &args, const Launch &launch = {}) {
    return wait_for(start_tool(args, launch));
}

// Sends `signal` to the tool at the first moment `now` holds; `now` is asked
// again once the tool is stopped, so that it still holds when the signal
// arrives. Empty when the run ended before that moment came.
std::optional<ProgramRun> interrupt_when(const std::vector<std::string> &args, int signal,
                                         const std::function<bool()> &now) {
    const Started s = start_tool(args, {});
    int status = 0;
    for (;;) {
        if (::waitpid(s.pid, &status, WNOHANG) == s.pid) {
            finish(s, status);
            return std::nullopt;
        }
        if (!now()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        ::kill(s.pid, SIGSTOP);
        if (::waitpid(s.pid, &status, WUNTRACED) == s.pid && !WIFSTOPPED(status)) {
            finish(s, status);
            return std::nullopt;
        }
        const bool still = now();
        if (still) ::kill(s.pid, signal);
        ::kill(s.pid, SIGCONT);
        if (still) return wait_for(s);
    }
}

std::set<std::string> entries(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The size of the temporary file of `name` in `dir`, if one is there.
std::optional<std::uintmax_t> temporary_size(const fs::path &dir, const std::string &name) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("." + name + ".tmp-", 0) == 0) {
            const std::uintmax_t size = fs::file_size(e.path(), ec);
            if (!ec) return size;
        }
    return std::nullopt;
}

// One output of the tool: its file, its options and the earlier file's text.
struct Output {
    std::string file;                // in the outputs' folder
    std::vector<std::string> args;   // "{dir}" stands for that folder
    std::string earlier;
};

std::vector<std::string> output_args(const std::vector<Output> &outputs, const fs::path &dir) {
    std::vector<std::string> args;
    for (const Output &o : outputs)
        for (std::string a : o.args) {
            if (const auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir.string());
            args.push_back(a);
        }
    return args;
}

void write_earlier(const std::vector<Output> &outputs, const fs::path &dir) {
    for (const Output &o : outputs) write_text(dir / o.file, o.earlier);
}

Output graph_output() { return {"graph.txt", {"--graph", "{dir}/graph.txt"}, "earlier graph\n"}; }
Output report_output() { return {"run-dbfAll.txt", {"--report", "{dir}/run"}, "earlier report\n"}; }
Output selected_output() { return {"selected.txt", {"--selected", "{dir}/selected.txt"}, "earlier names\n"}; }
Output frequencies_output() {
    return {"freq.tsv", {"--replicates", "2", "--frequencies", "{dir}/freq.tsv"}, "earlier frequencies\n"};
}
Output plot_output(const std::string &ext) {
    return {"plot." + ext, {"--plot", "{dir}/plot." + ext}, "earlier plot\n"};
}

// ---- A write that fails part way ----------------------------------------------

struct CutOffCase {
    const char *label;
    Output output;
    std::string message;  // "{file}" stands for the output's path
};

void PrintTo(const CutOffCase &c, std::ostream *os) { *os << c.label; }

class ToolOutputCutOff : public ::testing::TestWithParam<CutOffCase> {};

TEST_P(ToolOutputCutOff, KeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    const CutOffCase &c = GetParam();
    const fs::path dir = scratch_folder();
    const fs::path table = dir / "table.tsv";
    write_text(table, make_table(6000, 20, 30, 200, 42));
    const fs::path out = dir / "out", whole = dir / "whole";
    fs::create_directories(out);
    fs::create_directories(whole);
    const std::vector<std::string> base = {table.string(), "-k", "20", "--seed", "3"};
    auto args_for = [&](const fs::path &folder) {
        std::vector<std::string> a = base;
        for (const auto &x : output_args({c.output}, folder)) a.push_back(x);
        return a;
    };

    // Without the limit the output is larger than the limit.
    const ProgramRun unlimited = run_tool(args_for(whole));
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    ASSERT_GT(fs::file_size(whole / c.output.file), kFileSizeLimit) << "the case needs a larger output";

    write_earlier({c.output}, out);
    const ProgramRun run = run_tool(args_for(out), kLimited);
    EXPECT_EQ(run.status, 1) << run.err;
    std::string message = c.message;
    message.replace(message.find("{file}"), 6, (out / c.output.file).string());
    EXPECT_NE(run.err.find(message), std::string::npos) << "missing: " << message << "\n" << run.err;
    EXPECT_EQ(slurp(out / c.output.file), c.output.earlier);
    EXPECT_EQ(entries(out), std::set<std::string>{c.output.file}) << "no temporary file is left";

    // Without an earlier file none is made.
    fs::remove(out / c.output.file);
    EXPECT_EQ(run_tool(args_for(out), kLimited).status, 1);
    EXPECT_EQ(entries(out), std::set<std::string>{});
}

std::vector<CutOffCase> cut_off_cases() {
    std::vector<CutOffCase> cases = {
        {"graph", graph_output(), "Cannot write the graph file '{file}'."},
        {"report", report_output(), "Cannot write the report '{file}'."},
        {"frequencies", frequencies_output(), "Cannot write the frequencies to '{file}': File too large."},
        {"plot_svg", plot_output("svg"), "Cannot write the plot to '{file}': File too large."},
    };
#ifdef PLOT_RENDERING
    cases.push_back({"plot_png", plot_output("png"), "Cannot write the plot to '{file}': File too large."});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, ToolOutputCutOff, ::testing::ValuesIn(cut_off_cases()),
                         [](const auto &info) { return std::string(info.param.label); });

// The core tells the graph file it could not write as well as the tool.
TEST(ToolOutputCutOff, TheGraphIsToldOnceByTheRunAndOnceByTheTool) {
    const fs::path dir = scratch_folder();
    write_text(dir / "table.tsv", make_table(3000, 20, 10, 100, 42));
    write_text(dir / "graph.txt", "earlier graph\n");
    const std::string graph = (dir / "graph.txt").string();
    const ProgramRun run = run_tool({(dir / "table.tsv").string(), "-k", "20", "--graph", graph}, kLimited);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("File " + graph + " can't be written!!!\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("varnolith: Cannot write the graph file '" + graph + "'.\n"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(dir / "graph.txt"), "earlier graph\n");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"graph.txt", "table.tsv"}));
}

// ---- A run ended by a signal -----------------------------------------------------

enum class Moment { computing, writingGraph, writingReport };

struct InterruptCase {
    const char *label;
    int signal;
    Moment moment;
};

void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.label; }

class ToolInterrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(ToolInterrupted, LeavesEveryOutputWholeAndNoTemporaryFile) {
    const InterruptCase &c = GetParam();
    const fs::path dir = scratch_folder();
    const fs::path table = dir / "table.tsv";
    // Large enough that the graph and the report take a while to write.
    write_text(table, make_table(6000, 20, 30, 200, 7));
    const std::vector<Output> outputs = {graph_output(), report_output(), selected_output(), plot_output("svg")};
    const std::vector<std::string> base = {table.string(), "-k", "50", "--seed", "5"};
    auto args_for = [&](const fs::path &folder) {
        std::vector<std::string> a = base;
        for (const auto &x : output_args(outputs, folder)) a.push_back(x);
        return a;
    };
    const fs::path out = dir / "out", whole = dir / "whole";
    fs::create_directories(out);
    fs::create_directories(whole);
    const ProgramRun complete = run_tool(args_for(whole));
    ASSERT_EQ(complete.status, 0) << complete.err;
    std::map<std::string, std::string> written;
    for (const Output &o : outputs) written[o.file] = slurp(whole / o.file);
    // Far enough from the end that the file is still being written.
    constexpr std::uintmax_t kMargin = 256 * 1024;
    ASSERT_GT(written["graph.txt"].size(), 2 * kMargin);
    ASSERT_GT(written["run-dbfAll.txt"].size(), 2 * kMargin);

    const auto untouched = [&] {
        for (const Output &o : outputs)
            if (slurp(out / o.file) != o.earlier) return false;
        return entries(out).size() == outputs.size();
    };
    const auto writing = [&](const std::string &file) {
        const auto size = temporary_size(out, file);
        return size && *size + kMargin < written[file].size();
    };
    std::chrono::steady_clock::time_point started;
    const std::function<bool()> now = [&]() -> bool {
        switch (c.moment) {
        case Moment::computing: return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(100) && untouched();
        case Moment::writingGraph: return writing("graph.txt");
        case Moment::writingReport: return writing("run-dbfAll.txt");
        }
        return false;
    };

    // A busy machine may let a write slip by unseen; the run is then made again.
    std::optional<ProgramRun> run;
    for (int attempt = 0; attempt < 5 && !run; ++attempt) {
        write_earlier(outputs, out);
        started = std::chrono::steady_clock::now();
        run = interrupt_when(args_for(out), c.signal, now);
    }
    ASSERT_TRUE(run) << "the run always ended before it could be interrupted";

    EXPECT_EQ(run->status, 128 + c.signal) << "the signal still ends the tool\n" << run->err;
    std::set<std::string> files;
    for (const Output &o : outputs) files.insert(o.file);
    EXPECT_EQ(entries(out), files) << "no temporary file is left";
    for (const Output &o : outputs) {
        // The report is written right after the graph, the others after both.
        const bool done = c.moment == Moment::writingReport && o.file == "graph.txt";
        EXPECT_EQ(slurp(out / o.file), done ? written[o.file] : o.earlier) << o.file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ToolInterrupted,
    ::testing::Values(InterruptCase{"sigint_computing", SIGINT, Moment::computing},
                      InterruptCase{"sigterm_computing", SIGTERM, Moment::computing},
                      InterruptCase{"sigint_writing_graph", SIGINT, Moment::writingGraph},
                      InterruptCase{"sigterm_writing_graph", SIGTERM, Moment::writingGraph},
                      InterruptCase{"sighup_writing_graph", SIGHUP, Moment::writingGraph},
                      InterruptCase{"sigint_writing_report", SIGINT, Moment::writingReport},
                      InterruptCase{"sigterm_writing_report", SIGTERM, Moment::writingReport}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- Permissions ------------------------------------------------------------------

// Each output gets what a file written in place got: a new one 0666 less the
// umask, one that replaces an earlier file that file's permissions.
struct ModeCase {
    const char *label;
    mode_t umask;
    std::optional<mode_t> earlier;
    mode_t expected;
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.label; }

class ToolOutputModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ToolOutputModes, AreThoseOfAFileWrittenInPlace) {
    const ModeCase &c = GetParam();
    const fs::path dir = scratch_folder();
    write_text(dir / "table.tsv", make_table(400, 8, 3, 8, 42));
    std::vector<Output> outputs = {graph_output(), report_output(), selected_output(), frequencies_output(),
                                   plot_output("svg")};
#ifdef PLOT_RENDERING
    outputs.push_back(plot_output("png"));
    outputs.push_back(plot_output("pdf"));
#endif
    const fs::path out = dir / "out";
    fs::create_directories(out);
    if (c.earlier) {
        write_earlier(outputs, out);
        for (const Output &o : outputs) ASSERT_EQ(::chmod((out / o.file).c_str(), *c.earlier), 0);
    }
    // One plot per run.
    for (const Output &plot : outputs) {
        if (plot.file.rfind("plot.", 0) != 0) continue;
        std::vector<std::string> args = {(dir / "table.tsv").string(), "-k", "5", "--seed", "2"};
        for (const Output &o : outputs)
            if (o.file.rfind("plot.", 0) != 0 || o.file == plot.file)
                for (const auto &a : output_args({o}, out)) args.push_back(a);
        const ProgramRun run = run_tool(args, Launch{false, c.umask});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const Output &o : outputs) {
        struct stat st {};
        ASSERT_EQ(::stat((out / o.file).c_str(), &st), 0) << o.file;
        EXPECT_EQ(st.st_mode & 07777, c.expected) << o.file;
        EXPECT_NE(slurp(out / o.file), o.earlier) << o.file << " was written";
    }
    EXPECT_EQ(entries(out).size(), outputs.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, ToolOutputModes,
                         ::testing::Values(ModeCase{"new_umask_022", 022, std::nullopt, 0644},
                                           ModeCase{"new_umask_027", 027, std::nullopt, 0640},
                                           ModeCase{"new_umask_002", 002, std::nullopt, 0664},
                                           ModeCase{"replacing_0600_umask_022", 022, 0600, 0600},
                                           ModeCase{"replacing_0664_umask_077", 077, 0664, 0664}),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace cli_test
