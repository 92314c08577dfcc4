// Conversions between the host's column-major arrays and row matrices.
#include "varnolith.h"

#include <cstdlib>
#include <cstring>

namespace {

// The pointer table and each row are separate malloc blocks, which the caller owns. Empty sizes
// ask for one byte, because malloc(0) may return null and would then look like a failure. A count
// below 1 gives a table with no row pointers set.
template <class T>
T **allocate_rows(int nRows, int nCols) {
    const std::size_t rowsBytes = sizeof(T *) * static_cast<std::size_t>(nRows > 0 ? nRows : 0);
    auto **rows = static_cast<T **>(std::malloc(rowsBytes ? rowsBytes : 1));
    if (!rows || nRows <= 0) return rows;
    const std::size_t rowBytes = sizeof(T) * static_cast<std::size_t>(nCols > 0 ? nCols : 0);
    for (int r = 0; r < nRows; ++r) rows[r] = static_cast<T *>(std::malloc(rowBytes ? rowBytes : 1));
    return rows;
}

// Index r + c * nRows in 64 bits: the product overflows int for large matrices.
std::size_t at(int r, int c, int nRows) {
    // Each operand is widened before the product: r = 1, c = 2, nRows = 3 gives 1 + 2 * 3 = 7.
    return static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * static_cast<std::size_t>(nRows);
}

}  // namespace

extern "C" {

double **read_double_matrix(int nRows, int nCols, const double *columnMajor) {
    double **rows = allocate_rows<double>(nRows, nCols);
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) rows[r][c] = columnMajor[at(r, c, nRows)];
    return rows;
}

void write_double_matrix(int nRows, int nCols, double **rows, double *columnMajor) {
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) columnMajor[at(r, c, nRows)] = rows[r][c];
}

// Every string is copied into its own malloc block, so the result does not depend on the input
// afterwards; releasing it means freeing cells, then rows, then the table.
char ***read_char_matrix(int nRows, int nCols, char **columnMajor) {
    char ***rows = allocate_rows<char *>(nRows, nCols);
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) {
            const char *s = columnMajor[at(r, c, nRows)];
            const std::size_t n = std::strlen(s) + 1;
            rows[r][c] = static_cast<char *>(std::malloc(n));
            std::memcpy(rows[r][c], s, n);
        }
    return rows;
}

// Unlike read_char_matrix this stores the pointers themselves: the strings are then shared with
// `rows` and must outlive their use through columnMajor.
void write_char_matrix(int nRows, int nCols, char ***rows, char **columnMajor) {
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) columnMajor[at(r, c, nRows)] = rows[r][c];
}

double *Cfloat2Rdouble(int nRows, int nCols, float **rows) {
    // The sign test comes before the casts, since a negative int turns into a huge size_t.
    const std::size_t count = (nRows > 0 && nCols > 0)
        ? static_cast<std::size_t>(nRows) * static_cast<std::size_t>(nCols) : 0;
    auto *out = static_cast<double *>(std::malloc(count ? count * sizeof(double) : 1));
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) out[at(r, c, nRows)] = static_cast<double>(rows[r][c]);
    return out;
}

}  // extern "C"
