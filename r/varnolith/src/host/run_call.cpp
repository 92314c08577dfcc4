// The package's .Call entry: one run of the core on an R matrix, with the
// whole result handed back as R values, the console through R functions and
// interrupts through R's own check.
//
// R reports errors and interrupts by a long jump, which would skip the
// destructors of the core's C++ frames. Every call into R from inside the
// run therefore goes through R_UnwindProtect: a jump becomes a C++ exception
// that unwinds the run, and the jump goes on only at the entry, once every
// C++ object is gone. An interrupt thus reaches R as the interrupt it is,
// for tryCatch(interrupt = ) and the top level alike, and the core writes
// no file, since it asks between rounds, before any output.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "prepare/value_transforms.hpp"
#include "engine/console.hpp"
#include "api/run.hpp"
#include "api/replicates.hpp"

namespace {

// An R jump stopped on its way through C++ frames.
struct RJump {
    SEXP token;
};

template <class F>
SEXP call_r(SEXP token, F &&f) {
    struct Call {
        F *f;
    } call{&f};
    std::jmp_buf jump;
    if (setjmp(jump)) throw RJump{token};
    return R_UnwindProtect(
        [](void *data) -> SEXP { return (*static_cast<Call *>(data)->f)(); }, &call,
        [](void *data, Rboolean jumped) {
            if (jumped) std::longjmp(*static_cast<std::jmp_buf *>(data), 1);
        },
        &jump, token);
}

SEXP text_value(std::string_view text) {
    return Rf_ScalarString(Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_NATIVE));
}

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

SEXP element(SEXP list, const char *name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < Rf_xlength(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
}

int int_of(SEXP list, const char *name) { return Rf_asInteger(element(list, name)); }
double real_of(SEXP list, const char *name) { return Rf_asReal(element(list, name)); }
std::string text_of(SEXP list, const char *name) {
    SEXP v = element(list, name);
    return Rf_isString(v) && Rf_xlength(v) == 1 ? std::string(CHAR(STRING_ELT(v, 0))) : std::string();
}

SEXP reals(const std::vector<double> &v) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    if (!v.empty()) std::memcpy(REAL(out), v.data(), v.size() * sizeof(double));
    return out;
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

// A named list filled one element at a time, each protected by the list
// as soon as it is made.
class NamedList {
public:
    explicit NamedList(int capacity)
        : list_(PROTECT(Rf_allocVector(VECSXP, capacity))),
          names_(PROTECT(Rf_allocVector(STRSXP, capacity))) {
        Rf_setAttrib(list_, R_NamesSymbol, names_);
        UNPROTECT(2);
        PROTECT(list_);
    }
    void add(const char *name, SEXP value) {
        SET_VECTOR_ELT(list_, used_, value);
        SET_STRING_ELT(names_, used_, Rf_mkChar(name));
        ++used_;
    }
    // The list, unprotected again, cut to what was added.
    SEXP done() {
        SEXP out = Rf_xlengthgets(list_, used_);
        UNPROTECT(1);
        return out;
    }

private:
    SEXP list_, names_;
    int used_ = 0;
};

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

SEXP result_list(const varnolith::RunResult &r, const varnolith::StabilityResult *stability,
                 int nGenes, double belowMinusOne) {
    NamedList out(20);
    out.add("selected", rows_of(r.selected));
    out.add("extra", rows_of(r.extra));
    out.add("kthDistance", reals(r.kthDistance));
    out.add("observedKth", reals(r.observedKth));
    out.add("fdrCurve", reals(r.fdrCurve));
    out.add("edges", edge_list(r.edges));
    out.add("nullKth", null_matrix(r.nullKth, nGenes));
    out.add("cutOff", Rf_ScalarReal(r.cutOff));
    out.add("nConserved", Rf_ScalarInteger(r.nConserved));
    out.add("seed", Rf_ScalarReal(static_cast<double>(r.seedUsed)));
    out.add("nullPairs", Rf_ScalarReal(static_cast<double>(r.nullPairs)));
    out.add("graphWritten", Rf_ScalarLogical(r.graphWritten));
    out.add("belowMinusOne", Rf_ScalarReal(belowMinusOne));
    if (stability) {
        out.add("frequencies", reals(stability->frequency));
        SEXP counts = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(stability->selectedCounts.size()));
        out.add("replicateCounts", counts);
        for (std::size_t i = 0; i < stability->selectedCounts.size(); ++i)
            INTEGER(counts)[i] = stability->selectedCounts[i];
    }
    return out.done();
}

// One run; an R error message when it was refused or failed.
struct Outcome {
    SEXP value = R_NilValue;
    std::string error;
};

Outcome run(SEXP x, SEXP names, SEXP args, SEXP console, SEXP token) {
    const int nGenes = Rf_nrows(x), nSamples = Rf_ncols(x);
    varnolith::RunArguments a;
    a.nGenes = nGenes;
    a.nSamples = nSamples;
    a.method = text_of(args, "method");
    a.k = int_of(args, "k");
    a.nSimulations = int_of(args, "nSimulations");
    a.verbose = int_of(args, "verbose");
    a.nullScheme = text_of(args, "null") == "classic" ? varnolith::NullScheme::classic
                                                      : varnolith::NullScheme::order_statistics;
    a.nRandom = int_of(args, "pool");
    a.fdr = real_of(args, "fdr");
    a.seed = int_of(args, "seed");
    a.extraShift = int_of(args, "extraShift");
    a.threads = int_of(args, "threads");
    if (const std::string file = text_of(args, "graphFile"); !file.empty()) a.graphFile = file;
    RConsole sink(element(console, "write"), element(console, "progress"), token);
    a.console = &sink;
    // Never stops by its answer: an interrupt leaves R_CheckUserInterrupt by
    // a jump, which call_r turns into the exception that unwinds the run.
    a.cancelled = [token] {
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
    if (int_of(args, "log2"))
        for (auto &row : rows) belowMinusOne += static_cast<double>(varnolith::log2_plus_one(row));
    std::vector<std::string> nameText(static_cast<std::size_t>(nGenes));
    for (int g = 0; g < nGenes; ++g) nameText[static_cast<std::size_t>(g)] = CHAR(STRING_ELT(names, g));
    std::vector<double *> rowPointers;
    std::vector<char *> namePointers;
    for (auto &row : rows) rowPointers.push_back(row.data());
    for (auto &name : nameText) namePointers.push_back(name.data());

    Outcome o;
    // The halves first: the whole table's run centres the rows in place.
    const int replicates = int_of(args, "replicates");
    varnolith::StabilityResult stability;
    if (replicates > 0) {
        // One seed for the halves and the whole table, also when taken from
        // the clock, as the tool does.
        if (a.seed == 0) a.seed = static_cast<int>(static_cast<std::uint32_t>(std::time(nullptr)) & 0x7FFFFFFF);
        std::vector<const double *> constRows(rowPointers.begin(), rowPointers.end());
        stability = varnolith::selection_frequencies(constRows, namePointers, a, replicates);
        if (!stability.ok) {
            o.error = stability.error + " (in a run on half of the samples)";
            return o;
        }
    }
    const varnolith::RunResult r = varnolith::run_density_filter(rowPointers, namePointers, a);
    if (!r.ok) {
        o.error = r.error.empty() ? "the run did not finish" : r.error;
        return o;
    }
    o.value = call_r(token, [&] {
        return result_list(r, replicates > 0 ? &stability : nullptr, nGenes, belowMinusOne);
    });
    return o;
}

}  // namespace

extern "C" SEXP varnolith_run(SEXP x, SEXP names, SEXP args, SEXP console) {
    if (!Rf_isReal(x) || !Rf_isMatrix(x) || !Rf_isString(names) || Rf_xlength(names) != Rf_nrows(x) ||
        !Rf_isNewList(args) || !Rf_isNewList(console))
        Rf_error("varnolith_run: malformed arguments");
    SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP value = R_NilValue;
    char message[512] = "";
    bool jumped = false;
    try {
        Outcome o = run(x, names, args, console, token);
        value = o.value;
        if (!o.error.empty()) std::snprintf(message, sizeof message, "%s", o.error.c_str());
    } catch (const RJump &) {
        jumped = true;
    } catch (const std::bad_alloc &) {
        std::snprintf(message, sizeof message, "the run ran out of memory");
    } catch (const std::exception &e) {
        std::snprintf(message, sizeof message, "the run failed: %s", e.what());
    } catch (...) {
        std::snprintf(message, sizeof message, "the run failed");
    }
    // No C++ object is left on this frame's stack: R may jump from here.
    if (jumped) R_ContinueUnwind(token);
    if (message[0] != '\0') {
        UNPROTECT(1);
        Rf_error("%s", message);
    }
    UNPROTECT(1);
    return value;
}
