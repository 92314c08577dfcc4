// The ranges of the run's arguments: the resolver, the C entries, the tool's
// --help and the Python and R packages read them here.
#pragma once

#include "pass/pool_size.hpp"

namespace varnolith {

struct ArgumentLimits {
    int minGenes = 2;       // the fewest genes a run accepts
    int poolUnit = kPoolUnit;  // distances per unit of nRandom
    int maxRandom = kMaxPoolUnits;  // nRandom * poolUnit must fit in 31 bits
    int maxFdr = 100;       // the FDR limit is a percentage
    int maxThreads = 1024;
    int maxReplicates = 10000;  // halves of the samples
};

inline constexpr ArgumentLimits kLimits{};

}  // namespace varnolith
