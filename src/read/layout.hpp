// Conversions between the host's column-major arrays (element (r, c) at index
// r + c * nRows) and row matrices (rows[r][c]). Nothing is done for a count
// of 0 or less; rows are filled r ascending and, within a row, c ascending.
#pragma once

#include <cstddef>

namespace varnolith {

// r + c * nRows in 64 bits: the product overflows int for large matrices.
inline std::size_t column_major_index(int r, int c, int nRows) {
    return static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * static_cast<std::size_t>(nRows);
}

// rows[r][c] = convert(columnMajor[r + c * nRows]).
template <class From, class To, class Convert>
void rows_from_column_major(int nRows, int nCols, const From *columnMajor, To *const *rows,
                            Convert convert) {
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c) rows[r][c] = convert(columnMajor[column_major_index(r, c, nRows)]);
}

// columnMajor[r + c * nRows] = rows[r][c], widened to To.
template <class From, class To>
void column_major_from_rows(int nRows, int nCols, const From *const *rows, To *columnMajor) {
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nCols; ++c)
            columnMajor[column_major_index(r, c, nRows)] = static_cast<To>(rows[r][c]);
}

}  // namespace varnolith
