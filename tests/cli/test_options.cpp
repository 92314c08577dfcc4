// The command line: values, bundles, defaults and the words of each refusal.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "api/null_defaults.hpp"
#include "options.hpp"

namespace varnolith::cli {
namespace {

// Runs the parser alone, without the table, so what depends on the table's size is left to
// resolve_for_table.
ParsedCommandLine parse(const std::vector<std::string_view> &args) { return parse_command_line(args); }

TEST(Options, DefaultsAreTheTypicalCall) {
    const ParsedCommandLine p = parse({"table.tsv"});
    // Checked first, with the parser's error shown, since the values below mean nothing after a
    // refusal.
    ASSERT_EQ(p.action, Action::Run) << p.error;
    const Options &o = p.options;
    const RunArguments &a = p.plan.run;
    EXPECT_EQ(o.input, "table.tsv");
    EXPECT_EQ(a.measure, "pearson");
    EXPECT_EQ(a.k, 10);
    EXPECT_EQ(p.plan.null.scheme, NullScheme::order_statistics);
    EXPECT_EQ(p.plan.null.simulations, kOrderStatisticsSimulations);
    EXPECT_TRUE(p.plan.null.everyPair);
    // The same choice as everyPair, in the form the run takes: the pool count carries the special
    // value kEveryPair.
    EXPECT_EQ(a.nRandom, kEveryPair);
    EXPECT_EQ(a.fdr, 5);
    EXPECT_EQ(a.seed, 1);
    EXPECT_FALSE(p.plan.seedFromClock);
    EXPECT_EQ(a.extraShift, 0);
    // Depends on the machine, so it is compared with the function and not with a number.
    EXPECT_EQ(a.threads, hardware_threads());
    EXPECT_EQ(a.verbose, 0);
    EXPECT_FALSE(o.quiet);
    EXPECT_TRUE(o.graph().empty() && o.selected.empty() && o.report_prefix().empty() && o.plot.empty());
    EXPECT_FALSE(a.graphFile);
    // Empty because no report was asked for; the check at the end shows that -r alone fills in the
    // full list of sections.
    EXPECT_TRUE(a.formats.empty());
    EXPECT_EQ(p.plan.replicates, 0);
    EXPECT_TRUE(o.frequencies.empty());
    EXPECT_EQ(p.plan.minFrequency, 0.0);
    // A report holds every section unless told otherwise.
    EXPECT_EQ(parse({"t", "-r", "x"}).plan.run.formats,
              "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds");
}

// A command line and what the null settings must come to once defaults are filled in. The pool
// field holds kEveryPair where all pairs are used.
struct NullDefaults {
    std::vector<std::string_view> args;
    NullScheme null;
    int simulations, pool;
};

class OptionsNull : public ::testing::TestWithParam<NullDefaults> {};

// The pool and the simulations default by the null, whatever the order of the options.
TEST_P(OptionsNull, DefaultsFollowTheNull) {
    const ParsedCommandLine p = parse(GetParam().args);
    ASSERT_EQ(p.action, Action::Run) << p.error;
    EXPECT_EQ(p.plan.null.scheme, GetParam().null);
    EXPECT_EQ(p.plan.null.simulations, GetParam().simulations);
    // The simulations are kept both in the null's plan and in the run's arguments, and the two
    // must agree.
    EXPECT_EQ(p.plan.run.nSimulations, GetParam().simulations);
    EXPECT_EQ(p.plan.run.nRandom, GetParam().pool);
    // everyPair must be true exactly when the pool is kEveryPair, so a numbered pool such as 8
    // turns it off even under order statistics.
    EXPECT_EQ(p.plan.null.everyPair, GetParam().pool == kEveryPair);
}

// The classic null alone gives 5 simulations and a pool of 1. In the second case -s 7 comes before
// --null=classic and must survive it; in the third --pool 2 does, while the simulations still fall
// to 5. Defaults can therefore be filled in only after the whole line is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsNull,
    ::testing::Values(NullDefaults{{"t", "--null", "classic"}, NullScheme::classic, 5, 1},
                      NullDefaults{{"t", "-s", "7", "--null=classic", "--pool", "3"}, NullScheme::classic, 7, 3},
                      NullDefaults{{"t", "--pool", "2", "--null", "classic"}, NullScheme::classic, 5, 2},
                      NullDefaults{{"t", "--null", "order-statistics", "--pool", "8"}, NullScheme::order_statistics, kOrderStatisticsSimulations, 8},
                      NullDefaults{{"t", "--pool", "all", "-s", "20"}, NullScheme::order_statistics, 20, kEveryPair}));

// Both --frequencies and --min-frequency depend on --replicates, so they are tested together with
// it; each is refused without it.
TEST(Options, StabilityOptions) {
    const ParsedCommandLine p = parse({"t", "--replicates", "20", "--frequencies", "f.tsv", "--min-frequency=0.9"});
    ASSERT_EQ(p.action, Action::Run) << p.error;
    EXPECT_EQ(p.plan.replicates, 20);
    EXPECT_EQ(p.options.frequencies, "f.tsv");
    EXPECT_EQ(p.plan.minFrequency, 0.9);
}

// One line mixes the forms: a value joined to a short option (-k5), after an equals sign, or as
// the next word, and a number with a plus sign. The "--" ends the options, so "-odd-name.tsv" is
// taken as the input despite its dash.
TEST(Options, EverySpellingOfAValue) {
    const ParsedCommandLine p =
        parse({"-k5", "--method=spearman", "-s", "7", "--pool", "3", "--fdr=10", "--seed", "+42",
               "--extra-shift=2", "-g", "g.txt", "-o", "s.txt", "-r", "out/run", "--sections",
               "dists,thresholds", "-p", "p.svg", "-t", "3", "-vv", "--sep", "semicolon", "--decimal-comma",
               "--log2", "--", "-odd-name.tsv"});
    ASSERT_EQ(p.action, Action::Run) << p.error;
    const Options &o = p.options;
    const RunArguments &a = p.plan.run;
    EXPECT_EQ(a.k, 5);
    EXPECT_EQ(a.measure, "spearman");
    EXPECT_EQ(a.nSimulations, 7);
    EXPECT_EQ(a.nRandom, 3);
    EXPECT_EQ(a.fdr, 10);
    EXPECT_EQ(a.seed, 42);
    EXPECT_EQ(a.extraShift, 2);
    EXPECT_EQ(a.graphFile, "g.txt");
    EXPECT_EQ(o.selected, "s.txt");
    EXPECT_EQ(a.reportPrefix, "out/run");
    EXPECT_EQ(a.formats, "dists,thresholds");
    EXPECT_EQ(o.plot, "p.svg");
    EXPECT_EQ(a.threads, 3);
    // Each v in the bundle -vv counts once.
    EXPECT_EQ(a.verbose, 2);
    EXPECT_EQ(o.separator, ';');
    EXPECT_TRUE(o.decimalComma);
    EXPECT_TRUE(o.log2);
    EXPECT_EQ(o.input, "-odd-name.tsv");
    // The separator may be given as the character itself as well as by its word.
    EXPECT_EQ(parse({"t", "--sep=,"}).options.separator, ',');
    EXPECT_EQ(parse({"t", "--sep", "tab"}).options.separator, '\t');
    // Zero means that no separator was chosen on the command line.
    EXPECT_EQ(parse({"t"}).options.separator, 0);
}

// Both ends of the range, 0 and 100, are allowed, as are a leading point and an exponent: "1e1" is
// 10. Hexadecimal and "nan" are not; the refusals below cover them.
TEST(Options, FdrIsARealPercent) {
    const struct { const char *text; double value; } cases[] = {
        {"0.5", 0.5}, {"+2.25", 2.25}, {".1", 0.1}, {"1e1", 10}, {"0", 0}, {"100", 100}};
    for (const auto c : cases) {
        const ParsedCommandLine p = parse({"t", "--fdr", c.text});
        ASSERT_EQ(p.action, Action::Run) << c.text << ": " << p.error;
        EXPECT_EQ(p.plan.run.fdr, c.value) << c.text;
    }
}

TEST(Options, LongFormOfKAndStandardInput) {
    const ParsedCommandLine p = parse({"--k", "4", "-"});
    ASSERT_EQ(p.action, Action::Run) << p.error;
    EXPECT_EQ(p.plan.run.k, 4);
    // A lone dash is the input name for standard input, not an option.
    EXPECT_EQ(p.options.input, "-");
    // --neighbours is a further name for -k.
    EXPECT_EQ(parse({"--neighbours=6", "x"}).plan.run.k, 6);
}

TEST(Options, HelpAndVersionWinOverEverythingElse) {
    EXPECT_EQ(parse({"--help"}).action, Action::Help);
    // -k 0 is refused on its own, so this shows that help is answered before a bad value is
    // reported.
    EXPECT_EQ(parse({"-h", "-k", "0"}).action, Action::Help);
    EXPECT_EQ(parse({"-V"}).action, Action::Version);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // version itself open.
    EXPECT_EQ(version_text().rfind("varnolith ", 0), 0u);
}

struct Refusal {
    std::vector<std::string_view> args;
    std::string message;
};

// GoogleTest finds this overload by the argument's namespace and names a failing case by its
// message.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.message; }

class OptionsRefused : public ::testing::TestWithParam<Refusal> {};

// The message is compared whole, so changing a word of a refusal in the parser means changing the
// case here.
TEST_P(OptionsRefused, WithAMessageNamingOptionAndRange) {
    const ParsedCommandLine p = parse(GetParam().args);
    EXPECT_EQ(p.action, Action::UsageError);
    EXPECT_EQ(p.error, GetParam().message);
}

// Messages use the long name even for a short option (-o is reported as --selected), except for
// -k. A number too large for an int, 99999999999, counts as no whole number rather than as out of
// range. Some ranges depend on other options: --extra-shift ends at 3 with -k 4, but at 9 with the
// default 10. The pool's limit keeps the distances below 2^31, as 16384 units of 131072 would be
// exactly 2^31.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRefused,
    ::testing::Values(
        Refusal{{"t", "-k", "0"}, "Option -k is 0; it must be at least 1 (and below the number of genes)."},
        Refusal{{"t", "-k", "ten"}, "Option -k expects a whole number, not 'ten'."},
        Refusal{{"t", "-k", "99999999999"}, "Option -k expects a whole number, not '99999999999'."},
        Refusal{{"t", "--simulations", "-2"}, "Option --simulations is -2; it must be at least 0."},
        Refusal{{"t", "--pool", "0"}, "Option --pool is 0; it must be from 1 to 16383 (units of 131072 distances, or all)."},
        Refusal{{"t", "--pool", "All"}, "Option --pool expects a whole number, not 'All'."},
        Refusal{{"t", "--pool", "all", "--null", "classic"},
                "Option --pool all needs --null order-statistics; the classic null draws from a pool of 1 to 16383 units."},
        Refusal{{"t", "--null", "dbf"}, "Option --null is 'dbf'; it must be order-statistics or classic."},
        Refusal{{"t", "--replicates", "-1"}, "Option --replicates is -1; it must be from 0 to 10000."},
        Refusal{{"t", "--replicates", "5", "--min-frequency", "1.5"},
                "Option --min-frequency is 1.5; it must be from 0 to 1 (a share of the halves)."},
        Refusal{{"t", "--replicates", "5", "--min-frequency", "half"},
                "Option --min-frequency expects a number, not 'half'."},
        Refusal{{"t", "--min-frequency", "0.5"}, "Option --min-frequency needs --replicates N."},
        Refusal{{"t", "--frequencies", "f.tsv"}, "Option --frequencies needs --replicates N."},
        Refusal{{"t", "--fdr", "-1"}, "Option --fdr is -1; it must be from 0 to 100 (a percentage)."},
        Refusal{{"t", "--fdr", "100.5"}, "Option --fdr is 100.5; it must be from 0 to 100 (a percentage)."},
        Refusal{{"t", "--fdr", "5%"}, "Option --fdr expects a number, not '5%'."},
        Refusal{{"t", "--fdr", "0,5"}, "Option --fdr expects a number, not '0,5'."},
        Refusal{{"t", "--fdr", "nan"}, "Option --fdr expects a number, not 'nan'."},
        Refusal{{"t", "--fdr", "0x10"}, "Option --fdr expects a number, not '0x10'."},
        Refusal{{"t", "--seed", "-5"},
                "Option --seed is -5; it must be from 0 to 2147483647 (0 takes the seed from the clock)."},
        Refusal{{"t", "-k", "4", "--extra-shift", "4"}, "Option --extra-shift is 4; it must be from 0 to 3 (-k minus 1)."},
        Refusal{{"t", "--extra-shift", "-1"}, "Option --extra-shift is -1; it must be from 0 to 9 (-k minus 1)."},
        Refusal{{"t", "-t", "2000"}, "Option --threads is 2000; it must be from 1 to 1024."},
        Refusal{{"t", "-m", "Pearson"},
                "Option --method is 'Pearson'; it must be one of pearson, spearman, euclidean, spm, spgm, bicor."},
        Refusal{{"t", "-r", "x", "--sections", "dists,Dists"},
                "Option --sections names 'Dists', which is no report section; the sections are coreList, "
                "coreRawVal, extraList, extraRawVal, dists, knnDists, thresholds."},
        Refusal{{"t", "-r", "x", "--sections", ",,"},
                "Option --sections names no section; the sections are coreList, coreRawVal, extraList, "
                "extraRawVal, dists, knnDists, thresholds."},
        Refusal{{"t", "--sections", "dists"}, "Option --sections needs --report PREFIX."},
        Refusal{{"t", "--graph="}, "Option --graph needs a file name."},
        Refusal{{"t", "-o"}, "Option --selected needs a value."},
        Refusal{{"t", "--quiet=yes"}, "Option --quiet takes no value."},
        Refusal{{"t", "-x"}, "Unknown option '-x'; see --help."},
        Refusal{{"t", "--fast"}, "Unknown option '--fast'; see --help."},
        Refusal{{"t", "--sep", "space"}, "Option --sep is 'space'; it must be tab, comma or semicolon."},
        Refusal{{}, "No input table given; name a file, or - for standard input."},
        Refusal{{"a", "b"}, "Only one input table can be given, but 'a' and 'b' were."},
        Refusal{{"t", "-qv"}, "Options --quiet and --verbose cannot be used together."}));

struct TableFit {
    std::vector<std::string_view> args;
    int nGenes, nSamples;
    std::string message;  // "" when the options fit
};

// Shows a failing case by its table size, genes first.
void PrintTo(const TableFit &t, std::ostream *os) { *os << t.nGenes << " x " << t.nSamples; }

class OptionsAgainstTable : public ::testing::TestWithParam<TableFit> {};

// The command line must parse without error first; the refusals here arise only once the numbers
// of genes and samples are known.
TEST_P(OptionsAgainstTable, ChecksWhatNeedsTheTable) {
    const TableFit &c = GetParam();
    const ParsedCommandLine p = parse(c.args);
    ASSERT_EQ(p.action, Action::Run) << p.error;
    const Resolution r = resolve_for_table(p.options, c.nGenes, c.nSamples);
    // A missing refusal is turned into an empty string, so one comparison serves the cases that
    // fit and those that do not.
    EXPECT_EQ(r.refusal ? r.refusal->message : "", c.message);
    if (r.ok()) {
        EXPECT_EQ(r.plan.run.nGenes, c.nGenes);
    }
}

// The default -k 10 needs 11 genes, as k may be at most the genes minus 1. With a single gene the
// gene count is reported, not the range of -k. Correlations need 3 samples, while euclidean
// accepts 1. Replicates halve the samples, rounding down: 5 give halves of 2, too few for pearson,
// and 6 give halves of 3, which pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsAgainstTable,
    ::testing::Values(
        TableFit{{"t"}, 11, 3, ""},
        TableFit{{"t"}, 10, 3, "Option -k is 10; it must be from 1 to 9 (the number of genes minus 1)."},
        TableFit{{"t", "-k", "1"}, 2, 3, ""},
        TableFit{{"t", "-k", "1"}, 1, 3, "The table holds 1 gene; at least 2 are needed."},
        TableFit{{"t", "-k", "1"}, 5, 2,
                 "The table holds 2 sample columns; method pearson needs at least 3 (with 2 samples every "
                 "correlation is 1 or -1)."},
        TableFit{{"t", "-k", "1", "-m", "spgm"}, 5, 0,
                 "The table holds 0 sample columns; method spgm needs at least 3 (with 2 samples every "
                 "correlation is 1 or -1)."},
        TableFit{{"t", "-k", "1", "-m", "euclidean"}, 5, 1, ""},
        TableFit{{"t", "-k", "1", "--replicates", "4"}, 5, 5,
                 "Option --replicates runs on halves of 2 samples; method pearson needs at least 3 (with 2 "
                 "samples every correlation is 1 or -1)."},
        TableFit{{"t", "-k", "1", "--replicates", "4"}, 5, 6, ""}));

// The expected words are built largely from the constants and a default Request, so a default
// changed in the code but not in the help text fails here. The FDR's 5 is written out and has to
// be changed by hand.
TEST(Options, HelpShowsEveryDefault) {
    const std::string help = help_text();
    const Request d;
    for (const std::string &text : std::vector<std::string>{"(default: " + d.measure + ")", "(default: " + std::to_string(d.k) + ")",
          "(default: " + std::to_string(kOrderStatisticsSimulations) + ", with --null classic " + std::to_string(kClassicSimulations) + ")",
          "(default: all, with --null classic " + std::to_string(kClassicPool) + ")",
          "(default: 5)", "(default: " + std::to_string(d.seed) + ")",
          "(default: " + std::to_string(d.extraShift) + ")", "(default: " + all_sections() + ")",
          "here " + std::to_string(hardware_threads()) + ")", std::string("(default: standard output)")})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace varnolith::cli
