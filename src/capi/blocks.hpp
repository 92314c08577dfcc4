// Results in the C interface's ownership: malloc blocks the caller frees.
#pragma once

#include <cstdlib>
#include <string_view>

namespace varnolith::capi {

// A malloc block of `count` elements; never a zero-size request, so that an
// empty result is a block the caller can free like any other.
template <class T>
T *new_block(std::size_t count) {
    return static_cast<T *>(std::malloc(count ? count * sizeof(T) : 1));
}

// As new_block, zero-filled.
template <class T>
T *new_zeroed_block(std::size_t count) {
    return static_cast<T *>(std::calloc(count ? count : 1, sizeof(T)));
}

// A new NUL-terminated copy of s.
char *new_string(std::string_view s);

// A pointer array of nRows rows, each a block of nCols elements; the rows are
// not filled.
template <class T>
T **new_rows(int nRows, int nCols) {
    T **rows = new_block<T *>(static_cast<std::size_t>(nRows > 0 ? nRows : 0));
    if (!rows) return rows;
    for (int r = 0; r < nRows; ++r) rows[r] = new_block<T>(static_cast<std::size_t>(nCols > 0 ? nCols : 0));
    return rows;
}

}  // namespace varnolith::capi
