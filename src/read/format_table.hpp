// A table read from a format other than text (a 10x-style Matrix Market
// folder, an AnnData file), before the checks that every table passes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "read/text_table.hpp"

namespace varnolith {

struct FormatTable {
    TextTableResult read;             // the table, genes as rows, and its rows' facts
    std::vector<std::string> errors;  // not empty: the table cannot be used
    std::vector<std::string> notes;   // how the files were understood
    std::size_t bytes = 0;            // of the files read
};

}  // namespace varnolith
