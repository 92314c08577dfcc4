// The tool's run from its parsed options, shared by `varnolith` and
// `varnolith-mpi`.
#pragma once

#include "options.hpp"

namespace varnolith {
class RankGroup;
}

namespace varnolith::cli {

// The tool's exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kRunFailed = 1;
inline constexpr int kBadInput = 2;

// Reads the table, runs the filter and writes the outputs; returns the exit
// status. With ranks (every rank calls it with the same options), rank 0
// reads, speaks and writes, and every rank returns the same status.
int run_tool(const Options &o, RankGroup *ranks = nullptr);

}  // namespace varnolith::cli
