// AnnData .h5ad files through the HDF5 C library, when the build has it:
// X (dense, or sparse CSR/CSC as anndata writes them) or one of its layers,
// cells by genes, read as genes by cells with the var index as gene names
// and the obs index as sample names. Without HDF5 such files are refused by
// name.
#pragma once

#include <string>
#include <string_view>

#include "read/format_table.hpp"

namespace varnolith {

// The build reads .h5ad files.
bool h5ad_supported();
// The name ends in .h5ad.
bool h5ad_named(const std::string &path);
// The bytes open with the HDF5 signature.
bool looks_like_hdf5(std::string_view bytes);
// HDF5 needs a file to seek in.
std::string h5ad_from_stream_error(const std::string &name);

// `layer` empty: X. `name` is how messages call the input.
FormatTable read_h5ad(const std::string &path, const std::string &name, const std::string &layer);

}  // namespace varnolith
