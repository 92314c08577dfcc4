/* Registers the package's entries with R, so that the package calls them by
 * their symbol objects and no other name in the shared object is visible. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "varnolith.h"

static R_NativePrimitiveArgType dbf_types[13] = {
    REALSXP, /* matrix */
    INTSXP,  /* nGenes */
    INTSXP,  /* nSamples */
    STRSXP,  /* geneNames */
    STRSXP,  /* method */
    INTSXP,  /* k */
    INTSXP,  /* nSimulations */
    INTSXP,  /* verbose */
    INTSXP,  /* nRandom */
    INTSXP,  /* fdr */
    STRSXP,  /* selectedNames */
    STRSXP,  /* graphFile */
    INTSXP   /* seed */
};

/* One run with the whole result: matrix, gene names, arguments, console. */
SEXP varnolith_run(SEXP x, SEXP names, SEXP args, SEXP console);
/* The core's tables: measures, nulls and their defaults, limits, sections. */
SEXP varnolith_tables(void);
/* The core's rules for the data: unusable gene names, raw counts. */
SEXP varnolith_inspect(SEXP values, SEXP names);
/* A table file read as the command-line tool reads it. */
SEXP varnolith_read(SEXP path, SEXP options);
/* The reader's checks on a matrix held in R. */
SEXP varnolith_check_frame(SEXP x, SEXP names, SEXP orientationKnown);

static const R_CallMethodDef call_methods[] = {
    {"varnolith_run", (DL_FUNC) &varnolith_run, 4},
    {"varnolith_tables", (DL_FUNC) &varnolith_tables, 0},
    {"varnolith_inspect", (DL_FUNC) &varnolith_inspect, 2},
    {"varnolith_read", (DL_FUNC) &varnolith_read, 2},
    {"varnolith_check_frame", (DL_FUNC) &varnolith_check_frame, 3},
    {NULL, NULL, 0}
};

static const R_CMethodDef c_methods[] = {
    {"DBF", (DL_FUNC) &DBF, 13, dbf_types},
    {NULL, NULL, 0, NULL}
};

void R_init_varnolith(DllInfo *dll)
{
    R_registerRoutines(dll, c_methods, call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
