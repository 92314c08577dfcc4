/*
 * Turns the arguments of a command line into options and a resolved plan, or into one error
 * message, and writes the --help and --version texts. One table of options, built on first use,
 * drives the parser, the option names in the core's messages and the option lists of --help.
 * Parser walks the arguments once, stores their values through apply(), then hands the request to
 * resolve(), which gives back a plan or a refusal. That pass knows nothing of the table's size, so
 * resolve_for_table() repeats the resolution once the numbers of genes and samples are known. The
 * table and the naming are local statics that do not change after they are built, so references
 * and pointers into them stay valid.
 */
#include "options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "api/limits.hpp"
#include "api/null_defaults.hpp"
#include "output/report.hpp"
#include "prepare/distances.hpp"

#ifndef VARNOLITH_VERSION
// A build that defines this macro must give it a quoted string, since version_text() appends it to
// a std::string; this fallback keeps builds without it compiling.
#define VARNOLITH_VERSION "unknown"
#endif

namespace varnolith::cli {

namespace {

// Ties a table entry to its case in Parser::apply(). A new option needs an enumerator here, an
// entry in options() and a case there; the switch has no default, so a compiler that checks enum
// switches can point out a forgotten case. The order here is free, because lookups go by name and
// not by position.
enum class Id {
    Measure, OutlierShare, K, Null, Simulations, Pool, Fdr, Seed, ExtraShift, Graph, Selected, Report, Sections,
    Plot, Threads, Separator, DecimalComma, Thousands, Transpose, Log2, Layer, Replicates, Frequencies, MinFrequency,
    Genes, Verbose, Quiet, Help, Version
};

// The sections of --help. help_text() asks for each group by name, so the options of a group added
// here would be parsed but not listed until help_text() prints that group too.
enum class Group { run, stability, output };

// One option: how it is spelled, what it sets and how --help shows it. The
// parser, the messages and --help all read this table.
struct OptionInfo {
    Id id;
    char shortName;               // 0: long form only
    // The views in this struct point at string literals, which live as long as the program. The
    // description is an owning string instead, because many of them are put together from limits
    // and defaults when the table is built.
    std::string_view longName;
    std::string_view value;       // how --help names the value; empty: takes none
    std::string_view display;     // how messages name the option
    // Read by tool_naming() to get from an argument back to its option. The first entry with a
    // given argument wins there, so two entries should not share one.
    std::optional<Argument> argument;  // the run's argument it sets, if any
    Group group;
    std::string description;      // '\n' starts a new line in --help

    // The help name of the value also decides the parsing: filling in `value` for a flag makes the
    // parser demand a value, and emptying it makes the parser refuse "--name=x".
    bool takes_value() const { return !value.empty(); }
};

std::string n(int v) { return std::to_string(v); }

// A description broken at word boundaries so that its lines end before
// column 80 of --help: for the texts built from lists, whose length varies.
std::string wrapped(std::string_view text) {
    // 25 is the indent that option_line() puts before each description line, so both numbers must
    // change together. That leaves 54 characters of text per line.
    constexpr std::size_t kWidth = 79 - 25;
    std::string s;
    std::size_t column = 0;
    for (std::size_t at = 0; at < text.size();) {
        // After the last word find() gives npos, which min() turns into the text's length; `at`
        // then lands past the end and stops the loop.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        // The 1 stands for the space before the word. With 50 characters on the line, a word of 3
        // makes 54 and still fits, while a word of 4 makes 55 and starts a new line. At column 0
        // the test is skipped, so a word longer than a whole line stands on its own line,
        // unbroken, and no empty line comes before it.
        if (column > 0 && column + 1 + word.size() > kWidth) {
            s += '\n';
            column = 0;
        } else if (column > 0) {
            s += ' ';
            ++column;
        }
        s += word;
        column += word.size();
    }
    return s;
}

// Built on the first call and kept for the rest of the program. The defaults quoted in the
// descriptions come from a default-constructed Request and the core's constants, so they follow a
// change made there. Nothing called while the table is being built may call options() itself,
// because re-entering the initialization of a local static is undefined. The order of the entries
// within a group is the order in which --help shows them.
const std::vector<OptionInfo> &options() {
    static const std::vector<OptionInfo> table = [] {
        const Request d;
        const std::string threads = n(hardware_threads());
        return std::vector<OptionInfo>{
            {Id::Measure, 'm', "method", "NAME", "--method", Argument::measure, Group::run,
             wrapped("distance measure: " + measure_names(" or ") + " (default: " + d.measure + ")")},
            {Id::OutlierShare, 0, "outlier-share", "F", "--outlier-share", Argument::outlierShare, Group::run,
             "with --method bicor: the share F (0 to 1) of the samples\non each side of a gene's median that may "
             "weigh nothing\n(default: " + number_text(kDefaultOutlierShare) + ")"},
            {Id::K, 'k', "neighbours", "N", "-k", Argument::k, Group::run,
             "neighbours per gene, 1 to genes - 1 (default: " + n(d.k) + ")"},
            {Id::Null, 0, "null", "NAME", "--null", Argument::null, Group::run,
             std::string("the null distribution the FDR is estimated from:\n") + kOrderStatisticsName + " or " +
                 kClassicName + " (default: " + kOrderStatisticsName + ")"},
            {Id::Simulations, 's', "simulations", "N", "--simulations", Argument::simulations, Group::run,
             "simulations of the null distribution, 0 or more\n(default: " + n(kOrderStatisticsSimulations) +
                 ", with --null classic " + n(kClassicSimulations) + ")"},
            {Id::Pool, 0, "pool", "all|N", "--pool", Argument::pool, Group::run,
             "the distances the null draws from: every pair, or a\nrandom pool of N units of " + n(kLimits.poolUnit) +
                 ", 1 to " + n(kLimits.maxRandom) + "\n(default: all, with --null classic " + n(kClassicPool) + ")"},
            {Id::Fdr, 0, "fdr", "PERCENT", "--fdr", Argument::fdr, Group::run,
             "false discovery rate limit, 0 to " + n(kLimits.maxFdr) + ", fractions allowed\n(default: " +
                 number_text(d.fdr) + ")"},
            {Id::Seed, 0, "seed", "N", "--seed", Argument::seed, Group::run,
             "seed of the random generator, 0 to 2147483647; 0 takes it\nfrom the clock (default: " +
                 std::to_string(d.seed) + ")"},
            {Id::ExtraShift, 0, "extra-shift", "N", "--extra-shift", Argument::extraShift, Group::run,
             "neighbour ranks below the k-th that the extra class\nlooks at, 0 to k - 1 (default: " +
                 n(d.extraShift) + ")"},
            {Id::Separator, 0, "sep", "NAME", "--sep", std::nullopt, Group::run,
             "field separator: tab, comma or semicolon (default: found\nfrom the header line)"},
            {Id::DecimalComma, 0, "decimal-comma", "", "--decimal-comma", std::nullopt, Group::run,
             "numbers are written with a decimal comma (7,59); so\nfor semicolon-separated tables whose values hold commas"},
            {Id::Thousands, 0, "thousands", "SEP", "--thousands", std::nullopt, Group::run,
             "digits are grouped in threes by SEP: comma (1,234) or\npoint (1.234,5, with the decimal comma)"},
            {Id::Transpose, 0, "transpose", "", "--transpose", std::nullopt, Group::run,
             "the rows are samples and the columns genes (cells by\ngenes, as single-cell tables are often written)"},
            {Id::Log2, 0, "log2", "", "--log2", std::nullopt, Group::run,
             "read every value x as log2(x + 1), as raw counts need"},
            {Id::Layer, 0, "layer", "NAME", "--layer", std::nullopt, Group::run,
             "read the layer NAME of an AnnData (.h5ad) file\ninstead of its X"},
            {Id::Threads, 't', "threads", "N", "--threads", Argument::threads, Group::run,
             "worker threads, 1 to " + n(kLimits.maxThreads) + "; results do not depend on it\n(default: the "
                 "machine's cores, here " + threads + ")"},
            {Id::Replicates, 0, "replicates", "N", "--replicates", Argument::replicates, Group::stability,
             "rerun the selection on N random halves of the samples,\n0 to " + n(kLimits.maxReplicates) +
                 ", and print the spread of the selected count\n(default: 0, none)"},
            {Id::Frequencies, 0, "frequencies", "TSV", "--frequencies", Argument::frequencies, Group::stability,
             "write each gene's share of the halves that chose it\nand its k-th neighbour distance on the whole table\n"
             "(default: not written)"},
            {Id::MinFrequency, 0, "min-frequency", "F", "--min-frequency", Argument::minFrequency, Group::stability,
             "keep only the selected genes chosen in at least the\nshare F (0 to 1) of the halves, in the names,\n"
             "--selected and --graph; the report stays the whole\ntable's (default: 0)"},
            {Id::Selected, 'o', "selected", "FILE", "--selected", std::nullopt, Group::output,
             "write the selected names to FILE (default: standard output)"},
            {Id::Genes, 0, "genes", "TSV", "--genes", std::nullopt, Group::output,
             "write every gene's k-th neighbour distance, q-value\n(the smallest --fdr that selects it), whether it is\n"
             "selected, whether its selection rests on one sample\nand, with --replicates, its frequency\n"
             "(default: not written)"},
            {Id::Graph, 'g', "graph", "FILE", "--graph", std::nullopt, Group::output,
             "write the neighbour graph among the selected genes to\nFILE, one edge \"from to weight\" per line "
             "(default: not kept)"},
            {Id::Report, 'r', "report", "PREFIX", "--report", Argument::report, Group::output,
             "write the report to PREFIX-" + std::string(kReportSuffix) + " (default: no report)"},
            {Id::Sections, 0, "sections", "LIST", "--sections", Argument::sections, Group::output,
             "comma-separated report sections, in the order wanted\n(default: " + all_sections() + ")"},
            {Id::Plot, 'p', "plot", "FILE", "--plot", std::nullopt, Group::output,
             "write the diagnostic plot, as .svg, .png or .pdf by the\nname's extension: observed and null k-th "
             "neighbour\ndistances by rank, the cut-off and the estimated FDR\n(default: no plot)\nMissing folders "
             "of these files are created."},
            {Id::Verbose, 'v', "verbose", "", "--verbose", std::nullopt, Group::output,
             "show the run's progress; twice (-vv) adds timings and\nwarnings (default: a one-line summary at the "
             "end)"},
            {Id::Quiet, 'q', "quiet", "", "--quiet", std::nullopt, Group::output,
             "no summary line and no notes; warnings and errors remain"},
            {Id::Help, 'h', "help", "", "--help", std::nullopt, Group::output, "show this help and exit"},
            {Id::Version, 'V', "version", "", "--version", std::nullopt, Group::output, "show the version and exit"},
        };
    }();
    return table;
}

const OptionInfo *find_short(char c) {
    for (const auto &o : options())
        if (o.shortName == c) return &o;
    return nullptr;
}

// Matches the whole name only: an abbreviation such as "--neigh" is unknown. The table spells this
// option "--neighbours", so "--k" needs the extra step below.
const OptionInfo *find_long(std::string_view name) {
    for (const auto &o : options())
        if (o.longName == name) return &o;
    // -k has a long form for those who spell every option out.
    if (name == "k") return find_short('k');
    return nullptr;
}

// The whole text must be a number: "12x" fails because the conversion stops before the end, and an
// empty text or a lone "+" has no digits. Numbers beyond long long fail through the error code.
// The plus sign is skipped by hand because from_chars does not accept one.
std::optional<long long> parse_whole(std::string_view text) {
    long long v = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return v;
}

// A number as strtod reads it in the C locale; hexadecimal forms, inf and
// nan are no percentages.
std::optional<double> parse_real(std::string_view text) {
    double v = 0;
    const char *first = text.data();
    const char *last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, v);
    // from_chars reads "inf" and "nan" without an error, so only isfinite() turns them away.
    // "0x10" is read as 0 up to the x and fails the end test, "0,5" likewise stops at the comma,
    // and "1e999" is reported as out of range.
    if (ec != std::errc() || end != last || first == last || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Serves one command line: run() is called once and the members gather its outcome. The first
// message put in error_ ends the reading and skips the later checks, so the user sees one mistake
// at a time.
class Parser {
public:
    explicit Parser(std::span<const std::string_view> args) : args_(args) {}

    ParsedCommandLine run() {
        std::vector<std::string_view> inputs;
        bool optionsEnded = false;
        // The option methods move pos_ on when they take the next argument as a value, so such a
        // word is not looked at here again as an option or an input.
        for (pos_ = 0; pos_ < args_.size() && error_.empty(); ++pos_) {
            const std::string_view a = args_[pos_];
            // The order of the tests matters: a[0] may be read only once a is known not to be
            // empty. A lone "-" is an input, standard input, and after "--" even a word such as
            // "-x.tsv" counts as a file name.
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
        // Tested before the inputs are counted, so that --help works without a table. An error met
        // anywhere among the arguments still wins over it, and --help wins over --version when
        // both are given.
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
        if (error_.empty() && o.quiet && o.request.verbose > 0)
            error_ = "Options --quiet and --verbose cannot be used together.";
        if (error_.empty()) {
            // apply() stores just the file name, so the request's own flag is derived here and
            // must be set before resolve() sees the request.
            o.request.frequencies = !o.frequencies.empty();
            Resolution r = resolve(o.request, tool_naming());
            if (r.refusal) error_ = r.refusal->message;
            else result_.plan = std::move(r.plan);
        }
        // Gathers the errors of all the steps above, a refusal by the resolver included, into one
        // kind of result.
        if (!error_.empty()) {
            result_.action = Action::UsageError;
            result_.error = error_;
        }
        return result_;
    }

private:
    void long_option(std::string_view body) {
        // Only the first "=" splits, so "--report=a=b" gives the value "a=b". Without one, eq is
        // npos and substr() takes the whole body as the name.
        const std::size_t eq = body.find('=');
        const std::string_view name = body.substr(0, eq);
        const OptionInfo *o = find_long(name);
        if (!o) {
            error_ = "Unknown option '--" + std::string(name) + "'; see --help.";
            return;
        }
        if (!o->takes_value()) {
            if (eq != std::string_view::npos)
                error_ = "Option " + std::string(o->display) + " takes no value.";
            else
                apply(*o, {});
            return;
        }
        if (eq != std::string_view::npos) {
            apply(*o, body.substr(eq + 1));
        } else if (pos_ + 1 < args_.size()) {
            // The next argument is taken whatever it looks like, so "--fdr -5" hands over "-5",
            // and "--selected --graph" names a file "--graph". The step of pos_ keeps run() from
            // reading it a second time.
            apply(*o, args_[++pos_]);
        } else {
            error_ = "Option " + std::string(o->display) + " needs a value.";
        }
    }

    // A bundle such as -vv or -k10 or -qk 10.
    void short_options(std::string_view bundle) {
        // Flags are applied one by one until an option that takes a value, which uses up the rest
        // of the bundle or, when nothing is left, the next argument. In "-qk 10", q is applied, k
        // is the last letter and takes "10"; in "-k10" the value is the rest, "10". An "=" is not
        // skipped here: "-k=10" passes "=10", which is refused as no whole number.
        for (std::size_t i = 0; i < bundle.size() && error_.empty(); ++i) {
            const OptionInfo *o = find_short(bundle[i]);
            if (!o) {
                error_ = "Unknown option '-" + std::string(1, bundle[i]) + "'; see --help.";
                return;
            }
            if (!o->takes_value()) {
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

    std::optional<int> whole(const OptionInfo &o, std::string_view text) {
        const auto v = parse_whole(text);
        // parse_whole() works in long long, so a value outside int is noticed here before the cast
        // could change it: 2147483648 is refused, 2147483647 passes. The narrower limits of the
        // single options are not tested at this point; "-k 0" goes on to the resolver.
        if (v && *v >= -2147483648LL && *v <= 2147483647LL) return static_cast<int>(*v);
        error_ = "Option " + std::string(o.display) + " expects a whole number, not '" + std::string(text) + "'.";
        return std::nullopt;
    }

    // A template because the targets differ in type; an int must be assignable to each. The
    // condition asks whether a number was read, not whether it is nonzero, so 0 is stored like any
    // other value. On failure the target keeps what it held and whole() has set the message.
    template <class T>
    void set_number(const OptionInfo &o, std::string_view text, T &target) {
        if (const auto v = whole(o, text)) target = *v;
    }

    void set_real(const OptionInfo &o, std::string_view text, double &target) {
        if (const auto v = parse_real(text)) target = *v;
        else error_ = "Option " + std::string(o.display) + " expects a number, not '" + std::string(text) + "'.";
    }

    template <class T>
    void set_path(const OptionInfo &o, std::string_view text, T &target) {
        // An empty name must be refused, because an empty string in Options means that the file
        // was not asked for: "--selected=" would otherwise quietly write to standard output.
        if (text.empty()) error_ = "Option " + std::string(o.display) + " needs a file name.";
        else target = std::string(text);
    }

    void set_separator(std::string_view text) {
        char &sep = result_.options.separator;
        // Accepts the name, the character itself and the two characters backslash and t, which is
        // what arrives when a shell does not expand "\t".
        if (text == "tab" || text == "\t" || text == "\\t") sep = '\t';
        else if (text == "comma" || text == ",") sep = ',';
        else if (text == "semicolon" || text == ";") sep = ';';
        else error_ = "Option --sep is '" + std::string(text) + "'; it must be tab, comma or semicolon.";
    }

    // "all", or a number of units; 0 spelled as a number is out of range
    // (the resolver says so), not every pair.
    void set_pool(const OptionInfo &o, std::string_view text) {
        // Compared exactly, so "ALL" falls through to whole() and is refused as no whole number.
        if (text == "all") {
            result_.options.request.pool = PoolRequest{true, 0};
        } else if (const auto v = whole(o, text)) {
            result_.options.request.pool = PoolRequest{false, *v};
        }
    }

    // Stores one option's value; flags come with an empty one. A repeated option overwrites the
    // earlier value, so "-k 5 -k 10" leaves 10, except --verbose, which counts: "-vv" gives 2.
    // Names for --null and --thousands are checked here, while those for the measure and the
    // sections are stored as given and go to resolve() with the request.
    void apply(const OptionInfo &option, std::string_view value) {
        Options &o = result_.options;
        Request &q = o.request;
        switch (option.id) {
        case Id::Measure: q.measure = std::string(value); break;
        // emplace() marks the share as given before the text is parsed. If the parsing fails, a 0
        // stays behind, but error_ is then set and the request is not resolved.
        case Id::OutlierShare: set_real(option, value, q.outlierShare.emplace()); break;
        case Id::K: set_number(option, value, q.k); break;
        case Id::Null:
            if (value == kOrderStatisticsName || value == kClassicName) q.null = std::string(value);
            else error_ = "Option --null is '" + std::string(value) + "'; it must be " +
                          kOrderStatisticsName + " or " + kClassicName + ".";
            break;
        case Id::Simulations: set_number(option, value, q.simulations); break;
        case Id::Pool: set_pool(option, value); break;
        case Id::Replicates: set_number(option, value, q.replicates); break;
        case Id::Frequencies: set_path(option, value, o.frequencies); break;
        case Id::MinFrequency: set_real(option, value, q.minFrequency); break;
        case Id::Genes: set_path(option, value, o.genes); break;
        case Id::Fdr: set_real(option, value, q.fdr); break;
        case Id::Seed: set_number(option, value, q.seed); break;
        case Id::ExtraShift: set_number(option, value, q.extraShift); break;
        case Id::Threads: set_number(option, value, q.threads); break;
        case Id::Graph: set_path(option, value, q.graphFile); break;
        case Id::Selected: set_path(option, value, o.selected); break;
        case Id::Report: set_path(option, value, q.reportPrefix); break;
        case Id::Plot: set_path(option, value, o.plot); break;
        case Id::Sections: q.sections = std::string(value); break;
        case Id::Separator: set_separator(value); break;
        case Id::DecimalComma: o.decimalComma = true; break;
        case Id::Thousands:
            if (value == "comma" || value == ",") o.thousands = ',';
            else if (value == "point" || value == ".") o.thousands = '.';
            else error_ = "Option --thousands is '" + std::string(value) + "'; it must be comma or point.";
            break;
        case Id::Transpose: o.transpose = true; break;
        case Id::Log2: o.log2 = true; break;
        case Id::Layer: o.layer = std::string(value); break;
        case Id::Verbose: ++q.verbose; break;
        case Id::Quiet: o.quiet = true; break;
        case Id::Help: help_ = true; break;
        case Id::Version: version_ = true; break;
        }
    }

    // A view: the caller's array and the characters it points at must outlive the parser. The
    // values kept in the options are copied into strings.
    std::span<const std::string_view> args_;
    // The argument being read, shared by run() and the two option methods that step over a value.
    std::size_t pos_ = 0;
    ParsedCommandLine result_;
    std::string error_;
    bool help_ = false;
    bool version_ = false;
};

// One option of --help: its flags from column 3, its description from column
// 26, a line of the description per line.
std::string option_line(std::string_view flags, std::string_view description) {
    // "  -k, --neighbours N" is 20 characters long, so 5 spaces follow and the description starts
    // in column 26. wrapped() counts on the same 25.
    constexpr std::size_t kIndent = 25;
    std::string s = "  " + std::string(flags);
    // The comparison comes first because the sizes are unsigned: flags longer than the indent
    // would make the difference wrap round to a huge count. Such flags get a single space instead.
    s.append(kIndent > s.size() ? kIndent - s.size() : 1, ' ');
    for (const char c : description) {
        if (c == '\n') s += "\n" + std::string(kIndent, ' ');
        else s += c;
    }
    return s + "\n";
}

// "-k, --neighbours N", "    --null NAME".
std::string flags_text(const OptionInfo &o) {
    // The four spaces are as wide as "-k, ", so the long names line up whether or not there is a
    // short form.
    std::string s = o.shortName ? std::string("-") + o.shortName + ", " : std::string("    ");
    s += "--" + std::string(o.longName);
    if (o.takes_value()) s += " " + std::string(o.value);
    return s;
}

std::string group_lines(Group group) {
    std::string s;
    for (const auto &o : options())
        if (o.group == group) s += option_line(flags_text(o), o.description);
    return s;
}

}  // namespace

const std::string &Options::graph() const {
    // The method returns a reference, so the empty string must outlive the call; a temporary would
    // leave the caller with a dangling one. When the file is set, the reference points into this
    // Options and lives no longer than it does.
    static const std::string none;
    return request.graphFile ? *request.graphFile : none;
}

const std::string &Options::report_prefix() const {
    static const std::string none;
    return request.reportPrefix ? *request.reportPrefix : none;
}

int hardware_threads() { return default_threads(); }

// Gives the core's messages the option names of the table: Argument::k becomes "-k", and with the
// value 10 "-k 10". An argument that no option sets falls back to the core's own name for it. The
// third member calls tool_naming() again, which is fine because it runs only when a message is
// made, after `naming` has been built; calling it during the initialization would not be.
const Naming &tool_naming() {
    static const Naming naming{
        "Option",
        [](Argument a) {
            for (const auto &o : options())
                if (o.argument == a) return std::string(o.display);
            return std::string(argument_name(a));
        },
        [](Argument a, std::string_view value) { return tool_naming().name(a) + " " + std::string(value); },
        "The table",
    };
    return naming;
}

ParsedCommandLine parse_command_line(std::span<const std::string_view> args) {
    return Parser(args).run();
}

// Works on a copy, since the options are const, and derives the frequencies flag anew from the
// file name, so the result does not depend on the caller having kept the two in step. The shape
// lets the resolver judge limits that hang on the table, such as k up to genes - 1.
Resolution resolve_for_table(const Options &o, int nGenes, int nSamples) {
    Request q = o.request;
    q.frequencies = !o.frequencies.empty();
    return resolve(q, tool_naming(), TableShape{nGenes, nSamples});
}

// Joined by a bare comma, the form --sections takes, so the default shown by --help can be typed
// back as a value.
std::string all_sections() { return report_section_names(","); }

std::string help_text() {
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
    // The option lists come from the table, while the prose around them is fixed text, broken by
    // hand to stay within the width of the option lines.
    s += "Run options:\n" + group_lines(Group::run);
    s += "\nStability over halves of the samples:\n" + group_lines(Group::stability);
    s += "\nOutput options:\n" + group_lines(Group::output);
    // The figures in this passage are typed in and do not follow the constants: if the classic
    // null's default pool or number of simulations changes, the option lines change by themselves,
    // but "pool 1, 5 simulations" must be edited here.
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

std::string version_text() { return std::string("varnolith ") + VARNOLITH_VERSION + "\n"; }

}  // namespace varnolith::cli
