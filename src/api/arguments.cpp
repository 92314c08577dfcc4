/*
 * Turns a request into a plan the core can run, or into one refusal with its finished sentence.
 * resolve checks the request alone first, then against the table's size when it has one, and
 * returns at the first rule broken. The checks write accepted values into the run arguments as
 * they go, so a refused result can hold a half-filled plan. Seed and null plan are settled after
 * the checks pass. Sentences take their words for arguments and data from the caller's Naming, so
 * one set of rules serves several front ends.
 */
#include "api/arguments.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <thread>

#include "api/limits.hpp"
#include "api/null_defaults.hpp"
#include "output/report.hpp"
#include "prepare/distances.hpp"

namespace varnolith {

namespace {

// Indexed by the integer value of Argument in argument_name, so the order here must match the
// enumerators.
constexpr const char *kArgumentNames[] = {
    "method", "k", "null", "nSimulations", "nRandom", "fdr", "seed", "extraShift", "threads",
    "replicates", "minFrequency", "frequencies", "report", "sections", "nGenes", "nSamples", "outlierShare",
};

std::string plural(long long n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The refusals, one maker per shape of sentence. `why` is said in brackets.
class Refuse {
public:
    // Keeps only a reference, so the naming must outlive this object.
    explicit Refuse(const Naming &naming) : n_(naming) {}

    Refusal range(Argument a, long long value, long long low, long long high, const std::string &why = {}) const {
        return range_text(a, std::to_string(value), std::to_string(low), std::to_string(high), why);
    }
    Refusal real_range(Argument a, double value, double low, double high, const std::string &why) const {
        return range_text(a, number_text(value), number_text(low), number_text(high), why);
    }
    // Unlike in the range sentences, `why` is appended as it stands, so the caller brings its own
    // brackets: k = 0 gives "k is 0; it must be at least 1 (and below the number of genes)."
    Refusal at_least(Argument a, long long value, long long low, const std::string &why = {}) const {
        std::string rule = "at least " + std::to_string(low);
        if (!why.empty()) rule += " " + why;
        return {a, std::to_string(value), rule, n_.subject(a) + " is " + std::to_string(value) + "; it must be " + rule + "."};
    }
    Refusal choice(Argument a, const std::string &value, const std::string &allowed) const {
        return {a, value, allowed, n_.subject(a) + " is '" + value + "'; it must be " + allowed + "."};
    }
    // `a` asks for `needed`, set to what the user would write.
    Refusal needs(Argument a, Argument needed, std::string_view neededValue) const {
        const std::string rule = "needs " + n_.setting(needed, neededValue);
        return {a, {}, rule, n_.subject(a) + " " + rule + "."};
    }
    // Any other sentence: `rule` after the subject.
    Refusal sentence(Argument a, const std::string &value, const std::string &subject, const std::string &rule) const {
        // The subject comes from the caller because some sentences are about the data, not an
        // argument: check_shape passes the naming's `data` for too few genes or samples.
        return {a, value, rule, subject + " " + rule + "."};
    }
    const Naming &naming() const { return n_; }

private:
    Refusal range_text(Argument a, const std::string &value, const std::string &low, const std::string &high,
                       const std::string &why) const {
        std::string rule = "from " + low + " to " + high;
        if (!why.empty()) rule += " (" + why + ")";
        return {a, value, rule, n_.subject(a) + " is " + value + "; it must be " + rule + "."};
    }

    const Naming &n_;
};

// Splits the list at commas and looks up each piece untrimmed. Empty pieces are skipped, so "a,,b"
// is read as a and b, but a list with nothing else, such as "" or ",", is refused at the end.
std::optional<Refusal> check_sections(const Refuse &refuse, std::string_view list) {
    bool any = false;
    std::size_t start = 0;
    const std::string all = report_section_names(", ");
    // `<=` lets an empty list or a trailing comma give one last empty piece; start then becomes
    // size + 1 and ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view name = list.substr(start, end - start);
        if (!name.empty()) {
            if (!find_report_section(name))
                return refuse.sentence(Argument::sections, std::string(name), refuse.naming().subject(Argument::sections),
                                       "names '" + std::string(name) + "', which is no report section; the sections are " + all);
            any = true;
        }
        start = end + 1;
    }
    if (!any)
        return refuse.sentence(Argument::sections, std::string(list), refuse.naming().subject(Argument::sections),
                               "names no section; the sections are " + all);
    return std::nullopt;
}

// The null and its defaults, by the null's name.
std::optional<Refusal> apply_null(const Refuse &refuse, const Request &q, RunArguments &a) {
    const bool classic = q.null == kClassicName;
    if (!classic && q.null != kOrderStatisticsName)
        return refuse.choice(Argument::null, q.null, std::string(kOrderStatisticsName) + " or " + kClassicName);
    a.nullScheme = classic ? NullScheme::classic : NullScheme::order_statistics;
    // The default applies only when no count was given: an explicit 0 is kept and passes the check
    // below.
    a.nSimulations = q.simulations.value_or(classic ? kClassicSimulations : kOrderStatisticsSimulations);
    if (a.nSimulations < 0) return refuse.at_least(Argument::simulations, a.nSimulations, 0);
    // Without a pool in the request, the classic null gets its fixed number of units and the other
    // null gets every pair.
    const PoolRequest pool = q.pool.value_or(classic ? PoolRequest{false, kClassicPool} : PoolRequest{true, 0});
    if (pool.everyPair && classic)
        return refuse.sentence(Argument::pool, "all",
                               refuse.naming().argumentWord.empty()
                                   ? refuse.naming().setting(Argument::pool, "all")
                                   : refuse.naming().argumentWord + " " + refuse.naming().setting(Argument::pool, "all"),
                               "needs " + refuse.naming().setting(Argument::null, kOrderStatisticsName) +
                                   "; the classic null draws from a pool of 1 to " +
                                   std::to_string(kLimits.maxRandom) + " units");
    // With every pair the unit count means nothing (it is 0 in the default), so the range is
    // checked only for a counted pool.
    if (!pool.everyPair && (pool.units < 1 || pool.units > kLimits.maxRandom))
        return refuse.range(Argument::pool, pool.units, 1, kLimits.maxRandom,
                            "units of " + std::to_string(kLimits.poolUnit) + " distances, or all");
    // Both forms of pool share this one field, with kEveryPair marking the uncounted one.
    a.nRandom = pool.everyPair ? kEveryPair : pool.units;
    return std::nullopt;
}

// The rules that need nothing but the request.
std::optional<Refusal> check_request(const Refuse &refuse, const Request &q, RunArguments &a) {
    const Naming &n = refuse.naming();
    // Must stay ahead of check_shape, which dereferences parse_measure for the same name without
    // testing it.
    if (!parse_measure(q.measure)) return refuse.choice(Argument::measure, q.measure, "one of " + measure_names());
    a.measure = q.measure;
    if (q.outlierShare) {
        if (q.measure != measure_name(Measure::bicor))
            return refuse.needs(Argument::outlierShare, Argument::measure, measure_name(Measure::bicor));
        // Written as a negated "inside the range" so that NaN, which fails every comparison, is
        // refused too. The tests of fdr and minFrequency do the same.
        if (!(*q.outlierShare >= 0 && *q.outlierShare <= 1))
            return refuse.real_range(Argument::outlierShare, *q.outlierShare, 0, 1, "a share of the samples");
        a.outlierShare = *q.outlierShare;
    }
    if (q.k < 1) return refuse.at_least(Argument::k, q.k, 1, "(and below the number of genes)");
    a.k = q.k;
    if (auto r = apply_null(refuse, q, a)) return r;
    if (!(q.fdr >= 0 && q.fdr <= kLimits.maxFdr))
        return refuse.real_range(Argument::fdr, q.fdr, 0, kLimits.maxFdr, "a percentage");
    a.fdr = q.fdr;
    // 0 is accepted here and replaced in resolve; the upper bound is the largest 32-bit signed
    // value, as the seed ends up in an int.
    if (q.seed < 0 || q.seed > 2147483647)
        return refuse.range(Argument::seed, q.seed, 0, 2147483647, "0 takes the seed from the clock");
    // k is already known to be at least 1, so the range holds at least 0: k = 10 allows 0 to 9, k
    // = 1 only 0.
    if (q.extraShift < 0 || q.extraShift > q.k - 1)
        return refuse.range(Argument::extraShift, q.extraShift, 0, q.k - 1, n.name(Argument::k) + " minus 1");
    a.extraShift = q.extraShift;
    a.threads = q.threads.value_or(default_threads());
    if (a.threads < 1 || a.threads > kLimits.maxThreads)
        return refuse.range(Argument::threads, a.threads, 1, kLimits.maxThreads);
    if (q.replicates < 0 || q.replicates > kLimits.maxReplicates)
        return refuse.range(Argument::replicates, q.replicates, 0, kLimits.maxReplicates);
    if (!(q.minFrequency >= 0 && q.minFrequency <= 1))
        return refuse.real_range(Argument::minFrequency, q.minFrequency, 0, 1, "a share of the halves");
    // "N" and "PREFIX" below are placeholders for the sentence, not values that get parsed.
    if (q.replicates == 0 && q.frequencies) return refuse.needs(Argument::frequencies, Argument::replicates, "N");
    if (q.replicates == 0 && q.minFrequency > 0) return refuse.needs(Argument::minFrequency, Argument::replicates, "N");
    if (q.sections && !q.reportPrefix) return refuse.needs(Argument::sections, Argument::report, "PREFIX");
    if (q.reportPrefix) {
        // No sections given means all of them. They are joined by a bare comma because
        // check_sections would keep a space as part of the name.
        const std::string sections = q.sections.value_or(report_section_names(","));
        if (auto r = check_sections(refuse, sections)) return r;
        a.reportPrefix = *q.reportPrefix;
        a.formats = sections;
    }
    a.graphFile = q.graphFile;
    a.verbose = q.verbose;
    return std::nullopt;
}

// The rules that need the table's size.
std::optional<Refusal> check_shape(const Refuse &refuse, const Request &q, TableShape t, RunArguments &a) {
    const Naming &n = refuse.naming();
    if (t.nGenes < kLimits.minGenes)
        return refuse.sentence(Argument::genes, std::to_string(t.nGenes), n.data,
                               "holds " + plural(t.nGenes, "gene", "genes") + "; at least " +
                                   std::to_string(kLimits.minGenes) + " are needed");
    // A gene has at most nGenes - 1 others as neighbours: with 5 genes, k may be 1 to 4.
    if (q.k > t.nGenes - 1) return refuse.range(Argument::k, q.k, 1, t.nGenes - 1, "the number of genes minus 1");
    const int minSamples = measure_info(*parse_measure(q.measure)).minSamples;
    const std::string needs = "; method " + q.measure + " needs at least " + std::to_string(minSamples) +
                              (minSamples == 3 ? " (with 2 samples every correlation is 1 or -1)" : "");
    if (t.nSamples < minSamples)
        return refuse.sentence(Argument::samples, std::to_string(t.nSamples), n.data,
                               "holds " + plural(t.nSamples, "sample column", "sample columns") + needs);
    // Integer division gives the smaller half when the count is odd. With a minimum of 3, 5
    // samples give halves of 2 and are refused, while 6 or 7 pass.
    if (q.replicates > 0 && t.nSamples / 2 < minSamples)
        return refuse.sentence(Argument::replicates, std::to_string(q.replicates), n.subject(Argument::replicates),
                               "runs on halves of " + plural(t.nSamples / 2, "sample", "samples") + needs);
    a.nGenes = t.nGenes;
    a.nSamples = t.nSamples;
    return std::nullopt;
}

}  // namespace

// With an empty argumentWord the name stands alone, without a leading space: "Argument fdr" in the
// core's words, just the name otherwise.
std::string Naming::subject(Argument a) const {
    return argumentWord.empty() ? name(a) : argumentWord + " " + name(a);
}

const char *argument_name(Argument a) { return kArgumentNames[static_cast<int>(a)]; }

const Naming &core_naming() {
    static const Naming naming{
        "Argument",
        [](Argument a) { return std::string(argument_name(a)); },
        [](Argument a, std::string_view value) { return std::string(argument_name(a)) + " " + std::string(value); },
        "The data",
    };
    return naming;
}

Resolution resolve(const Request &q, const Naming &naming, std::optional<TableShape> shape) {
    Resolution r;
    const Refuse refuse(naming);
    RunArguments &a = r.plan.run;
    r.refusal = check_request(refuse, q, a);
    // Without a shape the size rules are skipped, which lets a caller resolve a request just to
    // read the defaults.
    if (!r.refusal && shape) r.refusal = check_shape(refuse, q, *shape, a);
    if (r.refusal) return r;
    r.plan.seedFromClock = q.seed == 0;
    // From here on the plan holds the seed actually used; seedFromClock records that it was not
    // the user's.
    a.seed = static_cast<int>(q.seed == 0 ? clock_seed() : static_cast<std::uint32_t>(q.seed));
    r.plan.null = null_plan(a);
    r.plan.replicates = q.replicates;
    r.plan.minFrequency = q.minFrequency;
    return r;
}

// Clearing the top bit keeps the value within 0 to 2147483647, so the cast to int in resolve
// cannot turn it negative.
std::uint32_t clock_seed() { return static_cast<std::uint32_t>(std::time(nullptr)) & 0x7FFFFFFFu; }

int default_threads() {
    // hardware_concurrency may return 0 when the count is unknown; that becomes one thread. Larger
    // counts are capped at the limit that check_request enforces.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, static_cast<unsigned>(kLimits.maxThreads)));
}

std::string number_text(double v) {
    char b[32];
    // Gives the shortest text that reads back as the same double, whatever the locale: 0.05 is
    // "0.05" and 101.0 is "101". That takes at most 24 characters, so the buffer suffices. No
    // terminator is written, hence the string is built from the end pointer.
    const auto end = std::to_chars(b, b + sizeof b, v).ptr;
    return std::string(b, end);
}

}  // namespace varnolith
