// The tool's command line: what the user asked for, and the text of --help.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/arguments.hpp"

namespace varnolith::cli {

// Every report section, comma-separated in the report's order: the default of
// --sections.
std::string all_sections();

// What the user asked for. The run's part is a Request, which the core's
// resolver completes (the null's defaults, the clock seed) and checks; the
// rest is the tool's own: the input, the files it writes itself, the
// reading options and how much it says.
struct Options {
    std::string input;          // a path, or "-" for standard input
    Request request;            // graph, report and sections included
    std::string selected;       // empty: standard output
    std::string plot;           // empty: no plot
    std::string frequencies;    // empty: the frequencies are not written
    std::string genes;          // empty: the per-gene table is not written
    char separator = 0;         // '\t', ',' or ';'; 0: found from the table
    bool decimalComma = false;
    char thousands = 0;         // ',' or '.' with --thousands; 0: none
    bool transpose = false;     // the rows are samples, the columns genes
    bool log2 = false;
    std::string layer;  // of an .h5ad file: read this layer, not X
    bool quiet = false;

    const std::string &graph() const;         // "" when not asked for
    const std::string &report_prefix() const; // "" when not asked for
};

// The machine's cores, at least 1: the default of --threads.
int hardware_threads();

// How the tool names the run's arguments in the core's messages: "Option --fdr".
const Naming &tool_naming();

enum class Action { Run, Help, Version, UsageError };

struct ParsedCommandLine {
    Action action = Action::Run;
    Options options;
    Plan plan;          // the request resolved without the table: its defaults applied
    std::string error;  // for UsageError: one sentence naming the option and the allowed values
};

// Parses the arguments after the program name, and resolves the request by
// every rule that does not depend on the table; resolve_for_table does the rest.
ParsedCommandLine parse_command_line(std::span<const std::string_view> args);

// The request resolved against the table's size.
Resolution resolve_for_table(const Options &options, int nGenes, int nSamples);

// --help, written from the option table that the parser reads.
std::string help_text();
std::string version_text();

}  // namespace varnolith::cli
