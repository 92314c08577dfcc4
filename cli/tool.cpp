// The tool's run from its parsed options, in one process or as one rank of
// an MPI job. Standard output carries only the selected names; everything
// else goes to the standard error stream. With ranks, rank 0 reads the
// table, speaks and writes every file; every rank runs the filter.
#include "tool.hpp"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input.hpp"
#include "options.hpp"
#include "outputs.hpp"
#include "plot_file.hpp"
#include "api/arguments.hpp"
#include "api/replicates.hpp"
#include "api/run.hpp"
#include "api/run_warnings.hpp"
#include "engine/rank_group.hpp"
#include "engine/console.hpp"
#include "output/report.hpp"
#include "stability_report.hpp"
#include "summary.hpp"
#include "svg_plot.hpp"

namespace varnolith::cli {

namespace {

// Only rank 0 speaks; a one-process run is rank 0.
bool speaks = true;

// Ranks other than 0 make the same calls and stay silent, so shared code need not ask which rank
// it runs on.
void say(const std::string &line) {
    if (speaks) std::fprintf(stderr, "varnolith: %s\n", line.c_str());
}

// An empty path means that the output was not asked for, and check_outputs passes over it.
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
    std::vector<Output> outputs = {{"--graph", "the graph file", o.graph()},
                                   {"--selected", "the selected names", o.selected},
                                   {"--plot", "the plot", o.plot},
                                   {"--frequencies", "the frequencies", o.frequencies},
                                   {"--genes", "the gene table", o.genes}};
    if (!o.report_prefix().empty())
        outputs.push_back({"--report", "the report", report_file_name(o.report_prefix())});
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            // Comparing normalised paths needs no file to exist: "out/../a.tsv" and "a.tsv" match
            // before either has been written. same_file is asked as well when the spellings
            // differ.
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
        // An input of "-" is standard input and has no path to compare. The comparison comes
        // before the steps below, which deal with the output's path on disk.
        if (o.input != "-" && same_file(out.path, o.input)) {
            say(std::string("Option ") + out.option + " names the input table '" + out.path +
                "'; choose another file.");
            return kBadInput;
        }
        // The folder has to come before the test for writing, because a file cannot be created in
        // a folder that does not exist.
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

std::string simulations_text(int n) { return std::to_string(n) + (n == 1 ? " simulation" : " simulations"); }

// "pearson, k = 10, order-statistics null (every pair, 200 simulations), FDR limit 5 %, seed 1"
std::string plot_title(const Plan &p, unsigned seedUsed) {
    return p.run.measure + ", k = " + std::to_string(p.run.k) + ", " + p.null.name() + " null (" +
           p.null.pool_text() + ", " + simulations_text(p.null.simulations) + "), FDR limit " +
           number_text(p.run.fdr) + " %, seed " + std::to_string(seedUsed);
}

// "order-statistics null over 79681750 pairs, 100 simulations"
std::string null_text(const NullPlan &null, const RunResult &r) {
    return std::string(null.name()) + " null over " + std::to_string(r.nullPairs) +
           (null.everyPair ? " pairs" : " pool distances") + ", " + simulations_text(null.simulations);
}

// The count is the whole table's selection, as in the plot's nSelected. The summary line counts
// the kept genes instead, so the two can differ when a minimum frequency applies.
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

// Reading: the table, or the status to exit with; its notes and warnings said.
int read_input(const Options &o, LoadedTable &loaded) {
    InputOptions input;
    // A separator other than tab, comma or semicolon leaves the choice to detection.
    input.separator = o.separator == '\t' ? FieldSeparator::Tab
                      : o.separator == ',' ? FieldSeparator::Comma
                      : o.separator == ';' ? FieldSeparator::Semicolon
                                           : FieldSeparator::Detect;
    input.decimalComma = o.decimalComma;
    input.thousands = o.thousands;
    input.transpose = o.transpose;
    input.log2 = o.log2;
    input.layer = o.layer;
    input.threads = o.request.threads.value_or(hardware_threads());
    input.measure = o.request.measure;
    loaded = load_table(o.input, input);
    // Every error is said before the status is returned, so the user sees them together. Quiet
    // runs drop the notes but still get the warnings.
    for (const auto &e : loaded.errors) say(e);
    if (!loaded.errors.empty()) return kBadInput;
    if (!o.quiet)
        for (const auto &n : loaded.notes) say(n);
    for (const auto &w : loaded.warnings) say(w);
    if (o.request.verbose > 1) say(read_time_line(loaded));
    return kOk;
}

// The run itself, halves and all, with the console on the standard error stream.
FilterResult run(Table &table, Plan plan, ConsoleSink &console) {
    // The filter gets pointers into the table's own values and names, not copies, so the table
    // must keep its size and stay alive until run_filter returns.
    std::vector<double *> rows(static_cast<std::size_t>(table.nRows()));
    std::vector<char *> names(rows.size());
    for (int g = 0; g < table.nRows(); ++g) {
        rows[static_cast<std::size_t>(g)] = table.row(g);
        names[static_cast<std::size_t>(g)] = table.rowNames[static_cast<std::size_t>(g)].data();
    }
    // The plan was passed by value, so the caller's plan does not end up holding a pointer to this
    // console.
    plan.run.console = &console;
    return run_filter(rows, names, plan);
}

// The files the tool writes itself, and the check that the run wrote its own.
int write_outputs(const Options &o, const Plan &plan, const Table &table, const FilterResult &f) {
    const RunResult &result = f.run;
    if (!o.frequencies.empty())
        if (const std::string why = write_file(o.frequencies, frequency_lines(table.rowNames, f.halves.frequency, result.kthDistance)); !why.empty()) {
            say("Cannot write the frequencies to '" + o.frequencies + "': " + why + ".");
            return kRunFailed;
        }
    if (!o.genes.empty()) {
        // Without replicates the empty span tells gene_lines to leave out the frequency column
        // altogether.
        const std::span<const double> frequency =
            plan.replicates > 0 ? std::span<const double>(f.halves.frequency) : std::span<const double>();
        // The first header field belongs to the gene column, so sample 0 is header[1]; the header
        // must therefore have at least one field.
        const std::vector<std::string> samples(table.header.begin() + 1, table.header.end());
        const GeneColumns columns{result.kthDistance, result.qValue, f.kept, &f.support, &samples, frequency};
        if (const std::string why = write_file(o.genes, gene_lines(table.rowNames, columns)); !why.empty()) {
            say("Cannot write the gene table to '" + o.genes + "': " + why + ".");
            return kRunFailed;
        }
    }
    // From here on a failure is only noted in the status and the remaining outputs are still
    // tried. A failed frequencies file or gene table above ends the function at once, before the
    // names and the plot.
    int status = kOk;
    if (!o.graph().empty() && !f.graphWritten) {
        say("Cannot write the graph file '" + o.graph() + "'.");
        status = kRunFailed;
    }
    if (!o.report_prefix().empty() && !result.reportWritten) {
        say("Cannot write the report '" + report_file_name(o.report_prefix()) + "'.");
        status = kRunFailed;
    }

    const std::string selected = name_lines(f.kept, table.rowNames);
    // The names go to standard output only when no file was given for them.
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
        // The observed and null distances are borrowed from the result, which stays alive while
        // the plot is drawn; the FDR curve is copied.
        plot.observed = result.observedKth;
        plot.nulls = &result.nullKth;
        plot.fdr = result.fdrCurve;
        plot.cutOff = result.cutOff;
        plot.nConserved = result.nConserved;
        plot.nSelected = static_cast<int>(result.selected.size());
        plot.fdrLimit = plan.run.fdr;
        plot.title = plot_title(plan, result.seedUsed);
        plot.subtitle = plot_subtitle(o, table, result);
        if (const std::string why = write_plot(o.plot, render_plot_svg(plot)); !why.empty()) {
            say("Cannot write the plot to '" + o.plot + "': " + why + ".");
            status = kRunFailed;
        }
    }
    return status;
}

// The spread of the selected count over the halves.
void say_spread(const Options &o, const Plan &plan, const Table &table, const FilterResult &f) {
    // The integer division gives the size of a half: 65 samples are reported as halves of 32.
    if (plan.replicates > 0 && !o.quiet)
        say(spread_line(spread_of(f.halves.selectedCounts), plan.replicates, table.nCols / 2,
                        static_cast<int>(f.run.selected.size())) +
            (plan.minFrequency > 0 ? "; " + kept_text(f.kept.size(), plan.minFrequency) : std::string()));
}

// The one line of a run that is not verbose.
void summarise(const Options &o, const Plan &plan, const Table &table, const FilterResult &f, double seconds) {
    if (o.request.verbose > 0 || o.quiet) return;
    SummaryFacts facts;
    facts.genesRead = table.nRows();
    facts.samples = table.nCols;
    facts.genesSelected = static_cast<int>(f.kept.size());
    facts.null = null_text(plan.null, f.run);
    facts.edges = static_cast<long long>(f.edges.size());
    // A self edge joins a gene to itself, so comparing the two ends is enough to tell it from the
    // others.
    facts.selfEdges = std::count_if(f.edges.begin(), f.edges.end(), [](const GraphEdge &e) { return e.from == e.to; });
    facts.unit = measure_info(*parse_measure(plan.run.measure)).unit;
    facts.graphKept = !o.graph().empty();
    facts.cutOff = f.run.cutOff;
    facts.fdrAtCutOff = f.run.fdrAtCutOff;
    facts.seconds = seconds;
    std::string line = summary_line(facts);
    // A seed from the clock is not known to the user beforehand; naming it lets them repeat the
    // run.
    if (plan.seedFromClock) line += ", seed " + std::to_string(f.run.seedUsed) + " taken from the clock";
    say(line);
}

// Rank 0's status, on every rank.
int agreed_status(RankGroup *ranks, int status) {
    // A broadcast is collective: every rank has to come here at the same stage, or the others
    // would wait for it. What the other ranks pass in is replaced by rank 0's value.
    std::vector<int> s{status};
    ranks::broadcast(ranks, s, 0, "status");
    return s.at(0);
}

// The table rank 0 read, on every other rank: its values, row names and
// header, each text ended by a zero byte.
void share_table(RankGroup *ranks, Table &table) {
    // A run in a single process already has the whole table and leaves here.
    if (!ranks::spread(ranks)) return;
    std::vector<char> text;
    // On the other ranks these numbers describe an empty table until the first broadcast replaces
    // them.
    std::vector<int> shape{table.nRows(), table.nCols, static_cast<int>(table.header.size())};
    if (ranks->rank() == 0) {
        // Row names go first and the header second, the order in which they are read back below.
        // Taking size() + 1 bytes includes the closing zero, so "ab" and "c" become five bytes.
        for (const auto *list : {&table.rowNames, &table.header})
            for (const std::string &s : *list) text.insert(text.end(), s.c_str(), s.c_str() + s.size() + 1);
    }
    // The three broadcasts are matched by their order, so each rank must make them in the same
    // sequence.
    ranks::broadcast(ranks, shape, 0, "table");
    ranks::broadcast(ranks, table.values, 0, "table");
    ranks::broadcast(ranks, text, 0, "table");
    if (ranks->rank() == 0) return;
    table.nCols = shape[1];
    // Both lists get their lengths before the texts are read, because these lengths tell the loop
    // below how many texts to take.
    table.rowNames.resize(static_cast<std::size_t>(shape[0]));
    table.header.resize(static_cast<std::size_t>(shape[2]));
    const char *at = text.data();
    for (auto *list : {&table.rowNames, &table.header})
        for (std::string &s : *list) {
            // The assignment stops at the zero byte and the next line steps over it. This relies
            // on names that hold no zero byte of their own.
            s = at;
            at += s.size() + 1;
        }
}

// The bytes each kind of collective sent, summed over the ranks, and the
// longest any rank spent in them, for -vv.
void say_traffic(const Options &o, RankGroup *ranks) {
    if (!ranks::spread(ranks)) return;
    // Each rank lists its figures as lines of kind, bytes and seconds, separated by tabs. Text
    // lets ranks with different kinds of traffic, or a different number of them, take part in one
    // gather.
    std::string mine;
    for (const auto &[what, bytes] : ranks->sent()) {
        const auto spent = ranks->seconds().find(what);
        mine += what + '\t' + std::to_string(bytes) + '\t' +
                std::to_string(spent == ranks->seconds().end() ? 0.0 : spent->second) + '\n';
    }
    std::map<std::string, std::pair<std::uint64_t, double>> total;
    // The gather is collective too, so it runs whatever the verbosity, and only the printing below
    // depends on it.
    for (const auto &part : ranks::all_gather(ranks, std::span<const char>(mine.data(), mine.size()), "traffic")) {
        std::string_view text(part.data(), part.size());
        while (!text.empty()) {
            // Without a line break find returns npos and substr takes all that is left; the min
            // then keeps remove_prefix from going past the end.
            const std::string_view line = text.substr(0, text.find('\n'));
            text.remove_prefix(std::min(text.size(), line.size() + 1));
            // The first and the last tab enclose the byte count. For "table", 2048 and 0.5, a is 5
            // and b is 10, so the count is the four characters from position 6.
            const std::size_t a = line.find('\t'), b = line.rfind('\t');
            auto &[bytes, seconds] = total[std::string(line.substr(0, a))];
            // Bytes add up over the ranks, but the ranks spend their time side by side, so a sum
            // of seconds would count the same stretch several times; the longest is kept.
            bytes += std::stoull(std::string(line.substr(a + 1, b - a - 1)));
            seconds = std::max(seconds, std::stod(std::string(line.substr(b + 1))));
        }
    }
    if (o.request.verbose > 1)
        for (const auto &[what, figures] : total) {
            char line[200];
            std::snprintf(line, sizeof line, "Sent between %d ranks: %s, %llu bytes, %.3f s at most on a rank.",
                          ranks->size(), what.c_str(), static_cast<unsigned long long>(figures.first), figures.second);
            say(line);
        }
}

// Takes the run through its stages: read, share, resolve, check the outputs, filter, and write.
// Reading and checking happen on rank 0 alone, so their outcome goes through agreed_status, and
// all ranks go on or leave together.
int run_ranks(const Options &o, RankGroup *ranks) {
    // Measured from before the reading to after the writing, on a clock that changes of the system
    // time do not move.
    const auto started = std::chrono::steady_clock::now();
    LoadedTable loaded;
    int status = ranks::rank(ranks) == 0 ? read_input(o, loaded) : kOk;
    if ((status = agreed_status(ranks, status)) != kOk) return status;
    Table &table = loaded.table;
    share_table(ranks, table);

    // Comes after share_table because the plan depends on the table's size. Every rank works this
    // out for itself, so no status is exchanged for a refusal.
    Resolution resolution = resolve_for_table(o, table.nRows(), table.nCols);
    if (resolution.refusal) {
        say(resolution.refusal->message);
        return kBadInput;
    }
    Plan &plan = resolution.plan;
    plan.run.ranks = ranks;
    // Rank 0 writes the files and so it alone tests them, before the long part of the run begins.
    status = ranks::rank(ranks) == 0 ? check_outputs(o) : kOk;
    if ((status = agreed_status(ranks, status)) != kOk) return status;
    if (const std::string w = graph_size_warning(table.rowNames, plan.run.k); !w.empty()) say(w);

    StreamSink console(stderr);
    const FilterResult result = run(table, plan, console);
    if (!result.ok) {
        say(result.inHalves ? result.error + "; no output was written." : "The run did not finish; no output was written.");
        return kRunFailed;
    }
    // Has to stay above the point where the other ranks leave, since it gathers figures from all
    // of them.
    say_traffic(o, ranks);
    // Pairs with rank 0's call at the end of the function: the other ranks wait here while it
    // writes, then return its status in place of their kOk.
    if (ranks::rank(ranks) != 0) return agreed_status(ranks, kOk);
    say_spread(o, plan, table, result);
    if (const std::string w = single_sample_warning(result.support, *parse_measure(plan.run.measure), tool_naming());
        !w.empty())
        say("Warning: " + w);
    if (const std::string w = infinite_weights_warning(result.edges, *parse_measure(plan.run.measure)); !w.empty())
        say("Warning: " + w);
    status = write_outputs(o, plan, table, result);
    // Comes after the outputs, so that the time includes writing them. It is called even when one
    // of them failed, in which case the failure has already been reported above it.
    summarise(o, plan, table, result,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return agreed_status(ranks, status);
}

}  // namespace

int run_tool(const Options &o, RankGroup *ranks) {
    // Set before anything can call say, so that no rank but 0 prints even an early message.
    speaks = ranks::rank(ranks) == 0;
    return run_ranks(o, ranks);
}

}  // namespace varnolith::cli
