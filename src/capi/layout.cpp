// Layout conversions: the results are malloc blocks of the caller's.
#include "capi/blocks.hpp"
#include "capi/guard.hpp"
#include "read/layout.hpp"
#include "varnolith.h"

using varnolith::capi::guarded;
using varnolith::capi::ignore;

namespace {

// The cell conversion for numbers, which need none; read_char_matrix passes one that allocates
// instead.
template <class T>
T copy(T value) {
    return value;
}

}  // namespace

extern "C" double **read_double_matrix(int nRows, int nCols, const double *columnMajor) {
    return guarded(
        [&] {
            // Each row is a block of its own, so the caller frees the rows first and then the
            // pointer array.
            double **rows = varnolith::capi::new_rows<double>(nRows, nCols);
            varnolith::rows_from_column_major(nRows, nCols, columnMajor, rows, copy<double>);
            return rows;
        },
        [](const varnolith::capi::Failure &) -> double ** { return nullptr; });
}

// Fills an array the caller already owns and allocates no result. In column-major order, row 1,
// column 2 of a 2 by 3 matrix is element 2 * 2 + 1 = 5.
extern "C" void write_double_matrix(int nRows, int nCols, double **rows, double *columnMajor) {
    guarded([&] { varnolith::column_major_from_rows(nRows, nCols, rows, columnMajor); }, ignore);
}

extern "C" char ***read_char_matrix(int nRows, int nCols, char **columnMajor) {
    return guarded(
        [&] {
            char ***rows = varnolith::capi::new_rows<char *>(nRows, nCols);
            // Every cell becomes a new string, so the result holds three levels to free: strings,
            // rows and the pointer array.
            varnolith::rows_from_column_major(nRows, nCols, columnMajor, rows,
                                              [](const char *s) { return varnolith::capi::new_string(s); });
            return rows;
        },
        [](const varnolith::capi::Failure &) -> char *** { return nullptr; });
}

extern "C" void write_char_matrix(int nRows, int nCols, char ***rows, char **columnMajor) {
    guarded([&] { varnolith::column_major_from_rows(nRows, nCols, rows, columnMajor); }, ignore);
}

extern "C" double *Cfloat2Rdouble(int nRows, int nCols, float **rows) {
    return guarded(
        [&] {
            // Each side is tested alone, as two negative counts would give a positive product.
            // Widening comes before multiplying: 50000 by 50000 is 2.5 billion, too much for a
            // 32-bit int.
            const std::size_t count = (nRows > 0 && nCols > 0)
                ? static_cast<std::size_t>(nRows) * static_cast<std::size_t>(nCols) : 0;
            double *out = varnolith::capi::new_block<double>(count);
            varnolith::column_major_from_rows(nRows, nCols, rows, out);
            return out;
        },
        [](const varnolith::capi::Failure &) -> double * { return nullptr; });
}
