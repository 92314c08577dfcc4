/*
 * Runs the program under test as a separate process and prepares or reads the files around it.
 * run_program sends the child's output to files, waits for it to end and reads them back with
 * slurp. Everything lives below CLI_SCRATCH: one folder per test, plus a shared "runs" folder for
 * captured output.
 */
#include "program_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char **environ;

namespace cli_test {

namespace fs = std::filesystem;

// Must be called while a test is running, as the folder is named after it. A second call in the
// same test wipes what the first one held. Slashes, which parameterised tests have in their names,
// become underscores so that the name stays a single folder.
fs::path scratch_folder() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name)
        if (c == '/') c = '_';
    const fs::path dir = fs::path(CLI_SCRATCH) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that cannot be opened reads as an empty string; nothing is thrown.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_gzip(const fs::path &path, const std::string &text) {
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
}

ProgramRun run_program(const std::vector<std::string> &args, const std::string &stdinPath,
                       const std::string &stdoutPath) {
    const fs::path dir = fs::path(CLI_SCRATCH) / "runs";
    fs::create_directories(dir);
    static int counter = 0;
    // The process id keeps test processes running side by side apart, and the counter separates
    // runs within one process.
    const std::string stem = (dir / (std::to_string(::getpid()) + "-" + std::to_string(counter++))).string();
    const std::string outPath = stdoutPath.empty() ? stem + ".out" : stdoutPath;
    const std::string errPath = stem + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.empty() ? "/dev/null" : stdinPath.c_str(),
                                     O_RDONLY, 0);
    // With files instead of pipes, the child cannot block on a full pipe while the parent sits in
    // waitpid.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> argv_strings = {CLI_PROGRAM};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // These pointers refer into argv_strings, so that vector must not change until the spawn is
    // done.
    for (auto &a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    ProgramRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, CLI_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + std::string(CLI_PROGRAM));
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child killed by signal 9 yields 137, as a shell would report it.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // A caller who names the output file keeps it and reads it directly; run.out then stays empty.
    if (stdoutPath.empty()) run.out = slurp(outPath);
    run.err = slurp(errPath);
    fs::remove(errPath);
    if (stdoutPath.empty()) fs::remove(outPath);
    return run;
}

std::string make_table(int nGenes, int nSamples, int groups, int groupSize, unsigned seed) {
    std::mt19937 rng(seed);
    // Uniform noise from the raw draws, so that every standard library gives the same table.
    const auto noise = [&] { return static_cast<double>(rng()) / 4294967296.0 - 0.5; };
    std::vector<std::vector<double>> profiles(static_cast<std::size_t>(groups));
    // The profiles are drawn before any gene, and the order of draws fixes the table: one more
    // draw here would change every later value for the same seed.
    for (auto &p : profiles)
        for (int s = 0; s < nSamples; ++s) p.push_back(2.0 * noise());
    std::ostringstream t;
    t << "gene";
    for (int s = 1; s <= nSamples; ++s) t << "\tS" << s;
    t << "\n";
    char value[32];
    for (int g = 0; g < nGenes; ++g) {
        // With 2 groups of 5, genes 0 to 4 are grp0_, 5 to 9 are grp1_, and from 10 on the names
        // are gene10, gene11 and so on. groupSize must not be zero.
        const int group = g / groupSize;
        t << (group < groups ? "grp" + std::to_string(group) + "_" : std::string("gene")) << g;
        for (int s = 0; s < nSamples; ++s) {
            const double v = group < groups ? profiles[static_cast<std::size_t>(group)][static_cast<std::size_t>(s)] + 0.3 * noise()
                                            : noise();
            std::snprintf(value, sizeof value, "%.5f", 5.0 + v);
            t << "\t" << value;
        }
        t << "\n";
    }
    return t.str();
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty last line, but blank lines in between are kept: "a\n\nb\n"
    // gives three entries.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

}  // namespace cli_test
