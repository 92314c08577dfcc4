// Running the built varnolith program as a user does, and the small files the
// end-to-end tests feed it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cli_test {

struct ProgramRun {
    int status = -1;  // exit status; 128 + signal when the program was killed
    std::string out;
    std::string err;
};

// Runs the tool with `args`. Standard input is the file `stdinPath` (empty:
// /dev/null); standard output goes to `stdoutPath` when given.
ProgramRun run_program(const std::vector<std::string> &args, const std::string &stdinPath = {},
                       const std::string &stdoutPath = {});

// A fresh, empty folder for the running test.
std::filesystem::path scratch_folder();

std::string slurp(const std::filesystem::path &path);
void write_text(const std::filesystem::path &path, const std::string &text);
// gzip-compresses `text` into `path`.
void write_gzip(const std::filesystem::path &path, const std::string &text);

// A tab-separated table: nGenes genes x nSamples samples, the first genes in
// `groups` co-expressed groups of `groupSize`, the rest noise. Fixed by seed.
std::string make_table(int nGenes, int nSamples, int groups, int groupSize, unsigned seed);

std::vector<std::string> lines_of(const std::string &text);

}  // namespace cli_test
