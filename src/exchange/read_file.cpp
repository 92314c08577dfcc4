// read_file: the C entry over the table reader.
#include <cstdlib>
#include <cstring>
#include <new>

#include "exchange/table_reader.hpp"
#include "varnolith.h"

namespace {

// The block comes from malloc so that C code can free it; size() + 1 takes the terminator along.
char *copy_string(const std::string &s) {
    auto *out = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Zero-filled and never smaller than one slot: a caller that releases the
// nCols + 1 header fields of a table that could not be read frees a null
// pointer there, not garbage.
char **copy_strings(const std::vector<std::string> &v) {
    auto **out = static_cast<char **>(std::calloc(v.empty() ? 1 : v.size(), sizeof(char *)));
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = copy_string(v[i]);
    return out;
}

}  // namespace

namespace {

// Fills the outputs only at the end, after the calls that can throw, so read_file can still set
// all five itself when memory runs out.
void read_file_or_throw(const char *path, int *nRows, int *nCols, char ***rowNames,
                        char ***headerFields, double ***values) {
    std::string why;
    auto source = varnolith::FileLineSource::open(path, &why);
    // A file that can't be opened ends the whole process; the caller gets no return value to test.
    if (!source) {
        std::fprintf(stderr, "File %s not found!!!\n", path);
        std::exit(-1);
    }
    varnolith::ReadResult r = varnolith::read_table(*source);
    source.reset();
    // A read error is printed, then an empty table takes the place of whatever was read, so the
    // code below needs no separate path for it.
    if (r.error) {
        std::fprintf(stderr, "%s\n", r.error->describe(path).c_str());
        r.table = varnolith::Table{};
    }
    // Only short lines are reported; problems of other kinds are passed over silently.
    for (const auto &p : r.problems)
        if (p.kind == varnolith::ReadProblem::Kind::ShortLine)
            std::fprintf(stderr, "Warning: %s; the missing values read as NaN.\n", p.describe(path).c_str());

    varnolith::Table &t = r.table;
    const int rows = t.nRows();
    auto **out = static_cast<double **>(std::malloc(rows > 0 ? sizeof(double *) * static_cast<std::size_t>(rows) : 1));
    const std::size_t rowBytes = sizeof(double) * static_cast<std::size_t>(t.nCols);
    // Each row gets its own block, at least one byte long, so the caller can free the rows one by
    // one even when the table has no columns.
    for (int i = 0; i < rows; ++i) {
        out[i] = static_cast<double *>(std::malloc(rowBytes ? rowBytes : 1));
        if (rowBytes) std::memcpy(out[i], t.row(i), rowBytes);
    }
    *nRows = rows;
    *nCols = t.nCols;
    *headerFields = copy_strings(t.header);
    *rowNames = copy_strings(t.rowNames);
    *values = out;
}

}  // namespace

extern "C" void read_file(const char *path, int *nRows, int *nCols, char ***rowNames,
                          char ***headerFields, double ***values) {
    // Only running out of memory is caught here. The outputs then describe an empty table whose
    // three pointers are still requested from the C allocator, so the caller's usual release code
    // applies.
    try {
        read_file_or_throw(path, nRows, nCols, rowNames, headerFields, values);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "File %s is too large for the memory at hand; nothing was read.\n", path);
        *nRows = 0;
        *nCols = 0;
        *rowNames = static_cast<char **>(std::calloc(1, sizeof(char *)));
        *headerFields = static_cast<char **>(std::calloc(1, sizeof(char *)));
        *values = static_cast<double **>(std::malloc(1));
    }
}
