// The files the tool writes itself, and the check made before the run that
// every output can be written at all, so that a long run does not end in vain.
#pragma once

#include <csignal>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace varnolith::cli {

// "" when `path` can be created or replaced, else the system's reason. Leaves
// nothing behind.
std::string why_not_writable(const std::string &path);

// Creates the missing folders above `path`; "" or the system's reason.
std::string make_parent_folders(const std::string &path);

// True when both paths name the same existing file.
bool same_file(const std::string &a, const std::string &b);

// Writes `text` to `path`, replacing it whole (output/atomic_file.hpp): a
// write that fails leaves the earlier file as it was; "" or the system's
// reason.
std::string write_file(const std::string &path, const std::string &text);

// The signals that end the tool without its say: a user's interrupt, a
// hang-up, a request to stop, and a file grown past the process's limit.
inline constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ};

// Makes each of kEndingSignals, unless it is ignored, first remove the
// temporary files of outputs being written, then end the tool as it would
// have ended anyway (so the exit status still tells the signal). Outputs are
// written under temporary names and renamed when whole, so an interrupted run
// leaves every earlier output as it was and no partial file.
void remove_temporary_files_on_signals();

// A warning when the graph file may grow beyond about 10 million lines (it
// holds up to k + 1 lines per gene, reached when every gene is selected),
// with its estimated size; "" otherwise.
std::string graph_size_warning(const std::vector<std::string> &geneNames, int k);

// The names of `rows`, one per line.
std::string name_lines(std::span<const int> rows, const std::vector<std::string> &names);

// Writes `text` to a stream that is already open and flushes it; "" or the reason.
std::string write_stream(std::FILE *stream, const std::string &text);

}  // namespace varnolith::cli
