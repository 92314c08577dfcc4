// What the R code asks the core besides a run: its tables (the measures,
// the nulls with their defaults, the limits, the report sections), and its
// rules for the data (gene names the graph file cannot hold, values that
// look like raw counts), so that R keeps no copy of them.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/r_values.hpp"

#include "api/arguments.hpp"
#include "api/limits.hpp"
#include "api/null_defaults.hpp"
#include "output/report.hpp"
#include "prepare/distances.hpp"
#include "prepare/value_transforms.hpp"
#include "read/gene_names.hpp"

namespace {

using namespace varnolith_r;

struct Tables {
    std::vector<std::string> measures;
    std::vector<int> minSamples;
    std::vector<std::string> nulls;
    std::vector<int> nullSimulations;
    std::vector<int> nullEveryPair;
    std::vector<int> nullPoolUnits;
    std::vector<std::string> sections;
};

Tables core_tables() {
    Tables t;
    for (const varnolith::MeasureInfo &m : varnolith::kMeasures) {
        t.measures.emplace_back(m.name);
        t.minSamples.push_back(m.minSamples);
    }
    // Each null's defaults as the resolver applies them; the default null first.
    for (const char *name : {varnolith::kOrderStatisticsName, varnolith::kClassicName}) {
        varnolith::Request q;
        q.null = name;
        const varnolith::Resolution r = varnolith::resolve(q);
        t.nulls.emplace_back(name);
        t.nullSimulations.push_back(r.plan.null.simulations);
        t.nullEveryPair.push_back(r.plan.null.everyPair);
        t.nullPoolUnits.push_back(r.plan.null.poolUnits);
    }
    for (const varnolith::ReportSection &s : varnolith::kReportSections) t.sections.emplace_back(s.name);
    return t;
}

SEXP logicals(const std::vector<int> &v) {
    SEXP out = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) LOGICAL(out)[i] = v[i] != 0;
    return out;
}

// Each inner list is made and done while the outer one is the last
// protected value, so that the protection stack stays in order.
SEXP tables_list(const Tables &t) {
    const varnolith::ArgumentLimits &l = varnolith::kLimits;
    NamedList out(5);
    {
        NamedList measures(2);
        measures.add("name", texts(t.measures));
        measures.add("minSamples", integers(t.minSamples));
        out.add("measures", measures.done());
    }
    {
        NamedList nulls(4);
        nulls.add("name", texts(t.nulls));
        nulls.add("nSimulations", integers(t.nullSimulations));
        nulls.add("everyPair", logicals(t.nullEveryPair));
        nulls.add("poolUnits", integers(t.nullPoolUnits));
        out.add("nulls", nulls.done());
    }
    {
        NamedList limits(6);
        limits.add("minGenes", Rf_ScalarInteger(l.minGenes));
        limits.add("maxPoolUnits", Rf_ScalarInteger(l.maxRandom));
        limits.add("poolUnit", Rf_ScalarInteger(l.poolUnit));
        limits.add("maxFdr", Rf_ScalarInteger(l.maxFdr));
        limits.add("maxThreads", Rf_ScalarInteger(l.maxThreads));
        limits.add("maxReplicates", Rf_ScalarInteger(l.maxReplicates));
        out.add("limits", limits.done());
    }
    out.add("reportSections", texts(t.sections));
    out.add("rawCountsLargest", Rf_ScalarReal(varnolith::kRawCountsLargest));
    return out.done();
}

// The first gene name the graph file cannot hold (1-based) and how many
// there are; the largest value when the values look like raw counts.
struct Inspection {
    std::optional<varnolith::NameProblem> names;
    std::optional<double> rawCountsLargest;
};

SEXP inspection_list(const Inspection &i) {
    NamedList out(2);
    SEXP names = R_NilValue;
    if (i.names) {
        names = Rf_allocVector(REALSXP, 2);
        REAL(names)[0] = static_cast<double>(i.names->index) + 1;
        REAL(names)[1] = static_cast<double>(i.names->count);
    }
    out.add("unusableName", names);
    out.add("rawCountsLargest", i.rawCountsLargest ? Rf_ScalarReal(*i.rawCountsLargest) : R_NilValue);
    return out.done();
}

}  // namespace

extern "C" SEXP varnolith_tables(void) {
    SEXP token = PROTECT(R_MakeUnwindCont());
    const EntryOutcome o = guarded([&] {
        const Tables t = core_tables();
        Outcome out;
        out.value = call_r(token, [&] { return tables_list(t); });
        return out;
    });
    return finish(token, o);
}

extern "C" SEXP varnolith_inspect(SEXP values, SEXP names) {
    if (!Rf_isReal(values) || !Rf_isString(names))
        Rf_error("varnolith_inspect: malformed arguments");
    SEXP token = PROTECT(R_MakeUnwindCont());
    const EntryOutcome o = guarded([&] {
        Inspection i;
        std::vector<std::string> text(static_cast<std::size_t>(Rf_xlength(names)));
        for (std::size_t g = 0; g < text.size(); ++g) text[g] = CHAR(STRING_ELT(names, static_cast<R_xlen_t>(g)));
        i.names = varnolith::unusable_names(text);
        i.rawCountsLargest = varnolith::raw_counts_largest(
            std::span<const double>(REAL(values), static_cast<std::size_t>(Rf_xlength(values))));
        Outcome out;
        out.value = call_r(token, [&] { return inspection_list(i); });
        return out;
    });
    return finish(token, o);
}
