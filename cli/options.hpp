// The tool's command line: what the user asked for, and the text of --help.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnolith::cli {

// Every report section, comma-separated in the report's order: the default of
// --sections.
std::string all_sections();

// The nulls the tool offers, and the defaults that follow from each: the
// order statistics over every pair by default, and with --null classic the
// arguments at which dbf_ is usually called.
enum class NullChoice { order_statistics, classic };
inline constexpr const char *kOrderStatisticsName = "order-statistics";
inline constexpr const char *kClassicName = "classic";
inline constexpr int kOrderStatisticsSimulations = 200;  // sd of the selected count 0.05 % on ALL
inline constexpr int kClassicSimulations = 5;
inline constexpr int kClassicPool = 1;
inline constexpr int kEveryPair = 0;  // the pool value of --pool all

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
