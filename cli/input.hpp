// Reading the user's table: a file, a gzip file, standard input or a pipe,
// with every problem turned into a message the user can act on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "read/text_table.hpp"

namespace varnolith::cli {

struct InputOptions {
    FieldSeparator separator = FieldSeparator::Detect;
    bool decimalComma = false;
    char thousands = 0;          // ',' or '.': digits grouped in threes by it; 0: none
    bool transpose = false;      // the table's rows are samples, its columns genes
    bool log2 = false;           // values read as log2(x + 1)
    int threads = 1;
    std::string measure = "pearson";  // which rows can never be selected depends on it
};

struct LoadedTable {
    Table table;
    std::vector<std::string> errors;    // not empty: the table cannot be used
    std::vector<std::string> notes;     // how the table was understood
    std::vector<std::string> warnings;  // the table is used, but the user should look
    long missingValues = 0;
    double readSeconds = 0.0;           // reading and parsing, decompression included
    std::size_t bytes = 0;              // of the text read
};

// "-" reads standard input; data that start with the gzip bytes are
// decompressed, whatever the name.
LoadedTable load_table(const std::string &path, const InputOptions &options = {});

// The checks on text already in memory; `name` is how messages call the input.
LoadedTable load_table_text(std::string_view text, const std::string &name, const InputOptions &options = {});

// How messages call an input path.
std::string input_name(const std::string &path);

}  // namespace varnolith::cli
