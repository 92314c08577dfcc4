// The table reader's C entries: every string, row and array handed back is a
// malloc block of the caller's.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capi/blocks.hpp"
#include "capi/guard.hpp"
#include "read/split.hpp"
#include "read/table_reader.hpp"
#include "varnolith.h"

using varnolith::capi::Failure;
using varnolith::capi::guarded;
using varnolith::capi::new_block;
using varnolith::capi::new_string;
using varnolith::capi::new_zeroed_block;

namespace {

// Zero-filled and never smaller than one slot: a caller that releases the
// nCols + 1 header fields of a table that could not be read frees a null
// pointer there, not garbage.
template <class Strings>
char **new_strings(const Strings &v) {
    auto **out = new_zeroed_block<char *>(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = new_string(v[i]);
    return out;
}

// Copies the table into new blocks and sets the five outputs only at the end; a throw before or
// between those assignments is left to the handler in read_file.
void read_file_or_throw(const char *path, int *nRows, int *nCols, char ***rowNames,
                        char ***headerFields, double ***values) {
    std::string why;
    auto source = varnolith::FileLineSource::open(path, &why);
    // A file that cannot be opened ends the process here, so the caller gets no empty table and
    // the failure handler does not run.
    if (!source) {
        std::fprintf(stderr, "File %s not found!!!\n", path);
        std::exit(-1);
    }
    varnolith::ReadResult r = varnolith::read_table(*source);
    // The copying below needs only r, so the source is released before the output blocks are
    // allocated.
    source.reset();
    // A parse error is reported, then a default-made table replaces what was read and passes
    // through the same copying, so the caller gets its blocks on this path too.
    if (r.error) {
        std::fprintf(stderr, "%s\n", r.error->describe(path).c_str());
        r.table = varnolith::Table{};
    }
    for (const auto &p : r.problems)
        if (p.kind == varnolith::ReadProblem::Kind::ShortLine)
            std::fprintf(stderr, "Warning: %s; the missing values read as NaN.\n", p.describe(path).c_str());

    varnolith::Table &t = r.table;
    const int rows = t.nRows();
    auto **out = varnolith::capi::new_rows<double>(rows, t.nCols);
    // Three columns make 24 bytes a row. With no columns the memcpy is skipped, since it must not
    // get a null pointer even for zero bytes.
    const std::size_t rowBytes = sizeof(double) * static_cast<std::size_t>(t.nCols);
    for (int i = 0; i < rows; ++i)
        if (rowBytes) std::memcpy(out[i], t.row(i), rowBytes);
    *nRows = rows;
    *nCols = t.nCols;
    *headerFields = new_strings(t.header);
    *rowNames = new_strings(t.rowNames);
    *values = out;
}

}  // namespace

extern "C" void read_file(const char *path, int *nRows, int *nCols, char ***rowNames,
                          char ***headerFields, double ***values) {
    guarded([&] { read_file_or_throw(path, nRows, nCols, rowNames, headerFields, values); },
            [&](const Failure &f) {
                // The failure may have come after some outputs were set, so all five are set again
                // below, to zero counts and fresh blocks.
                if (f.outOfMemory)
                    std::fprintf(stderr, "File %s is too large for the memory at hand; nothing was read.\n", path);
                else
                    std::fprintf(stderr, "File %s could not be read: %s; nothing was read.\n", path, f.what);
                *nRows = 0;
                *nCols = 0;
                *rowNames = new_zeroed_block<char *>(0);
                *headerFields = new_zeroed_block<char *>(0);
                *values = new_block<double *>(0);
            });
}

extern "C" int split(char ***tokens, const char *text, const char *delimiters) {
    return guarded(
        [&] {
            const auto fields = varnolith::split_fields(text, delimiters);
            *tokens = new_strings(fields);
            return static_cast<int>(fields.size());
        },
        // Out of memory gives no token.
        [&](const Failure &) {
            *tokens = new_zeroed_block<char *>(0);
            // This handler prints nothing: the caller sees the failure only as a count of 0.
            return 0;
        });
}
