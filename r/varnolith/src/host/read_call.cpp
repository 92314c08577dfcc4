// A table file read by the core's reader, as the command-line tool reads it,
// so that dbf("table.tsv") and the tool read a file alike.
#include <string>
#include <vector>

#include "host/r_values.hpp"

#include "read/table_file.hpp"

namespace {

using namespace varnolith_r;

// Gives the option's string only if it is a character vector of length one and not NA; an absent
// element, another type or another length reads as "", the same as an option left empty.
std::string text_of(SEXP list, const char *name) {
    SEXP v = element(list, name);
    return Rf_isString(v) && Rf_xlength(v) == 1 && STRING_ELT(v, 0) != NA_STRING ? CHAR(STRING_ELT(v, 0)) : "";
}

// Compares with TRUE itself because an R logical is an int that may also hold NA; NA, like a
// missing option, counts as false.
bool flag_of(SEXP list, const char *name) {
    SEXP v = element(list, name);
    return Rf_isLogical(v) && Rf_xlength(v) == 1 && LOGICAL(v)[0] == TRUE;
}

}  // namespace

// list(values = genes x samples matrix with dimnames, notes, warnings), or
// list(errors) when the table cannot be used. The options were checked in R.
extern "C" SEXP varnolith_read(SEXP path, SEXP options) {
    varnolith::TableFileOptions o;
    const std::string sep = text_of(options, "sep"), thousands = text_of(options, "thousands");
    // Any other text, "" included, leaves the separator as TableFileOptions initialises it.
    if (sep == "tab") o.separator = varnolith::FieldSeparator::Tab;
    else if (sep == "comma") o.separator = varnolith::FieldSeparator::Comma;
    else if (sep == "semicolon") o.separator = varnolith::FieldSeparator::Semicolon;
    o.decimalComma = flag_of(options, "decimalComma");
    // 0 stands for no thousands mark, and any text but "comma" and "point" ends there.
    o.thousands = thousands == "comma" ? ',' : thousands == "point" ? '.' : 0;
    o.transpose = flag_of(options, "transpose");
    o.layer = text_of(options, "layer");
    SEXP threads = element(options, "threads");
    // Only a value of R's integer type counts: 4L gives 4 threads, while the double 4 falls back
    // to 1.
    o.threads = Rf_isInteger(threads) && Rf_xlength(threads) == 1 ? INTEGER(threads)[0] : 1;
    const varnolith::TableFile t = varnolith::read_table_file(CHAR(STRING_ELT(path, 0)), o);
    if (!t.errors.empty()) {
        NamedList out(1);
        out.add("errors", texts(t.errors));
        return out.done();
    }
    const int nGenes = t.table.nRows(), nSamples = t.table.nCols;
    NamedList out(3);
    SEXP values = PROTECT(Rf_allocMatrix(REALSXP, nGenes, nSamples));
    double *v = REAL(values);
    // The table lies row by row and an R matrix column by column, so each cell changes place: with
    // 2 genes and 3 samples, gene 0 of sample 2 goes from index 2 to 2 * 2 + 0 = 4.
    for (int g = 0; g < nGenes; ++g)
        for (int s = 0; s < nSamples; ++s)
            v[static_cast<R_xlen_t>(s) * nGenes + g] = t.table.values[static_cast<std::size_t>(g) * nSamples + s];
    SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dimnames, 0, texts(t.table.rowNames));
    // The header's first cell stands over the row names, so sample names start at the second.
    SET_VECTOR_ELT(dimnames, 1, texts(std::vector<std::string>(t.table.header.begin() + 1, t.table.header.end())));
    Rf_setAttrib(values, R_DimNamesSymbol, dimnames);
    out.add("values", values);
    // Pops dimnames and values, which the list now keeps alive. This has to come before done(),
    // whose own UNPROTECT(1) must find the list on top of the stack.
    UNPROTECT(2);
    out.add("notes", texts(t.notes));
    out.add("warnings", texts(t.warnings));
    return out.done();
}

// The reader's checks on a matrix held in R (read/table_file.hpp):
// list(error) or list(warnings, leftOut = the 1-based columns to drop).
extern "C" SEXP varnolith_check_frame(SEXP x, SEXP names, SEXP orientationKnown) {
    const int nGenes = Rf_nrows(x), nSamples = Rf_ncols(x);
    varnolith::Table t;
    t.nCols = nSamples;
    // Both factors are widened before multiplying, so that a large matrix does not overflow int.
    t.values.resize(static_cast<std::size_t>(nGenes) * static_cast<std::size_t>(nSamples));
    const double *v = REAL(x);
    // The reverse of the copy in varnolith_read, from R's columns to the table's rows.
    for (int g = 0; g < nGenes; ++g)
        for (int s = 0; s < nSamples; ++s)
            t.values[static_cast<std::size_t>(g) * nSamples + s] = v[static_cast<R_xlen_t>(s) * nGenes + g];
    for (int g = 0; g < nGenes; ++g) t.rowNames.emplace_back(CHAR(STRING_ELT(names, g)));
    SEXP dimnames = Rf_getAttrib(x, R_DimNamesSymbol);
    SEXP columns = Rf_isNull(dimnames) ? R_NilValue : VECTOR_ELT(dimnames, 1);
    // An empty cell over the row names, giving the header the layout varnolith_read relies on:
    // sample s is at s + 1.
    t.header.emplace_back();
    // Columns without names are called by their 1-based number, "1" for the first.
    for (int s = 0; s < nSamples; ++s)
        t.header.push_back(Rf_isNull(columns) ? std::to_string(s + 1) : std::string(CHAR(STRING_ELT(columns, s))));
    const varnolith::FrameCheck c =
        varnolith::check_frame(t, "'x'", LOGICAL(orientationKnown)[0] == TRUE, "transpose = TRUE");
    if (!c.error.empty()) {
        NamedList out(1);
        out.add("error", text_value(c.error));
        return out.done();
    }
    std::vector<int> leftOut;
    for (const int s : c.leftOut) leftOut.push_back(s + 1);
    NamedList out(2);
    out.add("warnings", texts(c.warnings));
    out.add("leftOut", integers(leftOut));
    return out.done();
}
