// The console of the C entries: their contracts print to the standard error
// stream. This is the only file that names that stream, so that a host which
// must not (the R package) links its own definition instead.
#pragma once

#include "engine/console.hpp"

namespace varnolith {

ConsoleSink &entry_console();

}  // namespace varnolith
