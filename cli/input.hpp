// Reading the user's table: the core's reader (read/table_file.hpp) and the
// checks on the values read that need the transforms of a later phase
// (--log2, the raw-counts warning, the range of euclidean distances).
#pragma once

#include <string>
#include <string_view>

#include "read/table_file.hpp"

namespace varnolith::cli {

struct InputOptions : TableFileOptions {
    bool log2 = false;  // values read as log2(x + 1)
};

using LoadedTable = TableFile;

// "-" reads standard input; data that start with the gzip bytes are
// decompressed, whatever the name.
LoadedTable load_table(const std::string &path, const InputOptions &options = {});

// The checks on text already in memory; `name` is how messages call the input.
LoadedTable load_table_text(std::string_view text, const std::string &name, const InputOptions &options = {});

using varnolith::input_name;

}  // namespace varnolith::cli
