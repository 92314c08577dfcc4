// gzip-compressed tables: the core's, under the names the tool's code uses.
#pragma once

#include "read/gzip_data.hpp"

namespace varnolith::cli {

using varnolith::gunzip;
using varnolith::looks_gzipped;

}  // namespace varnolith::cli
