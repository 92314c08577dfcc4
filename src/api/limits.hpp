// The ranges of the run's arguments that more than the run's own checks need:
// the tool's options and --help and the C entries read them here. The R front
// end keeps a copy, which a test compares with this one.
#pragma once

namespace varnolith {

struct ArgumentLimits {
    int minGenes = 2;       // the fewest genes a run accepts
    int poolUnit = 131072;  // distances per unit of nRandom
    int maxRandom = 16383;  // nRandom * poolUnit must fit in 31 bits
    int maxFdr = 100;       // the FDR limit is a percentage
    int maxThreads = 1024;
};

inline constexpr ArgumentLimits kLimits{};

}  // namespace varnolith
