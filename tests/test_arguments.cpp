// The one resolver of the front ends' arguments: the null's defaults, the
// clock seed, and every rule, with the refused argument, its rule and the
// sentence in the caller's words.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "api/arguments.hpp"
#include "api/limits.hpp"
#include "api/null_defaults.hpp"

namespace {

using namespace varnolith;

// One request that has to be refused. It starts from a default Request, which ask then breaks;
// shape is left empty where the rule must fail before any table is known. The last three fields
// are the expected refusal.
struct RefusalCase {
    const char *what;
    std::function<void(Request &)> ask;
    std::optional<TableShape> shape;
    Argument argument;
    std::string rule;
    std::string message;
};

// googletest finds this by the type's namespace and prints the label for a failed case instead of
// the bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.what; }

// 20 genes and 6 samples, in that order: enough for the default k of 10 and the default measure,
// so a request tested with it is not refused for its table.
const TableShape kTable{20, 6};

// Each case breaks one rule on top of the defaults. Where a bound depends on another value it is
// worked out from the defaults or the shape: k is 10, so extraShift ends at 9; 10 genes end k at
// 9; 5 samples give halves of 5 / 2 = 2, too few for pearson. Without a table the k rule can only
// speak of "the number of genes", with one it gives the number.
const RefusalCase kRefusals[] = {
    {"unknown measure", [](Request &q) { q.measure = "Pearson"; }, {}, Argument::measure,
     "one of pearson, spearman, euclidean, spm, spgm, bicor",
     "Argument method is 'Pearson'; it must be one of pearson, spearman, euclidean, spm, spgm, bicor."},
    {"k below 1", [](Request &q) { q.k = 0; }, {}, Argument::k, "at least 1 (and below the number of genes)",
     "Argument k is 0; it must be at least 1 (and below the number of genes)."},
    {"unknown null", [](Request &q) { q.null = "bootstrap"; }, {}, Argument::null, "order-statistics or classic",
     "Argument null is 'bootstrap'; it must be order-statistics or classic."},
    {"negative simulations", [](Request &q) { q.simulations = -1; }, {}, Argument::simulations, "at least 0",
     "Argument nSimulations is -1; it must be at least 0."},
    {"every pair under the classic null",
     [](Request &q) {
         // Both fields are needed: a pool of every pair is accepted under the order-statistics
         // null, and the classic null is accepted with a counted pool.
         q.null = kClassicName;
         q.pool = PoolRequest{true, 0};
     },
     {}, Argument::pool, "needs null order-statistics; the classic null draws from a pool of 1 to 16383 units",
     "Argument nRandom all needs null order-statistics; the classic null draws from a pool of 1 to 16383 units."},
    {"pool of no unit", [](Request &q) { q.pool = PoolRequest{false, 0}; }, {}, Argument::pool,
     "from 1 to 16383 (units of 131072 distances, or all)",
     "Argument nRandom is 0; it must be from 1 to 16383 (units of 131072 distances, or all)."},
    {"fdr above 100", [](Request &q) { q.fdr = 101; }, {}, Argument::fdr, "from 0 to 100 (a percentage)",
     "Argument fdr is 101; it must be from 0 to 100 (a percentage)."},
    {"fdr not a number", [](Request &q) { q.fdr = NAN; }, {}, Argument::fdr, "from 0 to 100 (a percentage)",
     "Argument fdr is nan; it must be from 0 to 100 (a percentage)."},
    {"negative seed", [](Request &q) { q.seed = -1; }, {}, Argument::seed,
     "from 0 to 2147483647 (0 takes the seed from the clock)",
     "Argument seed is -1; it must be from 0 to 2147483647 (0 takes the seed from the clock)."},
    {"extra shift of k", [](Request &q) { q.extraShift = 10; }, {}, Argument::extraShift, "from 0 to 9 (k minus 1)",
     "Argument extraShift is 10; it must be from 0 to 9 (k minus 1)."},
    {"no thread", [](Request &q) { q.threads = 0; }, {}, Argument::threads, "from 1 to 1024",
     "Argument threads is 0; it must be from 1 to 1024."},
    {"too many replicates", [](Request &q) { q.replicates = 20000; }, {}, Argument::replicates, "from 0 to 10000",
     "Argument replicates is 20000; it must be from 0 to 10000."},
    {"share above 1",
     [](Request &q) {
         // Replicates are asked for so that the range of the share is what fails; without them the
         // refusal would be "needs replicates N".
         q.replicates = 4;
         q.minFrequency = 1.5;
     },
     {}, Argument::minFrequency, "from 0 to 1 (a share of the halves)",
     "Argument minFrequency is 1.5; it must be from 0 to 1 (a share of the halves)."},
    {"share without halves", [](Request &q) { q.minFrequency = 0.5; }, {}, Argument::minFrequency,
     "needs replicates N", "Argument minFrequency needs replicates N."},
    {"frequencies without halves", [](Request &q) { q.frequencies = true; }, {}, Argument::frequencies,
     "needs replicates N", "Argument frequencies needs replicates N."},
    {"sections without a report", [](Request &q) { q.sections = "dists"; }, {}, Argument::sections,
     "needs report PREFIX", "Argument sections needs report PREFIX."},
    {"unknown section",
     [](Request &q) {
         // The prefix gets the request past the "needs report PREFIX" rule. Of the two sections
         // only the second is refused, which shows that names are matched by case and that the
         // sentence quotes just the offending one.
         q.reportPrefix = "r";
         q.sections = "dists,Dists";
     },
     {}, Argument::sections,
     "names 'Dists', which is no report section; the sections are coreList, coreRawVal, extraList, extraRawVal, "
     "dists, knnDists, thresholds",
     "Argument sections names 'Dists', which is no report section; the sections are coreList, coreRawVal, "
     "extraList, extraRawVal, dists, knnDists, thresholds."},
    {"one gene", [](Request &q) { q.k = 1; }, TableShape{1, 6}, Argument::genes, "holds 1 gene; at least 2 are needed",
     "The data holds 1 gene; at least 2 are needed."},
    {"k of every gene", [](Request &) {}, TableShape{10, 6}, Argument::k, "from 1 to 9 (the number of genes minus 1)",
     "Argument k is 10; it must be from 1 to 9 (the number of genes minus 1)."},
    {"two samples", [](Request &) {}, TableShape{20, 2}, Argument::samples,
     "holds 2 sample columns; method pearson needs at least 3 (with 2 samples every correlation is 1 or -1)",
     "The data holds 2 sample columns; method pearson needs at least 3 (with 2 samples every correlation is 1 "
     "or -1)."},
    {"one sample, bicor", [](Request &q) { q.measure = "bicor"; }, TableShape{20, 1}, Argument::samples,
     "holds 1 sample column; method bicor needs at least 3 (with 2 samples every correlation is 1 or -1)",
     "The data holds 1 sample column; method bicor needs at least 3 (with 2 samples every correlation is 1 or "
     "-1)."},
    {"halves of two samples", [](Request &q) { q.replicates = 3; }, TableShape{20, 5}, Argument::replicates,
     "runs on halves of 2 samples; method pearson needs at least 3 (with 2 samples every correlation is 1 or -1)",
     "Argument replicates runs on halves of 2 samples; method pearson needs at least 3 (with 2 samples every "
     "correlation is 1 or -1)."},
    {"one sample, euclidean", [](Request &q) { q.measure = "euclidean"; }, TableShape{20, 0}, Argument::samples,
     "holds 0 sample columns; method euclidean needs at least 1",
     "The data holds 0 sample columns; method euclidean needs at least 1."},
};

class Refused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refused, NamesTheArgumentItsRuleAndTheSentence) {
    const RefusalCase &c = GetParam();
    Request q;
    c.ask(q);
    const Resolution r = resolve(q, core_naming(), c.shape);
    // ASSERT rather than EXPECT, as the lines below dereference the refusal and an accepted
    // request has none.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.refusal->argument, c.argument);
    EXPECT_EQ(r.refusal->rule, c.rule);
    EXPECT_EQ(r.refusal->message, c.message);
    // The rule is the part every front end shares, whatever its names.
    EXPECT_NE(r.refusal->message.find(r.refusal->rule), std::string::npos);
}

// The labels hold spaces and commas, which googletest does not take in test names, so the cases
// are named by index and PrintTo supplies the label.
INSTANTIATE_TEST_SUITE_P(Rules, Refused, ::testing::ValuesIn(kRefusals));

// A front end's names reach every sentence, the other arguments' too.
TEST(Resolver, SentencesUseTheFrontEndsNames) {
    // The four parts are the word for an argument, its name, its name with a value, and the words
    // for the data. The third is used where the sentence quotes a value as part of the name, as in
    // --nRandom=all.
    const Naming naming{
        "Option", [](Argument a) { return std::string("--") + argument_name(a); },
        [](Argument a, std::string_view v) { return std::string("--") + argument_name(a) + "=" + std::string(v); },
        "The table"};
    Request q;
    q.null = kClassicName;
    q.pool = PoolRequest{true, 0};
    EXPECT_EQ(resolve(q, naming).refusal->message,
              "Option --nRandom=all needs --null=order-statistics; the classic null draws from a pool of 1 to 16383 "
              "units.");
    // The default k of 10 puts the bound at 9, and the sentence has to name k in the front end's
    // way too, although k itself is not refused.
    Request r;
    r.extraShift = 12;
    EXPECT_EQ(resolve(r, naming).refusal->message, "Option --extraShift is 12; it must be from 0 to 9 (--k minus 1).");
    // With one gene the default k of 10 is out of range as well; the gene count is the refusal
    // that comes first.
    EXPECT_EQ(resolve(Request{}, naming, TableShape{1, 3}).refusal->message,
              "The table holds 1 gene; at least 2 are needed.");
}

TEST(Resolver, DefaultsFollowTheNull) {
    // An empty optional means that nothing was asked, which is not the same as 0: the last case
    // asks for 0 simulations and must keep them, where the first gets the default number of its
    // null.
    const struct {
        const char *null;
        std::optional<int> simulations;
        std::optional<PoolRequest> pool;
        int wantSimulations, wantRandom;
        bool everyPair;
    } cases[] = {
        {kOrderStatisticsName, {}, {}, kOrderStatisticsSimulations, kEveryPair, true},
        {kClassicName, {}, {}, kClassicSimulations, kClassicPool, false},
        {kClassicName, 7, PoolRequest{false, 3}, 7, 3, false},
        {kOrderStatisticsName, {}, PoolRequest{false, 8}, kOrderStatisticsSimulations, 8, false},
        {kOrderStatisticsName, 0, {}, 0, kEveryPair, true},
    };
    for (const auto &c : cases) {
        Request q;
        q.null = c.null;
        q.simulations = c.simulations;
        q.pool = c.pool;
        const Resolution r = resolve(q, core_naming(), kTable);
        // The streamed message is evaluated only if the assertion fails, so the absent refusal of
        // an accepted request is not dereferenced.
        ASSERT_TRUE(r.ok()) << r.refusal->message;
        EXPECT_EQ(r.plan.run.nSimulations, c.wantSimulations) << c.null;
        EXPECT_EQ(r.plan.run.nRandom, c.wantRandom) << c.null;
        // The plan holds the choice twice, as plain numbers for the run and as the description of
        // the null; the two must agree.
        EXPECT_EQ(r.plan.null.simulations, c.wantSimulations) << c.null;
        EXPECT_EQ(r.plan.null.everyPair, c.everyPair) << c.null;
        EXPECT_EQ(r.plan.null.keeps_tail(), c.everyPair) << c.null;
        // c.null is a bare char pointer; the std::string on the left makes this a comparison of
        // the text and not of addresses.
        EXPECT_EQ(std::string(r.plan.null.name()), c.null);
        EXPECT_EQ(r.plan.run.nGenes, kTable.nGenes);
        EXPECT_EQ(r.plan.run.nSamples, kTable.nSamples);
    }
}

// The resolved arguments pass the run's own checks: the front ends and
// dbf_ agree on what may run.
TEST(Resolver, WhatItAcceptsTheRunAccepts) {
    // The smallest values that pass together: k 1 needs 2 genes, and 2 replicates on 6 samples
    // give halves of 3, the least that pearson takes. The shape with 7 samples tries an odd count,
    // whose halves are 3 as well.
    Request q;
    q.k = 1;
    q.replicates = 2;
    q.reportPrefix = "r";
    for (const TableShape shape : {TableShape{2, 6}, TableShape{3, 7}, kTable}) {
        const Resolution r = resolve(q, core_naming(), shape);
        ASSERT_TRUE(r.ok()) << r.refusal->message;
        EXPECT_EQ(check_arguments(r.plan.run), "");
        // A prefix with no sections asked for stands for all seven of them, written out in the
        // plan.
        EXPECT_EQ(r.plan.run.formats, "coreList,coreRawVal,extraList,extraRawVal,dists,knnDists,thresholds");
    }
}

TEST(Resolver, SeedZeroIsTakenFromTheClockOnce) {
    Request q;
    q.seed = 0;
    // The clock is cut to 31 bits, the range of a seed that is not negative. Reading it before and
    // after the call gives a window, so a second that passes in between does not fail the test.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr)) & 0x7FFFFFFFu;
    const Resolution r = resolve(q, core_naming(), kTable);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr)) & 0x7FFFFFFFu;
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.plan.seedFromClock);
    EXPECT_GE(static_cast<std::uint32_t>(r.plan.run.seed), before);
    EXPECT_LE(static_cast<std::uint32_t>(r.plan.run.seed), after);
    // A seed other than 0 is taken as given, and the plan then says that the clock was not used.
    q.seed = 77;
    EXPECT_EQ(resolve(q, core_naming(), kTable).plan.run.seed, 77);
    EXPECT_FALSE(resolve(q, core_naming(), kTable).plan.seedFromClock);
}

TEST(Resolver, ThreadsDefaultToTheCoresWithinTheLimit) {
    const Resolution r = resolve(Request{}, core_naming(), kTable);
    // No thread count is asked for here. The default must itself lie within the range that an
    // explicit count is held to, or a plain request would be refused.
    EXPECT_EQ(r.plan.run.threads, default_threads());
    EXPECT_GE(default_threads(), 1);
    EXPECT_LE(default_threads(), kLimits.maxThreads);
}

}  // namespace
