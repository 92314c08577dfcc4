// Reading the user's table from a path: a text table (plain or gzip, from a
// file, standard input or a pipe), a GCT file, a 10x-style Matrix Market
// folder and an AnnData .h5ad file, each found from its content, with every
// problem turned into a message the user can act on. It is the tool's reader,
// and in the core so that the Python extension and the R package can read a
// path through the same function, and a file reads the same everywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "read/text_table.hpp"

namespace varnolith {

struct TableFileOptions {
    FieldSeparator separator = FieldSeparator::Detect;
    bool decimalComma = false;
    char thousands = 0;          // ',' or '.': digits grouped in threes by it; 0: none
    bool transpose = false;      // the table's rows are samples, its columns genes
    int threads = 1;
    std::string measure = "pearson";  // which rows can never be selected depends on it
    std::string layer;           // of an .h5ad file: read this layer instead of X
};

struct TableFile {
    Table table;
    std::vector<std::string> errors;    // not empty: the table cannot be used
    std::vector<std::string> notes;     // how the table was understood
    std::vector<std::string> warnings;  // the table is used, but the user should look
    long missingValues = 0;
    double readSeconds = 0.0;           // reading and parsing, decompression included
    std::size_t bytes = 0;              // of the text read (of the file, for binary formats)
    // What the value checks of the caller need (the raw-counts warning):
    // every value a whole number from 0, and the largest then.
    bool wholeFromZero = false;
    double largest = 0;
};

// "-" reads standard input; data that start with the gzip bytes are
// decompressed, whatever the name. A folder is read as a 10x-style Matrix
// Market folder.
TableFile read_table_file(const std::string &path, const TableFileOptions &options = {});

// The checks on text already in memory; `name` is how messages call the input.
// `passedOver`, if given, hears of the ranges of `text` the reader has gone
// over (TextTableOptions::passedOver).
TableFile read_table_text(std::string_view text, const std::string &name, const TableFileOptions &options = {},
                          const std::function<void(std::size_t, std::size_t)> &passedOver = {});

// How messages call an input path.
std::string input_name(const std::string &path);

// The checks of the reader on a table that a front end holds in memory (a
// data frame, an array), so that it is not read otherwise than the same
// table in a file: an infinite value is refused, a sample without a single
// value is left out of `table` with a warning, and a table that looks
// transposed is warned about unless `orientationKnown`. `name` is how the
// messages call the data ("the data", "'x'"), `transposeSetting` how the
// front end asks for the other reading ("transpose=True"); the warnings carry
// no prefix.
struct FrameCheck {
    std::string error;                  // not empty: the table cannot be used
    std::vector<std::string> warnings;
    std::vector<int> leftOut;           // the sample columns left out, ascending
};
FrameCheck check_frame(Table &table, const std::string &name, bool orientationKnown,
                       const std::string &transposeSetting);

// The messages of the checks on the values read, which the callers make with
// the transforms of prepare/value_transforms.hpp (a later phase than this).
std::string raw_counts_warning(double largest, const std::string &name);
std::string log2_below_minus_one_error(std::size_t low, const std::string &name);
std::string euclidean_range_error(bool overflows, double spread, const std::string &name);

}  // namespace varnolith
