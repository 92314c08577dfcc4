#include "options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <thread>

#include "output/report.hpp"
#include "prepare/distances.hpp"
#include "api/limits.hpp"

#ifndef VARNOLITH_VERSION
#define VARNOLITH_VERSION "unknown"
#endif

namespace varnolith::cli {

namespace {

enum class Id {
    Method, K, Null, Simulations, Pool, Fdr, Seed, ExtraShift, Graph, Selected, Report, Sections,
    Plot, Threads, Separator, DecimalComma, Log2, Replicates, Frequencies, MinFrequency, Verbose,
    Quiet, Help, Version
};

struct OptionInfo {
    Id id;
    char shortName;        // 0: long form only
    std::string_view longName;
    bool takesValue;
    std::string_view display;  // how messages name the option
};

constexpr std::array<OptionInfo, 24> kOptions = {{
    {Id::Method, 'm', "method", true, "--method"},
    {Id::K, 'k', "neighbours", true, "-k"},
    {Id::Null, 0, "null", true, "--null"},
    {Id::Simulations, 's', "simulations", true, "--simulations"},
    {Id::Pool, 0, "pool", true, "--pool"},
    {Id::Fdr, 0, "fdr", true, "--fdr"},
    {Id::Seed, 0, "seed", true, "--seed"},
    {Id::ExtraShift, 0, "extra-shift", true, "--extra-shift"},
    {Id::Graph, 'g', "graph", true, "--graph"},
    {Id::Selected, 'o', "selected", true, "--selected"},
    {Id::Report, 'r', "report", true, "--report"},
    {Id::Sections, 0, "sections", true, "--sections"},
    {Id::Plot, 'p', "plot", true, "--plot"},
    {Id::Threads, 't', "threads", true, "--threads"},
    {Id::Separator, 0, "sep", true, "--sep"},
    {Id::DecimalComma, 0, "decimal-comma", false, "--decimal-comma"},
    {Id::Log2, 0, "log2", false, "--log2"},
    {Id::Replicates, 0, "replicates", true, "--replicates"},
    {Id::Frequencies, 0, "frequencies", true, "--frequencies"},
    {Id::MinFrequency, 0, "min-frequency", true, "--min-frequency"},
    {Id::Verbose, 'v', "verbose", false, "--verbose"},
    {Id::Quiet, 'q', "quiet", false, "--quiet"},
    {Id::Help, 'h', "help", false, "--help"},
    {Id::Version, 'V', "version", false, "--version"},
}};

const OptionInfo *find_short(char c) {
    for (const auto &o : kOptions)
        if (o.shortName == c) return &o;
    return nullptr;
}

const OptionInfo *find_long(std::string_view name) {
    for (const auto &o : kOptions)
        if (o.longName == name) return &o;
    // -k has a long form for those who spell every option out.
    if (name == "k") return find_short('k');
    return nullptr;
}

std::string range_message(std::string_view option, long long value, long long low, long long high,
                          std::string_view why = {}) {
    std::string s = "Option " + std::string(option) + " is " + std::to_string(value) +
                    "; it must be from " + std::to_string(low) + " to " + std::to_string(high);
    if (!why.empty()) s += " (" + std::string(why) + ")";
    return s + ".";
}

std::string real_range_message(std::string_view option, double value, double low, double high,
                               std::string_view why) {
    return "Option " + std::string(option) + " is " + number_text(value) + "; it must be from " +
           number_text(low) + " to " + number_text(high) + " (" + std::string(why) + ").";
}

std::string at_least_message(std::string_view option, long long value, long long low,
                             std::string_view why = {}) {
    std::string s = "Option " + std::string(option) + " is " + std::to_string(value) +
                    "; it must be at least " + std::to_string(low);
    // Appended piece by piece: g++ 12 at -O2 and above falsely reports -Wrestrict
    // for a literal + std::string here (GCC bug 105329).
    if (!why.empty()) {
        s += ' ';
        s += why;
    }
    return s + ".";
}

constexpr int kMaxReplicates = 10000;

std::optional<long long> parse_whole(std::string_view text) {
    long long v = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return v;
}

// The value of a numeric option, or the message why it is none.
struct NumberValue {
    int value = 0;
    std::string error;
};

NumberValue whole_number(const OptionInfo &o, std::string_view text) {
    const auto v = parse_whole(text);
    if (!v || *v < -2147483648LL || *v > 2147483647LL)
        return {0, "Option " + std::string(o.display) + " expects a whole number, not '" +
                       std::string(text) + "'."};
    return {static_cast<int>(*v), {}};
}

// A number as strtod reads it in the C locale; hexadecimal forms, inf and
// nan are no percentages.
std::optional<double> parse_real(std::string_view text) {
    double v = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || first == last || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string check_sections(std::string_view list) {
    bool any = false;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view name = list.substr(start, end - start);
        if (!name.empty()) {
            if (!find_report_section(name))
                return "Option --sections names '" + std::string(name) +
                       "', which is no report section; the sections are " +
                       report_section_names(", ") + ".";
            any = true;
        }
        start = end + 1;
    }
    if (!any)
        return "Option --sections names no section; the sections are " + report_section_names(", ") +
               ".";
    return {};
}

// Every check that needs nothing but the options themselves.
std::string check_options(const Options &o, bool sectionsGiven) {
    if (!parse_method(o.method))
        return "Option --method is '" + o.method + "'; it must be one of " + measure_names() + ".";
    if (o.k < 1) return at_least_message("-k", o.k, 1, "(and below the number of genes)");
    if (o.simulations < 0) return at_least_message("--simulations", o.simulations, 0);
    if (o.pool == kEveryPair && o.null == NullChoice::classic)
        return "Option --pool all needs --null order-statistics; the classic null draws from a pool "
               "of 1 to " + std::to_string(kLimits.maxRandom) + " units.";
    if (o.pool != kEveryPair && (o.pool < 1 || o.pool > kLimits.maxRandom))
        return range_message("--pool", o.pool, 1, kLimits.maxRandom,
                             "units of " + std::to_string(kLimits.poolUnit) + " distances, or all");
    if (!(o.fdr >= 0 && o.fdr <= kLimits.maxFdr))
        return real_range_message("--fdr", o.fdr, 0, kLimits.maxFdr, "a percentage");
    if (o.seed < 0)
        return range_message("--seed", o.seed, 0, 2147483647, "0 takes the seed from the clock");
    if (o.extraShift < 0 || o.extraShift > o.k - 1)
        return range_message("--extra-shift", o.extraShift, 0, o.k - 1, "-k minus 1");
    if (o.threads < 1 || o.threads > kLimits.maxThreads)
        return range_message("--threads", o.threads, 1, kLimits.maxThreads);
    if (o.replicates < 0 || o.replicates > kMaxReplicates)
        return range_message("--replicates", o.replicates, 0, kMaxReplicates);
    if (!(o.minFrequency >= 0 && o.minFrequency <= 1))
        return real_range_message("--min-frequency", o.minFrequency, 0, 1, "a share of the halves");
    if (o.replicates == 0 && !o.frequencies.empty()) return "Option --frequencies needs --replicates N.";
    if (o.replicates == 0 && o.minFrequency > 0) return "Option --min-frequency needs --replicates N.";
    if (sectionsGiven && o.reportPrefix.empty()) return "Option --sections needs --report PREFIX.";
    if (!o.reportPrefix.empty()) return check_sections(o.sections);
    return {};
}

class Parser {
public:
    explicit Parser(std::span<const std::string_view> args) : args_(args) {
        result_.options.threads = hardware_threads();
    }

    ParsedCommandLine run() {
        std::vector<std::string_view> inputs;
        bool optionsEnded = false;
        for (pos_ = 0; pos_ < args_.size() && error_.empty(); ++pos_) {
            const std::string_view a = args_[pos_];
            if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
                inputs.push_back(a);
            } else if (a == "--") {
                optionsEnded = true;
            } else if (a.starts_with("--")) {
                long_option(a.substr(2));
            } else {
                short_options(a.substr(1));
            }
        }
        if (error_.empty() && (help_ || version_)) {
            result_.action = help_ ? Action::Help : Action::Version;
            return result_;
        }
        Options &o = result_.options;
        if (error_.empty()) {
            if (inputs.empty())
                error_ = "No input table given; name a file, or - for standard input.";
            else if (inputs.size() > 1)
                error_ = "Only one input table can be given, but '" + std::string(inputs[0]) +
                         "' and '" + std::string(inputs[1]) + "' were.";
            else
                o.input = std::string(inputs[0]);
        }
        // The defaults of the pool and of the simulations follow the null.
        if (o.null == NullChoice::classic) {
            if (!poolGiven_) o.pool = kClassicPool;
            if (!simulationsGiven_) o.simulations = kClassicSimulations;
        }
        if (error_.empty() && o.quiet && o.verbose > 0)
            error_ = "Options --quiet and --verbose cannot be used together.";
        if (error_.empty()) error_ = check_options(o, sectionsGiven_);
        if (!error_.empty()) {
            result_.action = Action::UsageError;
            result_.error = error_;
        }
        return result_;
    }

private:
    void long_option(std::string_view body) {
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        const OptionInfo *o = find_long(name);
        if (!o) {
            error_ = "Unknown option '--" + std::string(name) + "'; see --help.";
            return;
        }
        if (!o->takesValue) {
            if (eq != std::string_view::npos)
                error_ = "Option " + std::string(o->display) + " takes no value.";
            else
                apply(*o, {});
            return;
        }
        if (eq != std::string_view::npos) {
            apply(*o, body.substr(eq + 1));
        } else if (pos_ + 1 < args_.size()) {
            apply(*o, args_[++pos_]);
        } else {
            error_ = "Option " + std::string(o->display) + " needs a value.";
        }
    }

    // A bundle such as -vv or -k10 or -qk 10.
    void short_options(std::string_view bundle) {
        for (std::size_t i = 0; i < bundle.size() && error_.empty(); ++i) {
            const OptionInfo *o = find_short(bundle[i]);
            if (!o) {
                error_ = "Unknown option '-" + std::string(1, bundle[i]) + "'; see --help.";
                return;
            }
            if (!o->takesValue) {
                apply(*o, {});
                continue;
            }
            if (i + 1 < bundle.size()) {
                apply(*o, bundle.substr(i + 1));
            } else if (pos_ + 1 < args_.size()) {
                apply(*o, args_[++pos_]);
            } else {
                error_ = "Option " + std::string(o->display) + " needs a value.";
            }
            return;
        }
    }

    void set_number(const OptionInfo &o, std::string_view text, int &target) {
        NumberValue v = whole_number(o, text);
        if (v.error.empty()) target = v.value;
        else error_ = std::move(v.error);
    }

    void set_real(const OptionInfo &o, std::string_view text, double &target) {
        if (const auto v = parse_real(text)) target = *v;
        else error_ = "Option " + std::string(o.display) + " expects a number, not '" + std::string(text) + "'.";
    }

    void set_path(const OptionInfo &o, std::string_view text, std::string &target) {
        if (text.empty()) error_ = "Option " + std::string(o.display) + " needs a file name.";
        else target = std::string(text);
    }

    void set_separator(std::string_view text) {
        char &sep = result_.options.separator;
        if (text == "tab" || text == "\t" || text == "\\t") sep = '\t';
        else if (text == "comma" || text == ",") sep = ',';
        else if (text == "semicolon" || text == ";") sep = ';';
        else error_ = "Option --sep is '" + std::string(text) + "'; it must be tab, comma or semicolon.";
    }

    void apply(const OptionInfo &option, std::string_view value) {
        Options &o = result_.options;
        switch (option.id) {
        case Id::Method: o.method = std::string(value); break;
        case Id::K: set_number(option, value, o.k); break;
        case Id::Null:
            if (value == kOrderStatisticsName) o.null = NullChoice::order_statistics;
            else if (value == kClassicName) o.null = NullChoice::classic;
            else error_ = "Option --null is '" + std::string(value) + "'; it must be " +
                          kOrderStatisticsName + " or " + kClassicName + ".";
            break;
        case Id::Simulations:
            set_number(option, value, o.simulations);
            simulationsGiven_ = true;
            break;
        case Id::Pool:
            poolGiven_ = true;
            if (value == "all") {
                o.pool = kEveryPair;
                break;
            }
            set_number(option, value, o.pool);
            // 0 stands for every pair inside; spelled as a number it is out of range.
            if (error_.empty() && o.pool == kEveryPair)
                error_ = range_message("--pool", 0, 1, kLimits.maxRandom,
                                       "units of " + std::to_string(kLimits.poolUnit) + " distances, or all");
            break;
        case Id::Replicates: set_number(option, value, o.replicates); break;
        case Id::Frequencies: set_path(option, value, o.frequencies); break;
        case Id::MinFrequency: set_real(option, value, o.minFrequency); break;
        case Id::Fdr: set_real(option, value, o.fdr); break;
        case Id::Seed: set_number(option, value, o.seed); break;
        case Id::ExtraShift: set_number(option, value, o.extraShift); break;
        case Id::Threads: set_number(option, value, o.threads); break;
        case Id::Graph: set_path(option, value, o.graph); break;
        case Id::Selected: set_path(option, value, o.selected); break;
        case Id::Report: set_path(option, value, o.reportPrefix); break;
        case Id::Plot: set_path(option, value, o.plot); break;
        case Id::Sections:
            o.sections = std::string(value);
            sectionsGiven_ = true;
            break;
        case Id::Separator: set_separator(value); break;
        case Id::DecimalComma: o.decimalComma = true; break;
        case Id::Log2: o.log2 = true; break;
        case Id::Verbose: ++o.verbose; break;
        case Id::Quiet: o.quiet = true; break;
        case Id::Help: help_ = true; break;
        case Id::Version: version_ = true; break;
        }
    }

    std::span<const std::string_view> args_;
    std::size_t pos_ = 0;
    ParsedCommandLine result_;
    std::string error_;
    bool sectionsGiven_ = false;
    bool poolGiven_ = false;
    bool simulationsGiven_ = false;
    bool help_ = false;
    bool version_ = false;
};

}  // namespace

std::string number_text(double v) {
    char b[32];
    const auto end = std::to_chars(b, b + sizeof b, v).ptr;
    return std::string(b, end);
}

int hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, static_cast<unsigned>(kLimits.maxThreads)));
}

ParsedCommandLine parse_command_line(std::span<const std::string_view> args) {
    return Parser(args).run();
}

std::string check_against_table(const Options &o, int nGenes, int nSamples) {
    if (nGenes < kLimits.minGenes)
        return "The table holds " + std::to_string(nGenes) + (nGenes == 1 ? " gene" : " genes") +
               "; at least " + std::to_string(kLimits.minGenes) + " are needed.";
    if (o.k > nGenes - 1)
        return range_message("-k", o.k, 1, nGenes - 1, "the number of genes minus 1");
    const int minSamples = measure(*parse_method(o.method)).minSamples;
    if (nSamples < minSamples)
        return "The table holds " + std::to_string(nSamples) +
               (nSamples == 1 ? " sample column" : " sample columns") + "; method " + o.method +
               " needs at least " + std::to_string(minSamples) + ".";
    if (o.replicates > 0 && nSamples / 2 < minSamples)
        return "Option --replicates runs on halves of " + std::to_string(nSamples / 2) +
               (nSamples / 2 == 1 ? " sample" : " samples") + "; method " + o.method + " needs at least " +
               std::to_string(minSamples) + ".";
    return {};
}

std::string all_sections() { return report_section_names(","); }

namespace {

// One option of --help: its flags from column 3, its description from column
// 26, wrapped at word boundaries before column 80.
std::string option_line(std::string_view flags, std::string_view description) {
    constexpr std::size_t kIndent = 25, kWidth = 79;
    std::string s = "  " + std::string(flags);
    s.append(kIndent > s.size() ? kIndent - s.size() : 1, ' ');
    std::size_t column = s.size();
    bool lineStart = true;
    for (std::size_t at = 0; at < description.size();) {
        const std::size_t end = std::min(description.find(' ', at), description.size());
        const std::string_view word = description.substr(at, end - at);
        at = end + 1;
        if (!lineStart && column + 1 + word.size() > kWidth) {
            s += "\n" + std::string(kIndent, ' ');
            column = kIndent;
            lineStart = true;
        }
        if (!lineStart) {
            s += ' ';
            ++column;
        }
        s += word;
        column += word.size();
        lineStart = false;
    }
    return s + "\n";
}

}  // namespace

std::string help_text() {
    const Options d;
    const auto n = [](int v) { return std::to_string(v); };
    std::string s;
    s += "Usage: varnolith [OPTION]... TABLE\n";
    s += "Keeps the genes of an expression table that lie in dense, co-expressed\n"
         "neighbourhoods: the genes whose k-th nearest neighbour is nearer than chance\n"
         "allows at the given false discovery rate. Prints the selected gene names, one\n"
         "per line, and writes the neighbour graph among them.\n\n";
    s += "TABLE is a tab-, comma- or semicolon-separated file (or - for standard input or\n"
         "a pipe; gzip-compressed data are read too): a header line of sample names, then\n"
         "one line per gene, its name and one number per sample. Quoted fields, '#'\n"
         "comment lines, series-matrix files and a header with one field fewer than the\n"
         "data lines, as R's write.table writes it, are read. NA, NaN, empty fields and\n"
         "the like are missing values; a gene with one has no defined distance to any\n"
         "other. Every other field must be wholly a number.\n\n";
    s += "Run options:\n";
    s += option_line("-m, --method NAME", "distance measure: " + measure_names(" or ") +
                                            " (default: " + d.method + ")");
    s += "  -k, --neighbours N     neighbours per gene, 1 to genes - 1 (default: " + n(d.k) + ")\n";
    s += "      --null NAME        the null distribution the FDR is estimated from:\n"
         "                         order-statistics or classic (default: order-statistics)\n";
    s += "  -s, --simulations N    simulations of the null distribution, 0 or more\n"
         "                         (default: " + n(kOrderStatisticsSimulations) + ", with --null classic " +
         n(kClassicSimulations) + ")\n";
    s += "      --pool all|N       the distances the null draws from: every pair, or a\n"
         "                         random pool of N units of " + n(kLimits.poolUnit) + ", 1 to " + n(kLimits.maxRandom) + "\n"
         "                         (default: all, with --null classic " + n(kClassicPool) + ")\n";
    s += "      --fdr PERCENT      false discovery rate limit, 0 to " + n(kLimits.maxFdr) +
         ", fractions allowed\n"
         "                         (default: " + number_text(d.fdr) + ")\n";
    s += "      --seed N           seed of the random generator, 0 to 2147483647; 0 takes it\n"
         "                         from the clock (default: " + n(d.seed) + ")\n";
    s += "      --extra-shift N    neighbour ranks below the k-th that the extra class\n"
         "                         looks at, 0 to k - 1 (default: " + n(d.extraShift) + ")\n";
    s += "      --sep NAME         field separator: tab, comma or semicolon (default: found\n"
         "                         from the header line)\n";
    s += "      --decimal-comma    numbers are written with a decimal comma (7,59); always\n"
         "                         so for semicolon-separated tables\n";
    s += "      --log2             read every value x as log2(x + 1), as raw counts need\n";
    s += "  -t, --threads N        worker threads, 1 to " + n(kLimits.maxThreads) +
         "; results do not depend on it\n"
         "                         (default: the machine's cores, here " + n(hardware_threads()) + ")\n";
    s += "\nStability over halves of the samples:\n";
    s += "      --replicates N     rerun the selection on N random halves of the samples,\n"
         "                         0 to " + n(kMaxReplicates) + ", and print the spread of the selected count\n"
         "                         (default: 0, none)\n";
    s += "      --frequencies TSV  write each gene's share of the halves that chose it\n"
         "                         and its k-th neighbour distance on the whole table\n"
         "                         (default: not written)\n";
    s += "      --min-frequency F  keep only the selected genes chosen in at least the\n"
         "                         share F (0 to 1) of the halves, in the names,\n"
         "                         --selected and --graph; the report stays the whole\n"
         "                         table's (default: 0)\n";
    s += "\nOutput options:\n";
    s += "  -o, --selected FILE    write the selected names to FILE (default: standard output)\n";
    s += "  -g, --graph FILE       write the neighbour graph among the selected genes to\n"
         "                         FILE, one edge \"from to weight\" per line (default: not kept)\n";
    s += "  -r, --report PREFIX    write the report to PREFIX-dbfAll.txt (default: no report)\n";
    s += "      --sections LIST    comma-separated report sections, in the order wanted\n"
         "                         (default: " + all_sections() + ")\n";
    s += "  -p, --plot FILE        write the diagnostic plot, as .svg, .png or .pdf by the\n"
         "                         name's extension: observed and null k-th neighbour\n"
         "                         distances by rank, the cut-off and the estimated FDR\n"
         "                         (default: no plot)\n";
    s += "                         Missing folders of these files are created.\n";
    s += "  -v, --verbose          show the run's progress; twice (-vv) adds timings and\n"
         "                         warnings (default: a one-line summary at the end)\n";
    s += "  -q, --quiet            no summary line and no notes; warnings and errors remain\n";
    s += "  -h, --help             show this help and exit\n";
    s += "  -V, --version          show the version and exit\n";
    s += "\nThe null distribution: a gene is selected when its k-th neighbour distance is\n"
         "smaller than chance allows. Chance is a pseudo-gene whose distances to the\n"
         "genes - 1 others are drawn at random from the table's own pair distances; the\n"
         "FDR compares the observed k-th distances with the pseudo-genes' k-th smallest\n"
         "draws. The order-statistics null draws that k-th smallest directly from its\n"
         "exact law, over every pair distance of the table, so each simulation costs one\n"
         "draw per pseudo-gene and the selection hardly depends on the seed. The classic\n"
         "null draws each pair from a random pool of the distances through 15-bit draws,\n"
         "which reach only 32768 of its entries; its selection changes with the seed by\n"
         "about 15 % of the selected count on a table of 12625 genes, whatever the number\n"
         "of simulations. It is the null of the DBF and dbf_ library entries: --null\n"
         "classic alone (pool 1, 5 simulations) gives what DBF gives at its usual\n"
         "arguments, bit for bit; add --pool and --simulations for others.\n";
    s += "\nExit status: 0 on success, 1 when the run or an output fails, 2 for bad input\n"
         "or bad usage.\n";
    s += "\nExample:\n  varnolith examples/expression.tsv --graph graph.txt --plot plot.svg\n";
    return s;
}

const char *null_name(NullChoice null) {
    return null == NullChoice::classic ? kClassicName : kOrderStatisticsName;
}

std::string version_text() { return std::string("varnolith ") + VARNOLITH_VERSION + "\n"; }

}  // namespace varnolith::cli
