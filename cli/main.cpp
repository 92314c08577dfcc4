// varnolith: the density filter run from the shell. Standard output carries
// only the selected names; everything else goes to the standard error stream.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "input.hpp"
#include "options.hpp"
#include "outputs.hpp"
#include "plot_file.hpp"
#include "engine/console.hpp"
#include "output/graph_file.hpp"
#include "api/run.hpp"
#include "api/replicates.hpp"
#include "stability_report.hpp"
#include "summary.hpp"
#include "svg_plot.hpp"

namespace {

using namespace varnolith;
using namespace varnolith::cli;

constexpr int kOk = 0;
constexpr int kRunFailed = 1;
constexpr int kBadInput = 2;

void say(const std::string &line) { std::fprintf(stderr, "varnolith: %s\n", line.c_str()); }

struct Output {
    const char *option;
    const char *what;
    std::string path;
};

// Outputs are checked before the run: a long run should not end on a typo.
int check_outputs(const Options &o) {
    if (!o.plot.empty())
        if (const std::string why = plot_format_problem(o.plot); !why.empty()) {
            say("Option --plot names '" + o.plot + "': " + why + ".");
            return kBadInput;
        }
    std::vector<Output> outputs = {{"--graph", "the graph file", o.graph},
                                   {"--selected", "the selected names", o.selected},
                                   {"--plot", "the plot", o.plot},
                                   {"--frequencies", "the frequencies", o.frequencies}};
    if (!o.reportPrefix.empty())
        outputs.push_back({"--report", "the report", o.reportPrefix + "-dbfAll.txt"});
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const auto &a = outputs[i], &b = outputs[j];
            if (a.path.empty() || b.path.empty()) continue;
            if (std::filesystem::path(a.path).lexically_normal() == std::filesystem::path(b.path).lexically_normal() ||
                same_file(a.path, b.path)) {
                say(std::string("Options ") + a.option + " and " + b.option + " name the same file '" +
                    b.path + "'; each output needs its own.");
                return kBadInput;
            }
        }
    for (const auto &out : outputs) {
        if (out.path.empty()) continue;
        if (o.input != "-" && same_file(out.path, o.input)) {
            say(std::string("Option ") + out.option + " names the input table '" + out.path +
                "'; choose another file.");
            return kBadInput;
        }
        if (const std::string why = make_parent_folders(out.path); !why.empty()) {
            say("Cannot make the folder of " + std::string(out.what) + " '" + out.path + "': " + why + ".");
            return kRunFailed;
        }
        if (const std::string why = why_not_writable(out.path); !why.empty()) {
            say("Cannot write " + std::string(out.what) + " to '" + out.path + "': " + why + ".");
            return kRunFailed;
        }
    }
    return kOk;
}

std::string read_time_line(const LoadedTable &t) {
    char line[160];
    std::snprintf(line, sizeof line, "Reading the table took %.3f s (%.1f MB, %d genes x %d samples).", t.readSeconds,
                  static_cast<double>(t.bytes) / 1e6, t.table.nRows(), t.table.nCols);
    return line;
}

std::string pool_text(const Options &o) {
    return o.pool == kEveryPair ? std::string("every pair") : "pool " + std::to_string(o.pool);
}

// "pearson, k = 10, order-statistics null (every pair, 200 simulations), FDR limit 5 %, seed 1"
std::string plot_title(const Options &o, unsigned seedUsed) {
    return o.method + ", k = " + std::to_string(o.k) + ", " + null_name(o.null) + " null (" + pool_text(o) +
           ", " + std::to_string(o.simulations) + (o.simulations == 1 ? " simulation" : " simulations") +
           "), FDR limit " + number_text(o.fdr) + " %, seed " + std::to_string(seedUsed);
}

// "order-statistics null over 79681750 pairs, 100 simulations"
std::string null_text(const Options &o, const RunResult &r) {
    return std::string(null_name(o.null)) + " null over " + std::to_string(r.nullPairs) +
           (o.pool == kEveryPair ? " pairs" : " pool distances") + ", " + std::to_string(o.simulations) +
           (o.simulations == 1 ? " simulation" : " simulations");
}

std::string plot_subtitle(const Options &o, const Table &t, const RunResult &r) {
    const std::string name = o.input == "-" ? std::string("standard input")
                                            : std::filesystem::path(o.input).filename().string();
    char cut[64];
    std::snprintf(cut, sizeof cut, "%.4g", r.cutOff);
    return name + ": " + std::to_string(t.nRows()) + " genes x " + std::to_string(t.nCols) +
           " samples; " + std::to_string(r.selected.size()) + " selected below the cut-off " + cut;
}

// "7 of them in at least 0.8 of the halves"
std::string kept_text(std::size_t kept, double minFrequency) {
    char b[96];
    std::snprintf(b, sizeof b, "%zu of them in at least %g of the halves", kept, minFrequency);
    return b;
}

int run_tool(const Options &o) {
    const auto started = std::chrono::steady_clock::now();

    InputOptions input;
    input.separator = o.separator == '\t' ? FieldSeparator::Tab
                      : o.separator == ',' ? FieldSeparator::Comma
                      : o.separator == ';' ? FieldSeparator::Semicolon
                                           : FieldSeparator::Detect;
    input.decimalComma = o.decimalComma;
    input.log2 = o.log2;
    input.threads = o.threads;
    input.method = o.method;
    LoadedTable loaded = load_table(o.input, input);
    for (const auto &e : loaded.errors) say(e);
    if (!loaded.errors.empty()) return kBadInput;
    if (!o.quiet)
        for (const auto &n : loaded.notes) say(n);
    for (const auto &w : loaded.warnings) say(w);
    Table &table = loaded.table;
    if (o.verbose > 1)
        say(read_time_line(loaded));

    if (const std::string why = check_against_table(o, table.nRows(), table.nCols); !why.empty()) {
        say(why);
        return kBadInput;
    }
    if (const int status = check_outputs(o); status != kOk) return status;
    if (const std::string w = graph_size_warning(table.rowNames, o.k); !w.empty()) say(w);

    RunArguments args;
    args.nGenes = table.nRows();
    args.nSamples = table.nCols;
    args.method = o.method;
    args.k = o.k;
    args.nSimulations = o.simulations;
    args.verbose = o.verbose;
    args.nullScheme = o.null == NullChoice::classic ? NullScheme::classic : NullScheme::order_statistics;
    args.nRandom = o.pool;
    args.fdr = o.fdr;
    args.seed = o.seed;
    args.extraShift = o.extraShift;
    // A graph among fewer genes than the run selects is written here.
    const bool filtering = o.replicates > 0 && o.minFrequency > 0;
    if (!o.graph.empty() && !filtering) args.graphFile = o.graph;
    args.formats = o.reportPrefix.empty() ? std::string() : o.sections;
    args.reportPrefix = o.reportPrefix;
    args.threads = o.threads;
    StreamSink console(stderr);
    args.console = &console;
    if (const std::string why = check_arguments(args); !why.empty()) {
        say(why);
        return kBadInput;
    }

    std::vector<double *> rows(static_cast<std::size_t>(table.nRows()));
    std::vector<char *> names(rows.size());
    for (int g = 0; g < table.nRows(); ++g) {
        rows[static_cast<std::size_t>(g)] = table.row(g);
        names[static_cast<std::size_t>(g)] = table.rowNames[static_cast<std::size_t>(g)].data();
    }
    // The halves first: the whole table's run may centre the rows in place.
    StabilityResult stability;
    if (o.replicates > 0) {
        // One seed for the halves and the whole table, also when taken from the clock.
        if (args.seed == 0) args.seed = static_cast<int>(static_cast<std::uint32_t>(std::time(nullptr)) & 0x7FFFFFFF);
        stability = selection_frequencies(rows, names, args, o.replicates);
        if (!stability.ok) {
            say(stability.error + " (in a run on half of the samples); no output was written.");
            return kRunFailed;
        }
    }
    const RunResult result = run_density_filter(rows, names, args);
    if (!result.ok) {
        say("The run did not finish; no output was written.");
        return kRunFailed;
    }
    const std::vector<int> kept = o.replicates > 0
                                      ? keep_frequent(result.selected, stability.frequency, o.minFrequency)
                                      : result.selected;
    if (o.replicates > 0 && !o.quiet)
        say(spread_line(spread_of(stability.selectedCounts), o.replicates, table.nCols / 2,
                        static_cast<int>(result.selected.size())) +
            (o.minFrequency > 0 ? "; " + kept_text(kept.size(), o.minFrequency) : std::string()));
    if (!o.frequencies.empty())
        if (const std::string why = write_file(o.frequencies, frequency_lines(table.rowNames, stability.frequency, result.kthDistance)); !why.empty()) {
            say("Cannot write the frequencies to '" + o.frequencies + "': " + why + ".");
            return kRunFailed;
        }

    const std::vector<GraphEdge> edges = filtering ? edges_among(result.edges, kept, table.rowNames) : result.edges;
    const bool graphWritten = filtering && !o.graph.empty() ? write_graph(o.graph, edges, names) : result.graphWritten;

    int status = kOk;
    if (!o.graph.empty() && !graphWritten) {
        say("Cannot write the graph file '" + o.graph + "'.");
        status = kRunFailed;
    }
    if (!o.reportPrefix.empty() && !result.reportWritten) {
        say("Cannot write the report '" + o.reportPrefix + "-dbfAll.txt'.");
        status = kRunFailed;
    }

    const std::string selected = name_lines(kept, table.rowNames);
    if (o.selected.empty()) {
        if (const std::string why = write_stream(stdout, selected); !why.empty()) {
            say("Cannot write the selected names to standard output: " + why + ".");
            status = kRunFailed;
        }
    } else if (const std::string why = write_file(o.selected, selected); !why.empty()) {
        say("Cannot write the selected names to '" + o.selected + "': " + why + ".");
        status = kRunFailed;
    }

    if (!o.plot.empty()) {
        PlotData plot;
        plot.observed = result.observedKth;
        plot.nulls = &result.nullKth;
        plot.fdr = result.fdrCurve;
        plot.cutOff = result.cutOff;
        plot.nConserved = result.nConserved;
        plot.nSelected = static_cast<int>(result.selected.size());
        plot.fdrLimit = o.fdr;
        plot.title = plot_title(o, result.seedUsed);
        plot.subtitle = plot_subtitle(o, table, result);
        if (const std::string why = write_plot(o.plot, render_plot_svg(plot)); !why.empty()) {
            say("Cannot write the plot to '" + o.plot + "': " + why + ".");
            status = kRunFailed;
        }
    }

    if (o.verbose == 0 && !o.quiet) {
        SummaryFacts f;
        f.genesRead = table.nRows();
        f.samples = table.nCols;
        f.genesSelected = static_cast<int>(kept.size());
        f.null = null_text(o, result);
        f.edges = static_cast<long long>(edges.size());
        f.graphKept = !o.graph.empty();
        f.cutOff = result.cutOff;
        f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::string line = summary_line(f);
        if (o.seed == 0) line += ", seed " + std::to_string(result.seedUsed) + " taken from the clock";
        say(line);
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedCommandLine cl = parse_command_line(args);
    switch (cl.action) {
    case Action::Help:
        std::fputs(help_text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? kOk : kRunFailed;
    case Action::Version:
        std::fputs(version_text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? kOk : kRunFailed;
    case Action::UsageError:
        say(cl.error);
        std::fputs("Run 'varnolith --help' for the options.\n", stderr);
        return kBadInput;
    case Action::Run: break;
    }
    return run_tool(cl.options);
}
