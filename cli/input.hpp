// Reading the user's table: a file, a gzip file or standard input, with every
// problem turned into a message the user can act on.
#pragma once

#include <string>
#include <vector>

#include "exchange/table_reader.hpp"

namespace varnolith::cli {

struct LoadedTable {
    Table table;
    std::vector<std::string> errors;    // not empty: the table cannot be used
    std::vector<std::string> notes;     // how the table was understood
    std::vector<std::string> warnings;  // the table is used, but the user should look
    long missingValues = 0;             // fields that read NA
};

// "-" reads standard input whole; a file that starts with the gzip bytes is
// decompressed while it is read.
LoadedTable load_table(const std::string &path);

// The checks on lines already opened; `name` is how messages call the input.
LoadedTable load_table_from(LineSource &source, const std::string &name);

// How messages call an input path.
std::string input_name(const std::string &path);

}  // namespace varnolith::cli
