// 10x-style Matrix Market input: matrix.mtx (coordinate, integer or real,
// general), features as its rows, barcodes as its columns, each file plain
// or gzip. A folder holds the three files; a .mtx file given directly reads
// the names files beside it, with the prefix of its own name
// (GSM1_matrix.mtx.gz with GSM1_features.tsv.gz and GSM1_barcodes.tsv.gz, as
// GEO holds them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "read/format_table.hpp"

namespace varnolith {

struct TenxFiles {
    std::string matrix, features, barcodes;
};

// The three files of a folder; none when `path` is no folder or lacks them.
std::optional<TenxFiles> tenx_files_in(const std::string &path);
// The names files beside a Matrix Market file; none when either is missing.
std::optional<TenxFiles> tenx_files_beside(const std::string &matrixPath);
// The bytes open with the Matrix Market banner.
bool looks_like_matrix_market(std::string_view bytes);

// Genes (features) as rows, cells (barcodes) as samples; entries not
// listed are zeros. `name` is how messages call the input.
FormatTable read_tenx(const TenxFiles &files, const std::string &name);

}  // namespace varnolith
