// What the package's .Call entries share: R values made and read, and the
// way out of an entry.
//
// R reports errors and interrupts by a long jump, which would skip the
// destructors of C++ frames. Every call into R from C++ code with objects
// alive therefore goes through call_r, under R_UnwindProtect: a jump becomes
// a C++ exception that unwinds those frames, and the jump goes on only at
// the entry, once every C++ object is gone (see finish).
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

namespace varnolith_r {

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

// What an entry's body hands back: a value, or the message of an R error.
struct Outcome {
    SEXP value = R_NilValue;
    std::string error;
};

// The same, held without C++ objects, so that R may jump past it.
struct EntryOutcome {
    SEXP value = R_NilValue;
    bool jumped = false;
    char message[1024] = "";
};

// Runs `body`, whose calls into R go through call_r with `token`; every
// exception is caught here.
template <class F>
EntryOutcome guarded(F &&body) noexcept {
    EntryOutcome out;
    try {
        Outcome o = body();
        out.value = o.value;
        if (!o.error.empty()) std::snprintf(out.message, sizeof out.message, "%s", o.error.c_str());
    } catch (const RJump &) {
        out.jumped = true;
    } catch (const std::bad_alloc &) {
        std::snprintf(out.message, sizeof out.message, "The run ran out of memory.");
    } catch (const std::exception &e) {
        std::snprintf(out.message, sizeof out.message, "The run failed: %s", e.what());
    } catch (...) {
        std::snprintf(out.message, sizeof out.message, "The run failed.");
    }
    return out;
}

// The end of an entry, with `token` the last protected value: the jump goes
// on, the error is raised (without a call, as the R code's own errors), or
// the value is returned. No C++ object may be alive in the caller's frame.
inline SEXP finish(SEXP token, const EntryOutcome &o) {
    if (o.jumped) R_ContinueUnwind(token);
    UNPROTECT(1);
    if (o.message[0] != '\0') Rf_errorcall(R_NilValue, "%s", o.message);
    return o.value;
}

inline SEXP text_value(std::string_view text) {
    return Rf_ScalarString(Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_NATIVE));
}

inline SEXP texts(const std::vector<std::string> &v) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(v.size())));
    for (std::size_t i = 0; i < v.size(); ++i)
        SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                       Rf_mkCharLenCE(v[i].data(), static_cast<int>(v[i].size()), CE_NATIVE));
    UNPROTECT(1);
    return out;
}

inline SEXP integers(const std::vector<int> &v) {
    SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size()));
    if (!v.empty()) std::memcpy(INTEGER(out), v.data(), v.size() * sizeof(int));
    return out;
}

inline SEXP reals(const std::vector<double> &v) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    if (!v.empty()) std::memcpy(REAL(out), v.data(), v.size() * sizeof(double));
    return out;
}

// The element `name` of a named list; NULL when there is none.
inline SEXP element(SEXP list, const char *name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (names == R_NilValue) return R_NilValue;
    for (R_xlen_t i = 0; i < Rf_xlength(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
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
    NamedList(const NamedList &) = delete;
    NamedList &operator=(const NamedList &) = delete;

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

}  // namespace varnolith_r
