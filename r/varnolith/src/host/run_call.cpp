// The package's run: R's arguments resolved by the core, in R's words, then
// the core's filter on an R matrix (halves, whole table, kept genes and
// their graph file), with the whole result handed back as R values, the
// console through R functions and interrupts through R's own check.
//
// An interrupt reaches R as the interrupt it is, for tryCatch(interrupt = )
// and the top level alike (see r_values.hpp), and the core writes no file,
// since it asks between rounds, before any output.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/r_values.hpp"

#include "api/arguments.hpp"
#include "api/replicates.hpp"
#include "api/run_warnings.hpp"
#include "api/run.hpp"
#include "engine/console.hpp"
#include "prepare/value_transforms.hpp"

namespace {

using namespace varnolith_r;
using varnolith::Argument;

// The console of dbf(): lines and the share done of the long phases go to
// R functions of the package, which show them through R's message stream.
class RConsole final : public varnolith::ConsoleSink {
public:
    RConsole(SEXP write, SEXP progress, SEXP token) : write_(write), progress_(progress), token_(token) {}

    void write(std::string_view text) override {
        call_r(token_, [&] {
            SEXP value = PROTECT(text_value(text));
            SEXP call = PROTECT(Rf_lang2(write_, value));
            Rf_eval(call, R_GlobalEnv);
            UNPROTECT(2);
            return R_NilValue;
        });
    }

    void progress(std::string_view phase, double fraction, std::string_view) override {
        call_r(token_, [&] {
            SEXP name = PROTECT(text_value(phase));
            SEXP share = PROTECT(Rf_ScalarReal(fraction));
            SEXP call = PROTECT(Rf_lang3(progress_, name, share));
            Rf_eval(call, R_GlobalEnv);
            UNPROTECT(3);
            return R_NilValue;
        });
    }

private:
    SEXP write_, progress_, token_;
};

// dbf()'s own names of the arguments, as R code writes them.
const char *r_argument(Argument a) {
    switch (a) {
    case Argument::simulations: return "nSimulations";
    case Argument::pool: return "pool";
    case Argument::genes:
    case Argument::samples: return "x";
    default: return varnolith::argument_name(a);
    }
}

// The core's sentences in R's words: 'fdr' is 101; ..., null = "classic".
const varnolith::Naming &r_naming() {
    static const varnolith::Naming naming{
        "",
        [](Argument a) { return "'" + std::string(r_argument(a)) + "'"; },
        [](Argument a, std::string_view value) {
            const bool text = a == Argument::measure || a == Argument::null || value == "all";
            return std::string(r_argument(a)) + " = " +
                   (text ? "\"" + std::string(value) + "\"" : std::string(value));
        },
        "'x'",
    };
    return naming;
}

// The R code checked every type; the core checks every value.
std::optional<varnolith::Request> request_of(SEXP args) {
    auto whole = [&](const char *name) -> std::optional<int> {
        SEXP v = element(args, name);
        if (!Rf_isInteger(v) || Rf_xlength(v) != 1 || INTEGER(v)[0] == NA_INTEGER) return std::nullopt;
        return INTEGER(v)[0];
    };
    auto real = [&](const char *name) -> std::optional<double> {
        SEXP v = element(args, name);
        if (!Rf_isReal(v) || Rf_xlength(v) != 1) return std::nullopt;
        return REAL(v)[0];
    };
    auto text = [&](const char *name) -> std::optional<std::string> {
        SEXP v = element(args, name);
        if (!Rf_isString(v) || Rf_xlength(v) != 1 || STRING_ELT(v, 0) == NA_STRING) return std::nullopt;
        return std::string(CHAR(STRING_ELT(v, 0)));
    };
    auto given = [&](const char *name) { return element(args, name) != R_NilValue; };

    varnolith::Request q;
    const auto measure = text("method"), null = text("null");
    const auto k = whole("k"), seed = whole("seed"), extraShift = whole("extraShift"),
               replicates = whole("replicates"), verbose = whole("verbose");
    const auto fdr = real("fdr"), minFrequency = real("minFrequency");
    if (!measure || !null || !k || !seed || !extraShift || !replicates || !verbose || !fdr || !minFrequency)
        return std::nullopt;
    q.measure = *measure;
    q.null = *null;
    q.k = *k;
    q.seed = *seed;
    q.extraShift = *extraShift;
    q.replicates = *replicates;
    q.verbose = *verbose;
    q.fdr = *fdr;
    q.minFrequency = *minFrequency;
    if (given("nSimulations")) {
        if (!(q.simulations = whole("nSimulations"))) return std::nullopt;
    }
    if (given("threads")) {
        if (!(q.threads = whole("threads"))) return std::nullopt;
    }
    if (given("outlierShare")) {
        if (!(q.outlierShare = real("outlierShare"))) return std::nullopt;
    }
    if (given("pool")) {
        if (const auto all = text("pool")) {
            if (*all != "all") return std::nullopt;
            q.pool = varnolith::PoolRequest{true, 0};
        } else if (const auto units = whole("pool")) {
            q.pool = varnolith::PoolRequest{false, *units};
        } else {
            return std::nullopt;
        }
    }
    if (given("graphFile")) {
        if (!(q.graphFile = text("graphFile"))) return std::nullopt;
    }
    return q;
}

// Rows of the core, 1-based for R.
SEXP rows_of(const std::vector<int> &v) {
    SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) INTEGER(out)[i] = v[i] + 1;
    return out;
}

// The simulations as the rows of a matrix, each ascending as the core keeps it.
SEXP null_matrix(const std::vector<std::vector<double>> &nulls, int nGenes) {
    const int nSimulations = static_cast<int>(nulls.size());
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, nSimulations, nGenes));
    double *p = REAL(out);
    for (int s = 0; s < nSimulations; ++s)
        for (int g = 0; g < nGenes; ++g)
            p[static_cast<R_xlen_t>(g) * nSimulations + s] = nulls[static_cast<std::size_t>(s)][static_cast<std::size_t>(g)];
    UNPROTECT(1);
    return out;
}

// The graph's edges by row, 1-based, and their weights.
SEXP edge_list(const std::vector<varnolith::GraphEdge> &edges) {
    const R_xlen_t n = static_cast<R_xlen_t>(edges.size());
    NamedList out(3);
    out.add("from", Rf_allocVector(INTSXP, n));
    out.add("to", Rf_allocVector(INTSXP, n));
    out.add("weight", Rf_allocVector(REALSXP, n));
    SEXP list = out.done();
    int *from = INTEGER(VECTOR_ELT(list, 0)), *to = INTEGER(VECTOR_ELT(list, 1));
    double *weight = REAL(VECTOR_ELT(list, 2));
    for (R_xlen_t i = 0; i < n; ++i) {
        from[i] = edges[static_cast<std::size_t>(i)].from + 1;
        to[i] = edges[static_cast<std::size_t>(i)].to + 1;
        weight[i] = edges[static_cast<std::size_t>(i)].weight;
    }
    return list;
}

// The arguments the run used, where the core chose them.
SEXP used_list(const varnolith::Plan &plan) {
    NamedList out(6);
    out.add("null", text_value(plan.null.name()));
    out.add("nSimulations", Rf_ScalarInteger(plan.run.nSimulations));
    out.add("pool", plan.null.everyPair ? text_value("all") : Rf_ScalarInteger(plan.null.poolUnits));
    out.add("seed", Rf_ScalarInteger(plan.run.seed));
    out.add("seedFromClock", Rf_ScalarLogical(plan.seedFromClock));
    out.add("threads", Rf_ScalarInteger(plan.run.threads));
    return out.done();
}

SEXP result_list(const varnolith::FilterResult &f, const varnolith::Plan &plan, double belowMinusOne) {
    const varnolith::RunResult &r = f.run;
    NamedList out(27);
    out.add("kept", rows_of(f.kept));
    out.add("selected", rows_of(r.selected));
    out.add("extra", rows_of(r.extra));
    out.add("kthDistance", reals(r.kthDistance));
    out.add("observedKth", reals(r.observedKth));
    out.add("fdrCurve", reals(r.fdrCurve));
    out.add("qValue", reals(r.qValue));
    out.add("fdrAtCutOff", Rf_ScalarReal(r.fdrAtCutOff));
    out.add("edges", edge_list(f.edges));
    out.add("nullKth", null_matrix(r.nullKth, plan.run.nGenes));
    out.add("cutOff", Rf_ScalarReal(r.cutOff));
    out.add("nConserved", Rf_ScalarInteger(r.nConserved));
    out.add("seed", Rf_ScalarReal(static_cast<double>(r.seedUsed)));
    out.add("nullPairs", Rf_ScalarReal(static_cast<double>(r.nullPairs)));
    out.add("graphWritten", Rf_ScalarLogical(f.graphWritten));
    out.add("belowMinusOne", Rf_ScalarReal(belowMinusOne));
    out.add("used", used_list(plan));
    // Single-sample support: NA for the genes not selected; samples 1-based.
    const std::size_t n = f.support.sample.size();
    SEXP sample = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n)));
    SEXP without = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
    SEXP rests = PROTECT(Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(n)));
    for (std::size_t g = 0; g < n; ++g) {
        const bool asked = f.support.sample[g] >= 0;
        INTEGER(sample)[g] = asked ? f.support.sample[g] + 1 : NA_INTEGER;
        REAL(without)[g] = asked ? f.support.kthWithout[g] : NA_REAL;
        LOGICAL(rests)[g] = asked ? f.support.rests[g] != 0 : NA_LOGICAL;
    }
    out.add("extremeSample", sample);
    out.add("kthWithoutExtreme", without);
    out.add("restsOnOneSample", rests);
    UNPROTECT(3);
    const varnolith::Measure measure = *varnolith::parse_measure(plan.run.measure);
    out.add("singleSampleWarning", text_value(varnolith::single_sample_warning(f.support, measure, r_naming())));
    out.add("weightsWarning", text_value(varnolith::infinite_weights_warning(f.edges, measure)));
    if (plan.replicates > 0) {
        out.add("frequencies", reals(f.halves.frequency));
        out.add("replicateCounts", integers(f.halves.selectedCounts));
    }
    return out.done();
}

Outcome run(SEXP x, SEXP names, SEXP args, SEXP console, SEXP token) {
    Outcome o;
    const int nGenes = Rf_nrows(x), nSamples = Rf_ncols(x);
    const std::optional<varnolith::Request> request = request_of(args);
    if (!request) {
        o.error = "varnolith_run: malformed arguments";
        return o;
    }
    const varnolith::Resolution resolution =
        varnolith::resolve(*request, r_naming(), varnolith::TableShape{nGenes, nSamples});
    if (resolution.refusal) {
        o.error = resolution.refusal->message;
        return o;
    }
    varnolith::Plan plan = resolution.plan;
    // A graph file left from an earlier run must not pass for this one's,
    // also when this one stops before it writes.
    if (plan.run.graphFile) std::remove(plan.run.graphFile->c_str());
    RConsole sink(element(console, "write"), element(console, "progress"), token);
    plan.run.console = &sink;
    // Never stops by its answer: an interrupt leaves R_CheckUserInterrupt by
    // a jump, which call_r turns into the exception that unwinds the run.
    plan.run.cancelled = [token] {
        call_r(token, [] {
            R_CheckUserInterrupt();
            return R_NilValue;
        });
        return false;
    };

    // The core centres rows in place: it gets copies, row by row.
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(nGenes),
                                          std::vector<double>(static_cast<std::size_t>(nSamples)));
    const double *values = REAL(x);
    for (int g = 0; g < nGenes; ++g)
        for (int j = 0; j < nSamples; ++j)
            rows[static_cast<std::size_t>(g)][static_cast<std::size_t>(j)] =
                values[static_cast<R_xlen_t>(j) * nGenes + g];
    // The core's transform, so that R gives the tool's bits for --log2.
    double belowMinusOne = 0;
    if (Rf_asLogical(element(args, "log2")) == TRUE)
        for (auto &row : rows) belowMinusOne += static_cast<double>(varnolith::log2_plus_one(row));
    std::vector<std::string> nameText(static_cast<std::size_t>(nGenes));
    for (int g = 0; g < nGenes; ++g) nameText[static_cast<std::size_t>(g)] = CHAR(STRING_ELT(names, g));
    std::vector<double *> rowPointers;
    std::vector<char *> namePointers;
    for (auto &row : rows) rowPointers.push_back(row.data());
    for (auto &name : nameText) namePointers.push_back(name.data());

    const varnolith::FilterResult f = varnolith::run_filter(rowPointers, namePointers, plan);
    if (!f.ok) {
        o.error = f.error;
        return o;
    }
    o.value = call_r(token, [&] { return result_list(f, plan, belowMinusOne); });
    return o;
}

}  // namespace

extern "C" SEXP varnolith_run(SEXP x, SEXP names, SEXP args, SEXP console) {
    if (!Rf_isReal(x) || !Rf_isMatrix(x) || !Rf_isString(names) || Rf_xlength(names) != Rf_nrows(x) ||
        !Rf_isNewList(args) || !Rf_isNewList(console))
        Rf_error("varnolith_run: malformed arguments");
    SEXP token = PROTECT(R_MakeUnwindCont());
    const EntryOutcome o = guarded([&] { return run(x, names, args, console, token); });
    return finish(token, o);
}
