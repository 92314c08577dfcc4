// What a user asks for, resolved once for every front end: the null's
// defaults, the clock seed, every limit and every rule between arguments.
// The tool, the Python package and the R package only parse their own
// syntax into a Request and word a Refusal in their idiom; the rules are
// here. dbf_ and DBF fill RunArguments themselves and keep their own, more
// lenient checks (check_arguments).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/null_plan.hpp"
#include "api/run.hpp"

namespace varnolith {

// The arguments a rule can refuse, and the table's two sizes.
enum class Argument {
    measure, k, null, simulations, pool, fdr, seed, extraShift, threads, replicates, minFrequency,
    frequencies, report, sections, genes, samples, outlierShare,
};

// How a front end names its arguments in a message.
struct Naming {
    // Put before an argument's name: "Option", "Argument", or "" (R).
    std::string argumentWord;
    // "--fdr", "fdr", "'fdr'".
    std::function<std::string(Argument)> name;
    // The argument set to a value, as the user would write it:
    // "--null order-statistics", "null='order-statistics'".
    std::function<std::string(Argument, std::string_view value)> setting;
    // What holds the genes: "The table", "The data", "'x'".
    std::string data;

    // "Option --fdr", "Argument fdr", "'fdr'".
    std::string subject(Argument a) const;
};

// The core's own words, "Argument fdr", with the names of RunArguments'
// fields. Front ends pass theirs.
const Naming &core_naming();

// The argument names of the core's naming: "fdr", "extraShift".
const char *argument_name(Argument a);

// Why a request cannot run.
struct Refusal {
    Argument argument;
    std::string value;    // as the rule read it: "101", "all"
    std::string rule;     // what the rule allows, the same words in every front end:
                          // "from 0 to 100 (a percentage)"
    std::string message;  // the whole sentence in the front end's words
};

// The pool of the null: every defined pair distance, or a random pool of
// units of kPoolUnit distances.
struct PoolRequest {
    bool everyPair = false;
    int units = 0;
};

struct Request {
    std::string measure = "pearson";
    std::optional<double> outlierShare;     // bicor's cap; none: kDefaultOutlierShare
    int k = 10;
    std::string null = "order-statistics";  // kOrderStatisticsName or kClassicName
    std::optional<int> simulations;         // none: the null's default
    std::optional<PoolRequest> pool;        // none: the null's default
    double fdr = 5;                         // percent
    long long seed = 1;                     // 0: taken from the clock, once
    int extraShift = 0;
    std::optional<int> threads;             // none: every core, at most kLimits.maxThreads
    int replicates = 0;                     // halves of the samples; 0: none
    double minFrequency = 0;                // share of the halves a kept gene needs
    bool frequencies = false;               // the frequencies are written to a file
    std::optional<std::string> graphFile;   // none: the graph is not written
    std::optional<std::string> reportPrefix;  // none: no report
    std::optional<std::string> sections;    // comma-separated; none: every section
    int verbose = 0;
};

// The genes x samples of the table, once it is read.
struct TableShape {
    int nGenes = 0;
    int nSamples = 0;
};

// A resolved request: the run's arguments (nGenes and nSamples once the
// table's shape was given), its null and the replicates around it.
struct Plan {
    RunArguments run;
    NullPlan null;
    int replicates = 0;
    double minFrequency = 0;
    bool seedFromClock = false;  // run.seed was taken from the clock
};

struct Resolution {
    std::optional<Refusal> refusal;
    Plan plan;
    bool ok() const { return !refusal.has_value(); }
};

// Applies the defaults and checks every rule that needs only the request;
// with `shape`, also those that need the table's size. Seed 0 is replaced
// by the clock's seed, so that the halves and the whole table share it.
Resolution resolve(const Request &request, const Naming &naming = core_naming(),
                   std::optional<TableShape> shape = std::nullopt);

// The seed that seed 0 stands for: the calendar time, in 31 bits.
std::uint32_t clock_seed();

// The machine's cores, from 1 to kLimits.maxThreads: the default threads.
int default_threads();

// The shortest text that reads back as v: 5, 0.5, 1e-05.
std::string number_text(double v);

}  // namespace varnolith
