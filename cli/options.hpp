// The tool's command line: what the user asked for, and the text of --help.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/null_defaults.hpp"

namespace varnolith::cli {

// Every report section, comma-separated in the report's order: the default of
// --sections.
std::string all_sections();

// The nulls the tool offers; their names and defaults are the library's.
enum class NullChoice { order_statistics, classic };
using varnolith::kClassicName;
using varnolith::kClassicPool;
using varnolith::kClassicSimulations;
using varnolith::kEveryPair;
using varnolith::kOrderStatisticsName;
using varnolith::kOrderStatisticsSimulations;

struct Options {
    std::string input;          // a path, or "-" for standard input
    std::string method = "pearson";
    int k = 10;
    NullChoice null = NullChoice::order_statistics;
    int simulations = kOrderStatisticsSimulations;
    int pool = kEveryPair;      // units of 131072 distances; kEveryPair: every pair
    double fdr = 5;             // percent
    int seed = 1;
    int extraShift = 0;
    std::string graph;          // empty: the graph is not kept
    std::string selected;       // empty: standard output
    std::string reportPrefix;   // empty: no report
    std::string sections = all_sections();
    std::string plot;           // empty: no plot
    char separator = 0;         // '\t', ',' or ';'; 0: found from the table
    bool decimalComma = false;
    bool log2 = false;
    int threads = 1;
    int replicates = 0;         // halves of the samples for the stability report; 0: none
    std::string frequencies;    // empty: the frequencies are not written
    double minFrequency = 0.0;  // selected genes chosen in fewer halves are dropped
    int verbose = 0;
    bool quiet = false;
};

// The shortest text that reads back as v: 5, 0.5, 1e-05.
std::string number_text(double v);

// The machine's cores, at least 1: the default of --threads.
int hardware_threads();

enum class Action { Run, Help, Version, UsageError };

struct ParsedCommandLine {
    Action action = Action::Run;
    Options options;
    std::string error;  // for UsageError: one sentence naming the option and the allowed values
};

// Parses the arguments after the program name. Checks every value that does
// not depend on the table; the rest is checked by check_against_table.
ParsedCommandLine parse_command_line(std::span<const std::string_view> args);

// The checks that need the table's size: "" when the options fit it.
std::string check_against_table(const Options &options, int nGenes, int nSamples);

std::string help_text();
const char *null_name(NullChoice null);
std::string version_text();

}  // namespace varnolith::cli
